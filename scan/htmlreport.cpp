#include "scan/htmlreport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "bugfilter/scanbase.h"
#include "scan/outputfolder.h"
#include "scan/parallel.h"
#include "scan/sourcepage.h"

namespace {

constexpr size_t TAB_STOP = 4;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A column per character: the bytes that continue a UTF-8 sequence take none.
std::string expandedTabs(const std::string& line) {
  std::string expanded;
  size_t column = 0;
  for (char c : line) {
    if (c != '\t') {
      expanded += c;
      column += !isContinuationByte(c);
      continue;
    }
    size_t width = TAB_STOP - column % TAB_STOP;
    expanded.append(width, ' ');
    column += width;
  }
  return expanded;
}

}  // namespace

std::vector<std::string> trimmedCode(std::vector<std::string> lines) {
  size_t shared = std::string::npos;
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = expandedTabs(line);
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos)
      line.clear();
    else
      shared = std::min(shared, indent);
  }
  for (std::string& line : lines)
    if (!line.empty()) line.erase(0, shared);
  return lines;
}

namespace {

// The folder part of a path: "a/b.php" gives "a", "b.php" and "/" give "",
// "/b.php" gives "/", so that every path leads up to "".
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

struct FolderNode {
  uint64_t lines = 0, duplicated = 0;        // of every file under it
  uint64_t ownLines = 0, ownDuplicated = 0;  // of the files directly in it
  bool hasOwnFiles = false;
  std::set<std::string> subfolders;
};

using FolderTree = std::map<std::string, FolderNode>;

FolderTree folderTree(const std::vector<FileLines>& files) {
  FolderTree tree;
  for (const FileLines& file : files) {
    std::string folder = parentOf(file.file);
    FolderNode& own = tree[folder];
    own.hasOwnFiles = true;
    own.ownLines += file.lines;
    own.ownDuplicated += file.duplicated;
    for (std::string inner;; inner = folder, folder = parentOf(folder)) {
      FolderNode& node = tree[folder];
      node.lines += file.lines;
      node.duplicated += file.duplicated;
      if (!inner.empty()) node.subfolders.insert(inner);
      if (folder.empty()) break;
    }
  }
  return tree;
}

// The innermost folder that holds every file.
std::string rootOf(const FolderTree& tree) {
  std::string root;
  for (auto node = tree.find(root);
       node != tree.end() && !node->second.hasOwnFiles && node->second.subfolders.size() == 1; node = tree.find(root))
    root = *node->second.subfolders.begin();
  return root;
}

FolderBar wholeBar(const FolderTree& tree, const std::string& folder) {
  const FolderNode& node = tree.at(folder);
  return {folder, false, node.lines, node.duplicated};
}

// A folder's bar split: one bar per subfolder, and one for its own files.
std::vector<FolderBar> splitBar(const FolderTree& tree, const std::string& folder) {
  const FolderNode& node = tree.at(folder);
  std::vector<FolderBar> parts;
  for (const std::string& subfolder : node.subfolders) parts.push_back(wholeBar(tree, subfolder));
  if (node.hasOwnFiles) parts.push_back({folder, true, node.ownLines, node.ownDuplicated});
  return parts;
}

// The bar with most lines that has subfolders to split into, skipping the
// folders whose split would make too many bars.
std::vector<FolderBar>::iterator widestSplittable(std::vector<FolderBar>& bars, const FolderTree& tree,
                                                  const std::set<std::string>& tooWide) {
  auto widest = bars.end();
  for (auto bar = bars.begin(); bar != bars.end(); ++bar) {
    if (bar->topLevelOnly || tree.at(bar->folder).subfolders.empty() || tooWide.count(bar->folder)) continue;
    if (widest == bars.end() || bar->lines > widest->lines) widest = bar;
  }
  return widest;
}

}  // namespace

FolderChart folderChart(const std::vector<FileLines>& files, size_t maxBars) {
  FolderTree tree = folderTree(files);
  FolderChart chart{rootOf(tree), {}};
  if (tree.empty()) return chart;
  chart.bars.push_back(wholeBar(tree, chart.root));
  std::set<std::string> tooWide;
  for (auto widest = widestSplittable(chart.bars, tree, tooWide); widest != chart.bars.end();
       widest = widestSplittable(chart.bars, tree, tooWide)) {
    std::vector<FolderBar> parts = splitBar(tree, widest->folder);
    if (chart.bars.size() - 1 + parts.size() > maxBars) {
      tooWide.insert(widest->folder);
      continue;
    }
    chart.bars.erase(widest);
    chart.bars.insert(chart.bars.end(), parts.begin(), parts.end());
  }
  std::sort(chart.bars.begin(), chart.bars.end(), [](const FolderBar& a, const FolderBar& b) {
    return std::tie(b.duplicated, b.lines, a.folder) < std::tie(a.duplicated, a.lines, b.folder);
  });
  return chart;
}

bool barHolds(const FolderBar& bar, const std::string& file) {
  std::string folder = parentOf(file);
  if (bar.topLevelOnly) return folder == bar.folder;
  for (;; folder = parentOf(folder)) {
    if (folder == bar.folder) return true;
    if (folder.empty()) return false;
  }
}

std::vector<bool> dissentingValues(const std::vector<std::string>& values) {
  std::map<std::string, size_t> counts;
  for (const std::string& value : values) counts[value]++;
  size_t most = 0, holders = 0;
  for (const auto& [value, count] : counts) {
    if (count > most) most = count, holders = 0;
    if (count == most) holders++;
  }
  std::vector<bool> marked;
  for (const std::string& value : values) marked.push_back(counts.size() > 1 && (counts[value] < most || holders > 1));
  return marked;
}

namespace {

std::string oneDecimal(double number) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", number);
  return text;
}

std::string percentOf(uint64_t part, uint64_t whole) {
  return oneDecimal(whole == 0 ? 0.0 : 100.0 * double(part) / double(whole)) + "%";
}

// 1234567 as "1,234,567".
std::string grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// A folder or file as the report names it: under the root, without the root.
std::string underRoot(const std::string& root, const std::string& path) {
  if (path == root) return root == "/" ? "/" : ".";
  if (root.empty() || root == "/" || path.compare(0, root.size() + 1, root + "/") != 0) return path;
  return path.substr(root.size() + 1);
}

std::string barLabel(const FolderChart& chart, const FolderBar& bar) {
  std::string label = underRoot(chart.root, bar.folder);
  if (label.back() != '/') label += '/';
  return bar.topLevelOnly ? label + " (top level)" : label;
}

constexpr int ROW_HEIGHT = 24, BAR_HEIGHT = 16, TEXT_BASELINE = 16;
constexpr int LABEL_WIDTH = 330, TRACK_WIDTH = 400, CHART_WIDTH = LABEL_WIDTH + TRACK_WIDTH + 60;
constexpr size_t LABEL_BYTES = 44;

// The end of a long label, where the names of folders differ most, cut
// before a folder's name when one starts early enough.
std::string shortLabel(const std::string& label) {
  if (label.size() <= LABEL_BYTES) return label;
  size_t start = label.size() - LABEL_BYTES, slash = label.find('/', start);
  if (slash < label.size() - LABEL_BYTES / 2) return "…" + label.substr(slash);
  while (start < label.size() && isContinuationByte(label[start])) start++;
  return "…" + label.substr(start);
}

void writeBar(std::ostream& out, const FolderChart& chart, size_t index) {
  const FolderBar& bar = chart.bars[index];
  std::string label = barLabel(chart, bar), share = percentOf(bar.duplicated, bar.lines);
  int top = static_cast<int>(index) * ROW_HEIGHT;
  double length = bar.lines == 0 ? 0 : TRACK_WIDTH * double(bar.duplicated) / double(bar.lines);
  out << "<a href=\"#folder" << index + 1 << "\"><title>" << escapeMarkup(label) << ": " << share << " duplicated, "
      << grouped(bar.duplicated) << " of " << grouped(bar.lines) << " lines</title>"
      << "<text x=\"" << LABEL_WIDTH - 8 << "\" y=\"" << top + TEXT_BASELINE << "\" text-anchor=\"end\">"
      << escapeMarkup(shortLabel(label)) << "</text><rect class=\"track\" x=\"" << LABEL_WIDTH << "\" y=\""
      << top + (ROW_HEIGHT - BAR_HEIGHT) / 2 << "\" width=\"" << TRACK_WIDTH << "\" height=\"" << BAR_HEIGHT
      << "\"/><rect class=\"bar\" x=\"" << LABEL_WIDTH << "\" y=\"" << top + (ROW_HEIGHT - BAR_HEIGHT) / 2
      << "\" width=\"" << oneDecimal(length) << "\" height=\"" << BAR_HEIGHT << "\"/><text x=\""
      << LABEL_WIDTH + TRACK_WIDTH + 6 << "\" y=\"" << top + TEXT_BASELINE << "\">" << share << "</text></a>\n";
}

}  // namespace

void writeFolderChart(std::ostream& out, const FolderChart& chart) {
  int height = static_cast<int>(chart.bars.size()) * ROW_HEIGHT;
  out << "<svg class=\"chart\" width=\"" << CHART_WIDTH << "\" height=\"" << height << "\" viewBox=\"0 0 "
      << CHART_WIDTH << " " << height << "\" aria-labelledby=\"chart-title\">"
      << "<title id=\"chart-title\">Share of duplicated lines per folder</title>\n";
  for (size_t i = 0; i < chart.bars.size(); i++) writeBar(out, chart, i);
  out << "</svg>\n";
}

namespace {

const char REPORT_STYLE[] =
    "body{font-family:sans-serif;margin:1em 2em;color:#222}"
    "h2{border-bottom:1px solid #ccc;margin-top:2em}"
    "table.summary th{text-align:left;font-weight:normal;padding-right:2em}"
    "table.summary td{text-align:right}"
    "svg.chart{max-width:100%;height:auto}"
    "svg.chart text{font:13px sans-serif;fill:#222}"
    "svg.chart .track{fill:#eee}"
    "svg.chart .bar{fill:#d07000}"
    "svg.chart a:hover .bar,svg.chart a:focus .bar{fill:#8a4a00}"
    "details.cluster{margin:.5em 0;padding:.3em .8em;border:1px solid #ddd;border-radius:4px}"
    "details.suspicious{border-color:#e08000;background:#fffaf0}"
    "details.cluster>summary{cursor:pointer}"
    ".flag,a.suspicious{color:#b00000}"
    ".copies{display:flex;gap:.8em;overflow-x:auto;padding:.5em 0}"
    ".copy{flex:1 0 30em;min-width:0;border:1px solid #ddd;padding:.4em;background:#fff}"
    ".where{font-family:monospace}"
    ".unit{color:#666;margin-left:.6em}"
    ".copy pre.code{overflow-x:auto;background:#f6f6f6;font-size:85%;margin:.4em 0}"
    "pre.code span.context{background:#e4ecfb}"
    ".differs,pre.code span.differs{background:#ffd6d6;font-weight:bold}"
    ".raw .rank,.raw .clones{font-family:monospace;font-size:85%}"
    ".folder h3{margin-bottom:.2em}"
    ":target{scroll-margin-top:1em}";

// What the fields of the bug filter's lines mean, for the legend behind them.
const char RAW_FIELDS_LEGEND[] =
    "The rank line gives the filters' mask times the copies, then the filters' five scores. Each copy's line "
    "gives its index, dist (its distance to the first copy), FILE, LINE (first line:line count), NODE_KIND "
    "(the kind of its root node), nVARs (variables), NUM_NODE (nodes), TBID and TEID (first and last token).";

constexpr size_t MAX_BARS = 25;
constexpr long SHOWN_LINES = 60;    // per copy; the file's page shows the rest
constexpr size_t OPEN_CLASSES = 3;  // per list

long lastLine(const CloneFinding& clone) { return clone.firstLine + std::max(clone.lineCount, 1L) - 1; }

std::string pageLink(const std::string& file) { return encodeForLink(pagePathFor(file)) + ".html"; }

std::string lineLink(const std::string& page, long line) {
  return "<a href=\"" + page + "#line" + std::to_string(line) + "\">" + std::to_string(line) + "</a>";
}

// The clone line as the bug filter's records print it, its file name turned
// into the path of the rendered copy so that the links lead there.
std::string linkedCloneLine(const CloneFinding& clone) {
  _ClonePointT point;
  if (!point.read(clone.cloneLine.c_str())) return escapeMarkup(clone.cloneLine) + "<br />\n";
  point.file = pagePathFor(point.file);
  std::ostringstream html;
  point.out2html(html);
  return html.str();
}

// "14 lines", or "12–15 lines" when the copies differ in length.
std::string lineCounts(const ClusterFinding& cluster) {
  auto [shortest, longest] =
      std::minmax_element(cluster.clones.begin(), cluster.clones.end(),
                          [](const CloneFinding& a, const CloneFinding& b) { return a.lineCount < b.lineCount; });
  if (shortest->lineCount == longest->lineCount) return std::to_string(shortest->lineCount) + " lines";
  return std::to_string(shortest->lineCount) + "–" + std::to_string(longest->lineCount) + " lines";
}

std::string unitKinds(const ClusterFinding& cluster) {
  std::vector<std::string> kinds;
  for (const std::string& unit : cluster.units)
    if (std::find(kinds.begin(), kinds.end(), unit) == kinds.end()) kinds.push_back(unit);
  std::string joined;
  for (const std::string& kind : kinds) joined += (joined.empty() ? "" : ", ") + kind;
  return joined;
}

// Which copies of a suspicious class disagree with the others, field by field.
struct CopyMarks {
  std::vector<bool> context, condition, conditionalOperator;
};

CopyMarks marksOf(const ClusterFinding& cluster) {
  std::vector<std::string> contexts, conditions, operators;
  for (const CloneFinding& clone : cluster.clones) {
    contexts.push_back(clone.contextKind);
    conditions.push_back(clone.condition);
    operators.push_back(clone.conditionalOperator);
  }
  return {dissentingValues(contexts), dissentingValues(conditions), dissentingValues(operators)};
}

void writeField(std::ostream& out, const char* label, const std::string& html, bool differs) {
  out << "<div class=\"field\">" << label << ": <span" << (differs ? " class=\"differs\"" : "") << ">" << html
      << "</span></div>\n";
}

// Each source file's lines, read once however many copies it holds.
class SourceLines {
 public:
  const std::vector<std::string>& of(const std::string& file) {
    auto [entry, added] = files_.try_emplace(file);
    if (added) {
      std::ifstream in(file);
      for (std::string line; readSourceLine(in, line);) entry->second.push_back(line);
    }
    return entry->second;
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> files_;
};

class ReportWriter {
 public:
  ReportWriter(std::ostream& out, const ScanFindings& findings)
      : out_(out), findings_(findings), chart_(folderChart(findings.fileLines, MAX_BARS)) {}
  void write();

 private:
  void writeSummary();
  void writeFailures();
  void writeChart();
  void writeSuspiciousClasses();
  void writeAllClasses();
  void writeFolderLists();
  void writeClass(const ClusterFinding& cluster, bool open);
  std::string summaryLine(const ClusterFinding& cluster) const;
  void writeCopy(const ClusterFinding& cluster, size_t copy, const CopyMarks& marks);
  void writeContext(const CloneFinding& clone, const std::string& page, const CopyMarks& marks, size_t copy);
  void writeCode(const CloneFinding& clone, const std::string& page, long contextLine, bool contextDiffers);
  void writeRawFields(const ClusterFinding& cluster);
  std::vector<std::vector<const ClusterFinding*>> classesPerBar() const;

  std::ostream& out_;
  const ScanFindings& findings_;
  FolderChart chart_;
  SourceLines sources_;
};

void ReportWriter::write() {
  out_ << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>kindred report</title>\n<style>" << REPORT_STYLE
       << CODE_STYLE << "</style></head>\n<body>\n<h1>kindred report</h1>\n";
  writeSummary();
  writeChart();
  writeSuspiciousClasses();
  writeAllClasses();
  writeFolderLists();
  out_ << "</body></html>\n";
}

void ReportWriter::writeSummary() {
  size_t suspicious = std::count_if(findings_.clusters.begin(), findings_.clusters.end(),
                                    [](const ClusterFinding& cluster) { return cluster.suspicious; });
  auto row = [&](const char* name, const std::string& value) {
    out_ << "<tr><th>" << name << "</th><td>" << value << "</td></tr>\n";
  };
  auto linked = [](const char* anchor, size_t count) {
    return "<a href=\"#" + std::string(anchor) + "\">" + grouped(count) + "</a>";
  };
  out_ << "<table class=\"summary\">\n";
  row("files", grouped(findings_.files));
  row("lines", grouped(findings_.totalLines));
  row("duplicated lines",
      grouped(findings_.duplicatedLines) + " (" + percentOf(findings_.duplicatedLines, findings_.totalLines) + ")");
  row("clone classes", linked("all", findings_.clusters.size()));
  row("suspicious classes", linked("suspicious", suspicious));
  row("files not scanned", findings_.failures.empty() ? "0" : linked("failures", findings_.failures.size()));
  out_ << "</table>\n";
  writeFailures();
}

void ReportWriter::writeFailures() {
  if (findings_.failures.empty()) return;
  out_ << "<details id=\"failures\"><summary>Files not scanned, and why</summary>\n<ul>\n";
  for (const FileFailure& failure : findings_.failures)
    out_ << "<li>" << escapeMarkup(failureText(failure)) << "</li>\n";
  out_ << "</ul>\n</details>\n";
}

void ReportWriter::writeChart() {
  if (chart_.bars.empty()) return;
  out_ << "<h2 id=\"where\">Where the duplication is</h2>\n<p>The share of duplicated lines per folder";
  if (!chart_.root.empty()) out_ << " of <code>" << escapeMarkup(chart_.root) << "</code>";
  out_ << ", most duplicated lines first; a bar leads to the folder's classes.</p>\n";
  writeFolderChart(out_, chart_);
}

void ReportWriter::writeSuspiciousClasses() {
  out_ << "<h2 id=\"suspicious\">Suspicious classes</h2>\n";
  size_t shown = 0;
  for (const ClusterFinding& cluster : findings_.clusters)
    if (cluster.suspicious) writeClass(cluster, shown++ < OPEN_CLASSES);
  if (shown == 0) out_ << "<p>None.</p>\n";
}

// Every class in its order; the suspicious ones, shown in full above, as a
// line that leads there, so that each anchor names one class.
void ReportWriter::writeAllClasses() {
  out_ << "<h2 id=\"all\">All classes, largest first</h2>\n";
  if (findings_.clusters.empty()) out_ << "<p>None.</p>\n";
  size_t opened = 0;
  for (const ClusterFinding& cluster : findings_.clusters) {
    if (!cluster.suspicious) {
      writeClass(cluster, opened++ < OPEN_CLASSES);
      continue;
    }
    out_ << "<p class=\"shown-above\"><a href=\"#cluster" << cluster.id << "\">" << summaryLine(cluster)
         << "</a>, shown above</p>\n";
  }
}

// For each bar, the classes with a copy among its files.
std::vector<std::vector<const ClusterFinding*>> ReportWriter::classesPerBar() const {
  std::unordered_map<std::string, size_t> barOfFile;
  for (const FileLines& file : findings_.fileLines)
    for (size_t bar = 0; bar < chart_.bars.size(); bar++)
      if (barHolds(chart_.bars[bar], file.file)) barOfFile[file.file] = bar;
  std::vector<std::vector<const ClusterFinding*>> classes(chart_.bars.size());
  for (const ClusterFinding& cluster : findings_.clusters) {
    for (const CloneFinding& clone : cluster.clones) {
      auto bar = barOfFile.find(clone.file);
      if (bar == barOfFile.end()) continue;
      std::vector<const ClusterFinding*>& listed = classes[bar->second];
      if (listed.empty() || listed.back() != &cluster) listed.push_back(&cluster);
    }
  }
  return classes;
}

void ReportWriter::writeFolderLists() {
  if (chart_.bars.empty()) return;
  out_ << "<h2 id=\"folders\">Classes by folder</h2>\n";
  std::vector<std::vector<const ClusterFinding*>> classes = classesPerBar();
  for (size_t i = 0; i < chart_.bars.size(); i++) {
    const FolderBar& bar = chart_.bars[i];
    out_ << "<div class=\"folder\" id=\"folder" << i + 1 << "\"><h3>" << escapeMarkup(barLabel(chart_, bar))
         << "</h3>\n<p>" << percentOf(bar.duplicated, bar.lines) << " of " << grouped(bar.lines) << " lines duplicated";
    if (classes[i].empty()) out_ << "; no copies here";
    for (size_t c = 0; c < classes[i].size(); c++) {
      const ClusterFinding& cluster = *classes[i][c];
      out_ << (c == 0 ? ", in classes " : ", ") << "<a" << (cluster.suspicious ? " class=\"suspicious\"" : "")
           << " href=\"#cluster" << cluster.id << "\">" << cluster.id << "</a>";
    }
    out_ << ".</p></div>\n";
  }
}

std::string ReportWriter::summaryLine(const ClusterFinding& cluster) const {
  std::ostringstream line;
  line << "<b>Class " << cluster.id << "</b> · " << cluster.clones.size() << " copies";
  if (!cluster.clones.empty()) line << " · " << lineCounts(cluster);
  std::string kinds = unitKinds(cluster);
  if (!kinds.empty()) line << " · " << escapeMarkup(kinds);
  if (!cluster.clones.empty()) {
    const CloneFinding& first = cluster.clones.front();
    line << " · " << escapeMarkup(underRoot(chart_.root, first.file)) << ":" << first.firstLine << "–"
         << lastLine(first);
  }
  if (cluster.suspicious) line << " · <span class=\"flag\">suspicious</span>";
  return line.str();
}

void ReportWriter::writeClass(const ClusterFinding& cluster, bool open) {
  out_ << "<details class=\"cluster" << (cluster.suspicious ? " suspicious" : "") << "\" id=\"cluster" << cluster.id
       << "\"" << (open ? " open" : "") << ">\n<summary>" << summaryLine(cluster) << "</summary>\n";
  if (cluster.similarity < 1)
    out_ << "<p>The pairs that formed the class are at least " << oneDecimal(100.0 * cluster.similarity)
         << "% alike, token by token.</p>\n";
  CopyMarks marks = cluster.suspicious ? marksOf(cluster) : CopyMarks{};
  out_ << "<div class=\"copies\">\n";
  for (size_t i = 0; i < cluster.clones.size(); i++) writeCopy(cluster, i, marks);
  out_ << "</div>\n";
  if (cluster.suspicious) writeRawFields(cluster);
  out_ << "</details>\n";
}

void ReportWriter::writeCopy(const ClusterFinding& cluster, size_t copy, const CopyMarks& marks) {
  const CloneFinding& clone = cluster.clones[copy];
  std::string page = pageLink(clone.file);
  out_ << "<div class=\"copy\">\n<div class=\"where\"><a href=\"" << page << "\">"
       << escapeMarkup(underRoot(chart_.root, clone.file)) << "</a>:" << lineLink(page, clone.firstLine) << "–"
       << lineLink(page, lastLine(clone));
  if (copy < cluster.units.size()) out_ << "<span class=\"unit\">" << escapeMarkup(cluster.units[copy]) << "</span>";
  out_ << "</div>\n";
  if (cluster.suspicious) writeContext(clone, page, marks, copy);
  bool marked = cluster.suspicious && !clone.contextKind.empty();
  writeCode(clone, page, marked ? clone.contextLine : 0, marked && marks.context[copy]);
  out_ << "</div>\n";
}

void ReportWriter::writeContext(const CloneFinding& clone, const std::string& page, const CopyMarks& marks,
                                size_t copy) {
  std::string context = "no parse tree";
  if (!clone.contextKind.empty())
    context = "<a href=\"" + page + "#line" + std::to_string(clone.contextLine) + "\">" +
              escapeMarkup(clone.contextKind) + " at line " + std::to_string(clone.contextLine) + "</a>";
  writeField(out_, "context", context, marks.context[copy]);
  writeField(out_, "condition", escapeMarkup(clone.condition.empty() ? "none" : clone.condition),
             marks.condition[copy]);
  if (!clone.conditionalOperator.empty() || marks.conditionalOperator[copy])
    writeField(out_, "operator", escapeMarkup(clone.conditionalOperator.empty() ? "none" : clone.conditionalOperator),
               marks.conditionalOperator[copy]);
}

// The copy's first lines, numbered as in its file, its context line marked.
void ReportWriter::writeCode(const CloneFinding& clone, const std::string& page, long contextLine,
                             bool contextDiffers) {
  const std::vector<std::string>& source = sources_.of(clone.file);
  long shownLast = std::min({lastLine(clone), clone.firstLine + SHOWN_LINES - 1, static_cast<long>(source.size())});
  if (clone.firstLine < 1 || clone.firstLine > shownLast) {
    out_ << "<p>The lines cannot be read from the file.</p>\n";
    return;
  }
  out_ << "<pre class=\"code\" style=\"counter-reset:line " << clone.firstLine - 1 << "\">";
  const char* marking = contextDiffers ? " class=\"context differs\"" : " class=\"context\"";
  long line = clone.firstLine;
  for (const std::string& text : trimmedCode({source.begin() + clone.firstLine - 1, source.begin() + shownLast}))
    out_ << "<span" << (line++ == contextLine ? marking : "") << ">" << escapeMarkup(text) << "\n</span>";
  out_ << "</pre>\n";
  long hidden = lastLine(clone) - shownLast;
  if (hidden > 0)
    out_ << "<a class=\"more\" href=\"" << page << "#line" << shownLast + 1 << "\">… " << hidden << " more line"
         << (hidden == 1 ? "" : "s") << "</a>\n";
}

void ReportWriter::writeRawFields(const ClusterFinding& cluster) {
  out_ << "<details class=\"raw\"><summary>The bug filter's fields</summary>\n<p>" << RAW_FIELDS_LEGEND
       << "</p>\n<div class=\"rank\">" << escapeMarkup(cluster.rankLine) << "</div>\n<div class=\"clones\">";
  for (const CloneFinding& clone : cluster.clones) out_ << linkedCloneLine(clone);
  out_ << "</div>\n</details>\n";
}

std::map<std::string, std::vector<LineSpan>> spansByFile(const ScanFindings& findings) {
  std::map<std::string, std::vector<LineSpan>> spans;
  for (const ClusterFinding& cluster : findings.clusters)
    for (const CloneFinding& clone : cluster.clones) spans[clone.file].push_back({clone.firstLine, lastLine(clone)});
  return spans;
}

// A source file's rendered copy, with the lines its clones cover.
struct SourcePage {
  std::string file;
  std::vector<LineSpan> spans;
  std::string pagePath;  // in the report folder
};

std::vector<SourcePage> sourcePages(const ScanFindings& findings) {
  std::vector<SourcePage> pages;
  for (auto& [file, spans] : spansByFile(findings))
    pages.push_back({file, std::move(spans), pagePathFor(file) + ".html"});
  return pages;
}

std::string writeFailure(const std::string& path) { return path + ": " + lastWriteError(); }

// Empty, or why the page could not be written.
std::string renderPage(const std::string& outDir, const SourcePage& page) {
  errno = 0;
  std::ifstream source(page.file);
  std::string path = outDir + "/" + page.pagePath;
  std::ofstream out(path);
  writeSourcePage(out, page.file, source, page.spans, pathToReportFolder(page.pagePath));
  return out.flush() ? "" : writeFailure(path);
}

// Each page reads its own source file and writes its own page, so they are
// rendered on several threads; their folders are made first, one at a time.
bool writeSourcePages(const std::string& outDir, const std::vector<SourcePage>& pages, int threads,
                      std::string& error) {
  std::set<std::filesystem::path> folders;
  for (const SourcePage& page : pages)
    folders.insert(std::filesystem::path(outDir + "/" + page.pagePath).parent_path());
  for (const std::filesystem::path& folder : folders) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  std::vector<std::string> failures(pages.size());
  forEachOnThreads(pages.size(), threads, [&](size_t i) { failures[i] = renderPage(outDir, pages[i]); });
  for (const std::string& failure : failures) {
    if (failure.empty()) continue;
    error = failure;
    return false;
  }
  return true;
}

bool writeTextFile(const std::string& path, const std::string& text) {
  errno = 0;
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

bool writeHtmlReport(const std::string& outDir, const ScanFindings& findings, int threads, std::string& error) {
  std::string index = outDir + "/report.html", stylesheet = outDir + "/" + SOURCE_STYLESHEET;
  if (!writeTextFile(stylesheet, sourceStylesheet())) {
    error = writeFailure(stylesheet);
    return false;
  }
  std::vector<SourcePage> pages = sourcePages(findings);
  bool indexWritten = false, pagesWritten = false;
  std::string indexFailure;
  // The index, a long page of its own, is written beside the source pages.
  forEachOnThreads(2, 2, [&](size_t task) {
    if (task == 1) {
      pagesWritten = writeSourcePages(outDir, pages, std::max(threads - 1, 1), error);
      return;
    }
    errno = 0;
    std::ofstream out(index);
    ReportWriter(out, findings).write();
    indexWritten = static_cast<bool>(out.flush());
    if (!indexWritten) indexFailure = writeFailure(index);
  });
  if (!indexWritten) error = indexFailure;
  return indexWritten && pagesWritten;
}
