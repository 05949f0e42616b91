#include "scan/htmlreport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "bugfilter/scanbase.h"
#include "parsetree/outputfile.h"
#include "scan/parallel.h"
#include "scan/sourcepage.h"
#include "scan/stages.h"
#include "scan/summarytext.h"

namespace {

constexpr size_t TAB_STOP = 4;

// In UTF-8 a byte of the form 10xxxxxx continues a character. "é" is the bytes C3 A9: A9 & C0
// gives 80, so A9 continues, while C3 & C0 gives C0, so C3 starts the character and is the one
// counted.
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
    // A tab reaches to the next multiple of TAB_STOP, so its width depends on the column: after
    // "ab" it is 4 - 2 = 2 spaces, after "abcd" a full 4.
    size_t width = TAB_STOP - column % TAB_STOP;
    expanded.append(width, ' ');
    column += width;
  }
  return expanded;
}

}  // namespace

// Removes the indent that the lines share, in two passes, since the smallest indent is known only
// after all lines are seen. Tabs become spaces first, so that indents written either way compare
// by column: "\tif" and "\t\tx" have indents 4 and 8, and come out as "if" and "    x". The number
// of lines never changes; shownLines relies on that to pair each text with its line number.
std::vector<std::string> trimmedCode(std::vector<std::string> lines) {
  size_t shared = std::string::npos;
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = expandedTabs(line);
    // A line of nothing but spaces is emptied and has no say in the shared indent; otherwise one
    // blank line inside a block would bring the indent down to its own width or to 0.
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos)
      line.clear();
    else
      shared = std::min(shared, indent);
  }
  // When no line has text, shared is still npos, but then all lines are empty and none is cut.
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

// The totals of one folder, keyed by its path in FolderTree. A file counts once in the own figures
// of its direct folder and once in the lines of that folder and each one above it, so lines is the
// sum of ownLines and the lines of the subfolders.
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
    // This reference stays valid while the loop below adds folders, since inserting into a
    // std::map moves no existing node.
    FolderNode& own = tree[folder];
    own.hasOwnFiles = true;
    own.ownLines += file.lines;
    own.ownDuplicated += file.duplicated;
    // Climbs from the file's folder to "", adding the file at each step and recording the folder
    // just left as a subfolder of the next. For "a/b/c.php" it visits "a/b", then "a" with inner
    // "a/b", then "" with inner "a". The first step has no inner folder, and the test for "" comes
    // after the adding so that the topmost node gets its share too.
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
  // Goes down while a folder has no files of its own and a single subfolder. With files in
  // "src/app/x" and "src/app/y" alone it passes "" and "src" and stops at "src/app", where the
  // paths part. An empty tree gives "".
  for (auto node = tree.find(root);
       node != tree.end() && !node->second.hasOwnFiles && node->second.subfolders.size() == 1; node = tree.find(root))
    root = *node->second.subfolders.begin();
  return root;
}

// The folder must be in the tree, as at() throws for a missing key; folderChart therefore returns
// early on an empty tree.
FolderBar wholeBar(const FolderTree& tree, const std::string& folder) {
  const FolderNode& node = tree.at(folder);
  return {folder, false, node.lines, node.duplicated};
}

// A folder's bar split: one bar per subfolder, and one for its own files.
std::vector<FolderBar> splitBar(const FolderTree& tree, const std::string& folder) {
  const FolderNode& node = tree.at(folder);
  std::vector<FolderBar> parts;
  for (const std::string& subfolder : node.subfolders) parts.push_back(wholeBar(tree, subfolder));
  // The folder's own files need a bar of their own, or the parts would add up to less than the bar
  // they replace. It keeps the folder's path, and topLevelOnly tells it from a bar for the whole
  // folder.
  if (node.hasOwnFiles) parts.push_back({folder, true, node.ownLines, node.ownDuplicated});
  return parts;
}

// The bar with most lines that has subfolders to split into, skipping the
// folders whose split would make too many bars.
std::vector<FolderBar>::iterator widestSplittable(std::vector<FolderBar>& bars, const FolderTree& tree,
                                                  const std::set<std::string>& tooWide) {
  auto widest = bars.end();
  for (auto bar = bars.begin(); bar != bars.end(); ++bar) {
    // Bars for own files are passed over here because their path is that of a folder with
    // subfolders, which would otherwise be split a second time.
    if (bar->topLevelOnly || tree.at(bar->folder).subfolders.empty() || tooWide.count(bar->folder)) continue;
    // The strict comparison keeps the first of several bars with equal lines, so the choice
    // doesn't waver between runs.
    if (widest == bars.end() || bar->lines > widest->lines) widest = bar;
  }
  return widest;
}

}  // namespace

// Starts from one bar for the root and keeps splitting the largest bar for as long as the result
// fits in maxBars. The bars cover each file exactly once at each step, since a split replaces a
// folder by its subfolders and its own files. The loop ends because each turn either splits a
// folder for good or puts it in tooWide.
FolderChart folderChart(const std::vector<FileLines>& files, size_t maxBars) {
  FolderTree tree = folderTree(files);
  FolderChart chart{rootOf(tree), {}};
  if (tree.empty()) return chart;
  chart.bars.push_back(wholeBar(tree, chart.root));
  std::set<std::string> tooWide;
  for (auto widest = widestSplittable(chart.bars, tree, tooWide); widest != chart.bars.end();
       widest = widestSplittable(chart.bars, tree, tooWide)) {
    // The parts are built before the erase below, which invalidates the iterator widest and the
    // folder name it leads to.
    std::vector<FolderBar> parts = splitBar(tree, widest->folder);
    // The split bar goes away and its parts come in: with 20 bars and a folder of 7 parts, 20 - 1
    // + 7 = 26 is over a limit of 25, so the folder stays whole. It can be ruled out for good,
    // since the number of bars never falls and the split would not fit later either.
    if (chart.bars.size() - 1 + parts.size() > maxBars) {
      tooWide.insert(widest->folder);
      continue;
    }
    chart.bars.erase(widest);
    chart.bars.insert(chart.bars.end(), parts.begin(), parts.end());
  }
  std::sort(chart.bars.begin(), chart.bars.end(), [](const FolderBar& a, const FolderBar& b) {
    // The sides are swapped for the two numbers but not for the folder, which sorts by duplicated
    // lines and then lines, both descending, and last by path ascending. No two bars share a
    // folder path, so the order is fully settled.
    return std::tie(b.duplicated, b.lines, a.folder) < std::tie(a.duplicated, a.lines, b.folder);
  });
  return chart;
}

// Walks up from the file's folder as folderTree does, so a bar holds just the files that were
// counted into it. Whole folder names are compared: a bar for "src" holds "src/a/b.php" but not
// "src2/b.php". A bar for own files accepts only files directly in its folder.
bool barHolds(const FolderBar& bar, const std::string& file) {
  std::string folder = parentOf(file);
  if (bar.topLevelOnly) return folder == bar.folder;
  for (;; folder = parentOf(folder)) {
    if (folder == bar.folder) return true;
    if (folder.empty()) return false;
  }
}

// Cuts a line into runs of word characters, blanks or operator characters; other bytes, such as
// brackets, quotes and commas, stand alone. "$a==f(1)" gives "$a", "==", "f", "(", "1", ")".
// Nothing is dropped, so the tokens joined give the line back, which writeComparedCopy needs to
// print it. Bytes from 0x80 up count as word characters, so a UTF-8 character is never split
// between tokens.
std::vector<std::string> codeTokens(const std::string& line) {
  std::vector<std::string> tokens;
  auto isWord = [](unsigned char c) { return isalnum(c) || c == '_' || c == '$' || c >= 0x80; };
  // The test for '\0' is needed because strchr also finds the terminator of its string, which
  // would make a zero byte an operator.
  auto isOperator = [](unsigned char c) { return c != '\0' && strchr("=<>!&|+-*/%.?:^~@", c) != nullptr; };
  for (size_t at = 0; at < line.size();) {
    size_t end = at + 1;
    unsigned char c = static_cast<unsigned char>(line[at]);
    if (isWord(c))
      while (end < line.size() && isWord(static_cast<unsigned char>(line[end]))) end++;
    else if (c == ' ' || c == '\t')
      while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) end++;
    else if (isOperator(c))
      while (end < line.size() && isOperator(static_cast<unsigned char>(line[end]))) end++;
    tokens.push_back(line.substr(at, end - at));
    at = end;
  }
  return tokens;
}

std::pair<std::vector<bool>, std::vector<bool>> differingTokens(const std::vector<std::string>& a,
                                                                const std::vector<std::string>& b) {
  constexpr size_t MAX_CELLS = 4u << 20;  // two copies of 60 lines need a few hundred thousand
  auto blank = [](const std::string& token) { return token.find_first_not_of(" \t\n") == std::string::npos; };
  std::vector<size_t> x, y;  // the places of the tokens compared
  for (size_t i = 0; i < a.size(); i++)
    if (!blank(a[i])) x.push_back(i);
  for (size_t j = 0; j < b.size(); j++)
    if (!blank(b[j])) y.push_back(j);
  std::vector<bool> inA(a.size(), false), inB(b.size(), false);
  if ((x.size() + 1) * (y.size() + 1) > MAX_CELLS) return {inA, inB};
  // Variables match one another: a copy renamed throughout shows no marks
  // but where it really differs. Each token becomes a number, equal for
  // tokens that match, so that the table compares numbers.
  std::unordered_map<std::string, uint32_t> numbers;
  auto numberOf = [&](const std::string& token) {
    if (token[0] == '$') return uint32_t(0);
    return numbers.try_emplace(token, uint32_t(numbers.size() + 1)).first->second;
  };
  std::vector<uint32_t> p, q;
  for (size_t i : x) p.push_back(numberOf(a[i]));
  for (size_t j : y) q.push_back(numberOf(b[j]));
  // Longest common suffixes, so that the walk from the front takes each match.
  size_t width = y.size() + 1;
  std::vector<uint16_t> table((x.size() + 1) * width, 0);
  auto longest = [&](size_t i, size_t j) -> uint16_t& { return table[i * width + j]; };
  for (size_t i = x.size(); i-- > 0;)
    for (size_t j = y.size(); j-- > 0;)
      longest(i, j) = p[i] == q[j] ? uint16_t(longest(i + 1, j + 1) + 1) : std::max(longest(i + 1, j), longest(i, j + 1));
  for (size_t i : x) inA[i] = true;
  for (size_t j : y) inB[j] = true;
  for (size_t i = 0, j = 0; i < x.size() && j < y.size();) {
    if (p[i] == q[j] && longest(i, j) == longest(i + 1, j + 1) + 1) {
      inA[x[i++]] = false;
      inB[y[j++]] = false;
    } else if (longest(i + 1, j) >= longest(i, j + 1)) {
      i++;
    } else {
      j++;
    }
  }
  return {inA, inB};
}

namespace {

std::string oneDecimal(double number) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", number);
  return text;
}

std::string percentOf(uint64_t part, uint64_t whole) { return shownShare(shareOf(part, whole), -1); }

// A folder or file as the report names it: under the root, without the root.
std::string underRoot(const std::string& root, const std::string& path) {
  if (path == root) return root == "/" ? "/" : ".";
  // The prefix is compared with its slash, so that with the root "src" a path such as "src2/a.php"
  // is not taken to be under it. Paths outside the root, or with a root of "" or "/", are returned
  // whole.
  if (root.empty() || root == "/" || path.compare(0, root.size() + 1, root + "/") != 0) return path;
  return path.substr(root.size() + 1);
}

std::string barLabel(const FolderChart& chart, const FolderBar& bar) {
  std::string label = underRoot(chart.root, bar.folder);
  // underRoot never returns an empty text for a bar, which back() depends on. The root's bar reads
  // "./", or "/" when the root is "/" and already ends in a slash.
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
  // For a label of 60 bytes the last 44 start at 16, and a slash found before 60 - 22 = 38 becomes
  // the cut. A later slash would leave too little of the name, so the cut then stays near 16,
  // moved past continuation bytes so that it doesn't fall inside a UTF-8 character.
  size_t start = label.size() - LABEL_BYTES, slash = label.find('/', start);
  if (slash < label.size() - LABEL_BYTES / 2) return "…" + label.substr(slash);
  while (start < label.size() && isContinuationByte(label[start])) start++;
  return "…" + label.substr(start);
}

// Draws one row, placed by its index alone. The link target is index + 1, the number
// writeFolderLists gives to the same bar's section. The tooltip holds the full label, while the
// visible text may be shortened.
void writeBar(std::ostream& out, const FolderChart& chart, size_t index) {
  const FolderBar& bar = chart.bars[index];
  std::string label = barLabel(chart, bar), share = percentOf(bar.duplicated, bar.lines);
  int top = static_cast<int>(index) * ROW_HEIGHT;
  // The filled part is scaled to the track: 25 duplicated lines of 100 fill 400 * 25 / 100 = 100.0
  // units. A bar without lines stays at length 0.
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
    ".raw .rank,.raw .clones{font-family:monospace;font-size:85%}"
    "p.why{font-size:110%;margin:.4em 0}span.confidence{color:#555;font-size:90%}"
    ".role{font-weight:bold;margin-left:.6em}"
    "pre.code em.diff{font-style:normal;background:#ffd6d6;font-weight:bold}"
    "pre.code span.gap{color:#888}"
    ".folder h3{margin-bottom:.2em}"
    "details.tree ul{list-style:none;margin:.1em 0;padding-left:1.4em}details.tree>summary{cursor:pointer}"
    ":target{scroll-margin-top:1em}";

// What the fields of the bug filter's lines mean, for the legend behind them.
const char RAW_FIELDS_LEGEND[] =
    "The rank line gives the filters' mask times the copies, then the filters' five scores. Each copy's line "
    "gives its index, dist (its distance to the first copy), FILE, LINE (first line:line count), NODE_KIND "
    "(the kind of its root node), nVARs (variables), NUM_NODE (nodes), TBID and TEID (first and last token).";

constexpr size_t MAX_BARS = 25;
// Per copy: a plain class's copy links to its file's page for the rest, a
// suspicious class's holds the rest folded, to be read in place.
constexpr long SHOWN_LINES = 60;
constexpr size_t OPEN_CLASSES = 3;  // per list

long lastLine(const CloneFinding& clone) { return clone.firstLine + std::max(clone.lineCount, 1L) - 1; }

// The summary of a copy's folded lines.
std::string moreLines(long count) { return "… " + std::to_string(count) + " more line" + (count == 1 ? "" : "s"); }

// Must agree with the pagePath that sourcePages sets, which is the same path and ending without
// the encoding for links.
std::string pageLink(const std::string& file) { return encodeForLink(pagePathFor(file)) + ".html"; }

std::string lineLink(const std::string& page, long line) {
  return "<a href=\"" + page + "#line" + std::to_string(line) + "\">" + std::to_string(line) + "</a>";
}

// The clone line as the bug filter's records print it, its file name turned
// into the path of the rendered copy so that the links lead there.
std::string linkedCloneLine(const CloneFinding& clone) {
  _ClonePointT point;
  // A record that can't be parsed is still shown, as escaped text without links.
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

// The distinct units in the order in which they first appear, so "method, function, method" reads
// "method, function".
std::string unitKinds(const ClusterFinding& cluster) {
  std::vector<std::string> kinds;
  for (const std::string& unit : cluster.units)
    if (std::find(kinds.begin(), kinds.end(), unit) == kinds.end()) kinds.push_back(unit);
  std::string joined;
  for (const std::string& kind : kinds) joined += (joined.empty() ? "" : ", ") + kind;
  return joined;
}

// Each source file's lines, read once however many copies it holds, for
// writers on several threads. A file is read outside the lock; two threads
// that ask for it at once may both read it, and the first one's lines stay.
class SourceLines {
 public:
  const std::vector<std::string>& of(const std::string& file) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = files_.find(file);
      if (found != files_.end()) return found->second;
    }
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; readSourceLine(in, line);) lines.push_back(line);
    std::lock_guard<std::mutex> lock(mutex_);
    // The map's elements stay where they are as it grows.
    return files_.try_emplace(file, std::move(lines)).first->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<std::string>> files_;
};

class ReportWriter {
 public:
  ReportWriter(std::ostream& out, const ScanFindings& findings, int threads)
      : out_(out),
        findings_(findings),
        chart_(folderChart(findings.fileLines, MAX_BARS)),
        threads_(threads),
        sources_(std::make_shared<SourceLines>()) {}
  void write();

 private:
  void writeSummary();
  void writeFailures();
  void writeChart();
  void writeSuspiciousClasses();
  void writeAllClasses();
  void writeFoldedKinds(const std::vector<size_t>& classes,
                        const std::function<void(ReportWriter& writer, size_t c)>& write);
  void writeFolderLists();
  void writeFolderTree();
  void writeFolderNode(const std::string& folder, const std::string& parent, bool open);
  void writeTreeFile(const FileLines& file);
  void writeClass(const ClusterFinding& cluster, bool open);
  void writeSuspiciousClass(const ClusterFinding& cluster, bool open);
  void writeComparedCopies(const ClusterFinding& cluster, size_t odd, size_t majority);
  void writeComparedCopy(const ClusterFinding& cluster, size_t copy, const std::string& role,
                         const std::vector<std::pair<long, std::string>>& lines, const std::vector<bool>& differs);
  std::vector<std::pair<long, std::string>> shownLines(const CloneFinding& clone, long readThrough);
  std::string summaryLine(const ClusterFinding& cluster) const;
  void writeCopy(const ClusterFinding& cluster, size_t copy, bool whole);
  void writeCode(const CloneFinding& clone, const std::string& page, bool whole);
  void writeRawFields(const ClusterFinding& cluster);
  std::vector<std::vector<const ClusterFinding*>> classesPerBar() const;
  void writeInRuns(size_t count, const std::function<void(ReportWriter& writer, size_t item)>& write);

  // A writer of one run of classes, on a thread of its own, sharing the
  // whole page's source lines.
  ReportWriter(std::ostream& out, const ReportWriter& whole)
      : out_(out), findings_(whole.findings_), chart_(whole.chart_), threads_(1), sources_(whole.sources_) {}

  std::ostream& out_;
  const ScanFindings& findings_;
  FolderChart chart_;
  int threads_;
  std::shared_ptr<SourceLines> sources_;
  // For the folder tree: the folders, the files with copies in each, and
  // the classes of each file's copies.
  FolderTree tree_;
  std::map<std::string, std::vector<const FileLines*>> filesWithCopies_;
  std::unordered_map<std::string, std::vector<const ClusterFinding*>> classesOfFile_;
};

void ReportWriter::write() {
  out_ << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>kindred report</title>\n<style>" << REPORT_STYLE
       << CODE_STYLE << "</style></head>\n<body>\n<h1>kindred report</h1>\n";
  writeSummary();
  writeChart();
  writeSuspiciousClasses();
  writeAllClasses();
  writeFolderLists();
  writeFolderTree();
  out_ << "</body></html>\n";
}

namespace {

// " (1,128 code, 28 data, 24 boilerplate)": empty when all are code.
std::string kindCounts(const std::vector<ClusterFinding>& clusters) {
  size_t counts[3] = {0, 0, 0};
  for (const ClusterFinding& cluster : clusters) counts[size_t(cluster.kind)]++;
  if (counts[0] == clusters.size()) return "";
  std::string text;
  for (CodeKind kind : {CodeKind::CODE, CodeKind::DATA, CodeKind::BOILERPLATE})
    if (counts[size_t(kind)] > 0)
      text += (text.empty() ? " (" : ", ") + grouped(counts[size_t(kind)]) + " " + codeKindName(kind);
  return text + ")";
}

}  // namespace

void ReportWriter::writeSummary() {
  size_t suspicious = std::count_if(findings_.clusters.begin(), findings_.clusters.end(),
                                    [](const ClusterFinding& cluster) {
                                      return cluster.suspicious && !cluster.acceptance.accepted();
                                    });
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
  row("clone classes", linked("all", findings_.clusters.size()) + kindCounts(findings_.clusters));
  row("suspicious classes", linked("suspicious", suspicious));
  row("accepted classes", grouped(countAccepted(findings_.clusters)));
  row("files not scanned", findings_.failures.empty() ? "0" : linked("failures", findings_.failures.size()));
  out_ << "</table>\n";
  for (const FilterNotice& filter : findings_.filters)
    out_ << "<p class=\"filtered\">" << escapeMarkup(filter.text) << "</p>\n";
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

// The classes make up nearly all of the page, and a suspicious one compares
// its copies line by line: count items formatted on threads in runs, each
// run by a writer of its own (with its own source lines) into a text of its
// own, then written in order.
void ReportWriter::writeInRuns(size_t count, const std::function<void(ReportWriter& writer, size_t item)>& write) {
  auto format = [&](std::ostream& text, size_t first, size_t last) {
    ReportWriter writer(text, *this);
    for (size_t item = first; item < last; item++) write(writer, item);
  };
  for (const std::string& run : formattedInRuns(count, 16, threads_, format)) out_ << run;
}

namespace {

// What the folded list of a kind's classes says of them.
std::string foldedSummary(CodeKind kind, size_t count) {
  std::string what = kind == CodeKind::DATA
                         ? "literal tables, messages and generated code, alike through their data"
                         : "constructors that only assign, accessors, delegations and uniform lists";
  return grouped(count) + " " + codeKindName(kind) + (count == 1 ? " class" : " classes") + ": " + what;
}

// The classes (indices) of code first, in their order, then the others.
std::vector<size_t> codeFirst(const std::vector<ClusterFinding>& clusters, std::vector<size_t> classes,
                              size_t& codeCount) {
  auto others = std::stable_partition(classes.begin(), classes.end(),
                                      [&](size_t c) { return clusters[c].kind == CodeKind::CODE; });
  codeCount = size_t(others - classes.begin());
  return classes;
}

}  // namespace

// The classes of data and boilerplate among `classes`, each kind folded
// away in a list of its own, closed.
void ReportWriter::writeFoldedKinds(const std::vector<size_t>& classes,
                                    const std::function<void(ReportWriter& writer, size_t c)>& write) {
  for (CodeKind kind : {CodeKind::DATA, CodeKind::BOILERPLATE}) {
    std::vector<size_t> ofKind;
    for (size_t c : classes)
      if (findings_.clusters[c].kind == kind) ofKind.push_back(c);
    if (ofKind.empty()) continue;
    out_ << "<details class=\"kind\"><summary>" << escapeMarkup(foldedSummary(kind, ofKind.size()))
         << "</summary>\n";
    writeInRuns(ofKind.size(), [&](ReportWriter& writer, size_t i) { write(writer, ofKind[i]); });
    out_ << "</details>\n";
  }
}

void ReportWriter::writeSuspiciousClasses() {
  out_ << "<h2 id=\"suspicious\">Suspicious classes</h2>\n";
  size_t codeCount = 0;
  std::vector<size_t> order = codeFirst(findings_.clusters, findings_.suspiciousOrder, codeCount);
  writeInRuns(codeCount, [&](ReportWriter& writer, size_t place) {
    writer.writeSuspiciousClass(findings_.clusters[order[place]], place < OPEN_CLASSES);
  });
  writeFoldedKinds(std::vector<size_t>(order.begin() + long(codeCount), order.end()),
                   [&](ReportWriter& writer, size_t c) { writer.writeSuspiciousClass(findings_.clusters[c], false); });
  if (order.empty()) out_ << "<p>None.</p>\n";
}

// Every class in its order, code first; the suspicious ones, shown in full
// above, as a line that leads there, so that each anchor names one class.
void ReportWriter::writeAllClasses() {
  out_ << "<h2 id=\"all\">All classes, largest first</h2>\n";
  if (findings_.clusters.empty()) out_ << "<p>None.</p>\n";
  std::vector<size_t> all(findings_.clusters.size());
  for (size_t c = 0; c < all.size(); c++) all[c] = c;
  size_t codeCount = 0;
  all = codeFirst(findings_.clusters, std::move(all), codeCount);
  // The first OPEN_CLASSES classes of code that are not suspicious are open.
  std::vector<bool> open(findings_.clusters.size());
  size_t opened = 0;
  // An accepted class is none to read first: it is listed here, suspicious or not.
  auto listedHere = [](const ClusterFinding& cluster) { return !cluster.suspicious || cluster.acceptance.accepted(); };
  for (size_t place = 0; place < codeCount; place++)
    if (listedHere(findings_.clusters[all[place]])) open[all[place]] = opened++ < OPEN_CLASSES;
  auto write = [&](ReportWriter& writer, size_t c) {
    const ClusterFinding& cluster = findings_.clusters[c];
    if (listedHere(cluster)) {
      writer.writeClass(cluster, open[c]);
      return;
    }
    writer.out_ << "<p class=\"shown-above\"><a href=\"#cluster" << cluster.id << "\">" << writer.summaryLine(cluster)
                << "</a>, shown above</p>\n";
  };
  writeInRuns(codeCount, [&](ReportWriter& writer, size_t place) { write(writer, all[place]); });
  writeFoldedKinds(std::vector<size_t>(all.begin() + long(codeCount), all.end()), write);
}

// ", in classes 3, 7", each a link to its class, a suspicious one marked.
std::string classLinks(const std::vector<const ClusterFinding*>& classes) {
  std::string links;
  for (const ClusterFinding* cluster : classes)
    links += std::string(!links.empty() ? ", " : classes.size() == 1 ? ", in class " : ", in classes ") + "<a" +
             (cluster->suspicious ? " class=\"suspicious\"" : "") + " href=\"#cluster" + std::to_string(cluster->id) +
             "\">" + std::to_string(cluster->id) + "</a>";
  return links;
}

// For each bar, the classes with a copy among its files.
std::vector<std::vector<const ClusterFinding*>> ReportWriter::classesPerBar() const {
  // Each file's bar is worked out once and then looked up per copy. The bars don't overlap, so a
  // file matches a single bar and no later bar overwrites an entry.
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
      // Looking at the last entry is enough to avoid duplicates, because all copies of a class are
      // handled before the next class starts. Copies in folders a, b and a list the class once
      // under each. The pointers lead into findings_.clusters, which must not change while they
      // are in use.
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
    out_ << (classes[i].empty() ? "; no copies here" : classLinks(classes[i])) << ".</p></div>\n";
  }
}

// Every folder that holds a copy, to any depth, as nested <details> (the
// top one open): its share of duplicated lines, its subfolders, then its
// files with copies, each with its page and its classes.
void ReportWriter::writeFolderTree() {
  if (findings_.clusters.empty()) return;
  tree_ = folderTree(findings_.fileLines);
  for (const FileLines& file : findings_.fileLines)
    if (file.duplicated > 0) filesWithCopies_[parentOf(file.file)].push_back(&file);
  for (const ClusterFinding& cluster : findings_.clusters)
    for (const CloneFinding& clone : cluster.clones) classesOfFile_[clone.file].push_back(&cluster);
  for (auto& [file, classes] : classesOfFile_) {  // in the classes' order, each once
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  }
  out_ << "<h2 id=\"tree\">Folders</h2>\n";
  writeFolderNode(chart_.root, "", true);
}

void ReportWriter::writeFolderNode(const std::string& folder, const std::string& parent, bool open) {
  auto node = tree_.find(folder);
  if (node == tree_.end() || node->second.duplicated == 0) return;
  std::string name = parent.empty() ? (folder.empty() ? "." : folder)
                                    : folder.substr(parent.size() + (parent == "/" ? 0 : 1));
  out_ << "<details class=\"tree\"" << (open ? " open" : "") << "><summary>" << escapeMarkup(name) << "/ · "
       << percentOf(node->second.duplicated, node->second.lines) << " of " << grouped(node->second.lines)
       << " lines duplicated</summary>\n<ul>\n";
  for (const std::string& subfolder : node->second.subfolders) {
    if (tree_.at(subfolder).duplicated == 0) continue;
    out_ << "<li>";
    writeFolderNode(subfolder, folder, false);
    out_ << "</li>\n";
  }
  for (const FileLines* file : filesWithCopies_[folder]) writeTreeFile(*file);
  out_ << "</ul>\n</details>\n";
}

void ReportWriter::writeTreeFile(const FileLines& file) {
  std::string name = file.file.substr(parentOf(file.file).size());
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  out_ << "<li class=\"file\"><a href=\"" << pageLink(file.file) << "\">" << escapeMarkup(name) << "</a> · "
       << percentOf(file.duplicated, file.lines) << " of " << grouped(file.lines) << " lines duplicated";
  out_ << classLinks(classesOfFile_[file.file]) << "</li>\n";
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
  if (cluster.kind != CodeKind::CODE) line << " · " << codeKindName(cluster.kind);
  if (cluster.suspicious) line << " · <span class=\"flag\">suspicious</span>";
  if (cluster.acceptance.accepted()) {
    line << " · accepted " << (cluster.acceptance.kind == "inSource" ? "in the code" : "in .kindred-accepted");
    if (!cluster.acceptance.reason.empty()) line << ": " << escapeMarkup(cluster.acceptance.reason);
  }
  return line.str();
}

void ReportWriter::writeClass(const ClusterFinding& cluster, bool open) {
  out_ << "<details class=\"cluster\" id=\"cluster" << cluster.id << "\"" << (open ? " open" : "") << ">\n<summary>"
       << summaryLine(cluster) << "</summary>\n";
  if (cluster.similarity < 1)
    out_ << "<p>The pairs that formed the class are at least " << oneDecimal(100.0 * cluster.similarity)
         << "% alike, token by token.</p>\n";
  out_ << "<div class=\"copies\">\n";
  for (size_t i = 0; i < cluster.clones.size(); i++) writeCopy(cluster, i, false);
  out_ << "</div>\n</details>\n";
}

void ReportWriter::writeCopy(const ClusterFinding& cluster, size_t copy, bool whole) {
  const CloneFinding& clone = cluster.clones[copy];
  std::string page = pageLink(clone.file);
  out_ << "<div class=\"copy\">\n<div class=\"where\"><a href=\"" << page << "\">"
       << escapeMarkup(underRoot(chart_.root, clone.file)) << "</a>:" << lineLink(page, clone.firstLine) << "–"
       << lineLink(page, lastLine(clone));
  if (copy < cluster.units.size()) out_ << "<span class=\"unit\">" << escapeMarkup(cluster.units[copy]) << "</span>";
  out_ << "</div>\n";
  writeCode(clone, page, whole);
  out_ << "</div>\n";
}

// The copy's first lines, numbered as in its file, then the rest: folded
// when whole, else a link to them on the file's page.
void ReportWriter::writeCode(const CloneFinding& clone, const std::string& page, bool whole) {
  const std::vector<std::string>& source = sources_->of(clone.file);
  long readLast = std::min(lastLine(clone), static_cast<long>(source.size()));
  if (clone.firstLine < 1 || clone.firstLine > readLast) {
    out_ << "<p>The lines cannot be read from the file.</p>\n";
    return;
  }
  long trimmedLast = whole ? readLast : std::min(readLast, clone.firstLine + SHOWN_LINES - 1);
  std::vector<std::string> lines = trimmedCode({source.begin() + clone.firstLine - 1, source.begin() + trimmedLast});
  long shown = std::min<long>(long(lines.size()), SHOWN_LINES);
  auto writeLines = [&](long from, long to) {
    out_ << "<pre class=\"code\" style=\"counter-reset:line " << clone.firstLine - 1 + from << "\">";
    for (long i = from; i < to; i++) out_ << "<span>" << escapeMarkup(lines[size_t(i)]) << "\n</span>";
    out_ << "</pre>\n";
  };
  writeLines(0, shown);
  long hidden = lastLine(clone) - (clone.firstLine + shown - 1);
  if (hidden <= 0) return;
  if (!whole) {
    out_ << "<a class=\"more\" href=\"" << page << "#line" << clone.firstLine + shown << "\">" << moreLines(hidden)
         << "</a>\n";
    return;
  }
  out_ << "<details class=\"more\"><summary>" << moreLines(hidden) << "</summary>\n";
  writeLines(shown, long(lines.size()));
  out_ << "</details>\n";
}

// The copy shown beside the odd one: the first other copy the verdict
// compared, one whose context differs when no copy is the odd one.
size_t comparedWith(const ClusterFinding& cluster, size_t odd) {
  // Context kind, condition and exit condition are compared as stored, so a difference in one of
  // them is enough.
  auto differsFromOdd = [&](const CloneFinding& copy) {
    const CloneFinding& other = cluster.clones[odd];
    return copy.contextKind != other.contextKind || copy.condition != other.condition ||
           copy.exitCondition != other.exitCondition;
  };
  // The first round accepts only a compared copy whose context differs from the odd one, the
  // second a compared copy with the same context. If none qualifies, the fallback picks index 1
  // when odd is 0 and index 0 otherwise.
  for (bool mustDiffer : {true, false})
    for (size_t i = 0; i < cluster.clones.size(); i++)
      if (i != odd && cluster.clones[i].compared && (!mustDiffer || differsFromOdd(cluster.clones[i]))) return i;
  return odd == 0 && cluster.clones.size() > 1 ? 1 : 0;
}

// A suspicious class: the sentence that says what differs, the odd copy
// beside one of the majority with their token diff, the other copies and
// the bug filter's fields folded away.
void ReportWriter::writeSuspiciousClass(const ClusterFinding& cluster, bool open) {
  out_ << "<details class=\"cluster suspicious\" id=\"cluster" << cluster.id << "\"" << (open ? " open" : "")
       << ">\n<summary>" << summaryLine(cluster) << "</summary>\n";
  if (!cluster.explanation.empty())
    out_ << "<p class=\"why\">" << escapeMarkup(cluster.explanation)
         << (cluster.confidence.empty() ? "" : " <span class=\"confidence\">Confidence: " + cluster.confidence + ".</span>")
         << "</p>\n";
  size_t odd = cluster.oddCopy >= 0 ? static_cast<size_t>(cluster.oddCopy) : 0;
  size_t majority = comparedWith(cluster, odd);
  if (cluster.clones.size() > std::max(odd, majority)) writeComparedCopies(cluster, odd, majority);
  if (cluster.clones.size() > 2) {
    out_ << "<details class=\"others\"><summary>The other " << cluster.clones.size() - 2
         << " copies</summary>\n<div class=\"copies\">\n";
    for (size_t i = 0; i < cluster.clones.size(); i++)
      if (i != odd && i != majority) writeCopy(cluster, i, true);
    out_ << "</div>\n</details>\n";
  }
  writeRawFields(cluster);
  out_ << "</details>\n";
}

// What a compared copy shows: the line of its context and of its early exit
// when they lie above it, then its own lines through readThrough (a slip
// read past the copy's end lies there), each with its number.
std::vector<std::pair<long, std::string>> ReportWriter::shownLines(const CloneFinding& clone, long readThrough) {
  const std::vector<std::string>& source = sources_->of(clone.file);
  std::vector<long> numbers;
  for (long above : {clone.contextLine, clone.exitLine})
    if (above >= 1 && above < clone.firstLine && static_cast<size_t>(above) <= source.size()) numbers.push_back(above);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  long readLast = std::min(std::max(lastLine(clone), readThrough), static_cast<long>(source.size()));
  for (long line = std::max(clone.firstLine, 1L); line <= readLast; line++) numbers.push_back(line);
  std::vector<std::string> texts;
  for (long line : numbers) texts.push_back(source[line - 1]);
  texts = trimmedCode(texts);
  std::vector<std::pair<long, std::string>> lines;
  for (size_t i = 0; i < numbers.size(); i++) lines.emplace_back(numbers[i], texts[i]);
  return lines;
}

namespace {

std::vector<std::string> tokensOfLines(const std::vector<std::pair<long, std::string>>& lines) {
  std::vector<std::string> tokens;
  for (const auto& line : lines) {
    std::vector<std::string> cut = codeTokens(line.second);
    tokens.insert(tokens.end(), cut.begin(), cut.end());
    // differingTokens treats the line end as blank and never marks it, but it takes up a place in
    // the list. writeComparedCopy steps over the same place at the end of each line, and the two
    // must stay in step.
    tokens.push_back("\n");
  }
  return tokens;
}

}  // namespace

void ReportWriter::writeComparedCopies(const ClusterFinding& cluster, size_t odd, size_t majority) {
  auto slipLast = [&](size_t copy) {
    return copy < cluster.slipLastLines.size() ? static_cast<long>(cluster.slipLastLines[copy]) : 0L;
  };
  std::vector<std::pair<long, std::string>> oddLines = shownLines(cluster.clones[odd], slipLast(odd));
  std::vector<std::pair<long, std::string>> majorityLines = shownLines(cluster.clones[majority], slipLast(majority));
  auto [oddDiffers, majorityDiffers] = differingTokens(tokensOfLines(oddLines), tokensOfLines(majorityLines));
  bool single = cluster.oddCopy >= 0;
  size_t others = 0;
  for (const CloneFinding& copy : cluster.clones) others += copy.compared;
  std::string majorityRole = single && others > 2 ? "as in the other " + std::to_string(others - 1) + " copies" : "";
  out_ << "<div class=\"copies\">\n";
  writeComparedCopy(cluster, odd, single ? "the odd copy" : "", oddLines, oddDiffers);
  writeComparedCopy(cluster, majority, majorityRole, majorityLines, majorityDiffers);
  out_ << "</div>\n";
}

// One of the two copies side by side: its lines, the tokens the other copy
// lacks marked, its context line marked as the context; past its first
// SHOWN_LINES lines the rest is folded.
void ReportWriter::writeComparedCopy(const ClusterFinding& cluster, size_t copy, const std::string& role,
                                     const std::vector<std::pair<long, std::string>>& lines,
                                     const std::vector<bool>& differs) {
  const CloneFinding& clone = cluster.clones[copy];
  std::string page = pageLink(clone.file);
  out_ << "<div class=\"copy\">\n<div class=\"where\">copy " << copy + 1 << ": <a href=\"" << page << "\">"
       << escapeMarkup(underRoot(chart_.root, clone.file)) << "</a>:" << lineLink(page, clone.firstLine) << "–"
       << lineLink(page, lastLine(clone));
  if (copy < cluster.units.size()) out_ << "<span class=\"unit\">" << escapeMarkup(cluster.units[copy]) << "</span>";
  if (!role.empty()) out_ << "<span class=\"role\">" << escapeMarkup(role) << "</span>";
  out_ << "</div>\n";
  if (!clone.contextKind.empty())
    out_ << "<div class=\"field\">context: <a href=\"" << page << "#line" << clone.contextLine << "\">"
         << escapeMarkup(clone.contextKind) << " at line " << clone.contextLine << "</a></div>\n";
  out_ << "<pre class=\"code\">";
  size_t token = 0;
  long expected = 0;  // the line number the counter reaches next
  long ownLines =
      std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.first >= clone.firstLine; });
  long written = 0;  // of the copy's own lines
  for (const auto& [number, text] : lines) {
    if (number >= clone.firstLine && written++ == SHOWN_LINES) {
      out_ << "</pre>\n<details class=\"more\"><summary>" << moreLines(ownLines - SHOWN_LINES)
           << "</summary>\n<pre class=\"code\">";
      expected = 0;
    }
    std::string classes = number == clone.contextLine ? " class=\"context\"" : "";
    out_ << "<span" << classes;
    if (number != expected) out_ << " style=\"counter-set:line " << number - 1 << "\"";
    out_ << ">";
    for (const std::string& piece : codeTokens(text)) {
      bool marked = token < differs.size() && differs[token];
      token++;
      out_ << (marked ? "<em class=\"diff\">" : "") << escapeMarkup(piece) << (marked ? "</em>" : "");
    }
    token++;  // the line's end
    out_ << "\n</span>";
    expected = number + 1;
  }
  out_ << "</pre>\n" << (ownLines > SHOWN_LINES ? "</details>\n" : "") << "</div>\n";
}

void ReportWriter::writeRawFields(const ClusterFinding& cluster) {
  out_ << "<details class=\"raw\"><summary>The bug filter's fields</summary>\n<p>" << RAW_FIELDS_LEGEND
       << "</p>\n<div class=\"rank\">" << escapeMarkup(cluster.rankLine) << "</div>\n<div class=\"clones\">";
  // linkedCloneLine returns markup, so unlike the rank line above it goes out unescaped.
  for (const CloneFinding& clone : cluster.clones) out_ << linkedCloneLine(clone);
  out_ << "</div>\n</details>\n";
}

std::map<std::string, std::vector<LineSpan>> spansByFile(const ScanFindings& findings) {
  std::map<std::string, std::vector<LineSpan>> spans;
  for (const ClusterFinding& cluster : findings.clusters)
    for (const CloneFinding& clone : cluster.clones)
      spans[clone.file].push_back({clone.firstLine, lastLine(clone), cluster.id, cluster.suspicious});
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
  // The temporary map lives until the loop ends, so its spans can be moved out instead of copied.
  for (auto& [file, spans] : spansByFile(findings))
    pages.push_back({file, std::move(spans), pagePathFor(file) + ".html"});
  return pages;
}

// Empty, or "PATH: reason" when the file could not be written. The files
// lie in a report folder that is put in place whole.
std::string writeReportFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
  std::string failure = writeOutputFile(path, OutputFile::IN_PLACE, write);
  return failure.empty() ? "" : path + ": " + failure;
}

std::string renderPage(const std::string& outDir, const SourcePage& page) {
  std::ifstream source(page.file);
  return writeReportFile(outDir + "/" + page.pagePath, [&](std::ostream& out) {
    writeSourcePage(out, page.file, source, page.spans, pathToReportFolder(page.pagePath));
  });
}

// Each page reads its own source file and writes its own page, so they are
// rendered on several threads; their folders are made first, one at a time.
bool writeSourcePages(const std::string& outDir, const std::vector<SourcePage>& pages, int threads,
                      std::string& error) {
  std::set<std::filesystem::path> folders;
  for (const SourcePage& page : pages)
    folders.insert(std::filesystem::path(outDir + "/" + page.pagePath).parent_path());
  for (const std::filesystem::path& folder : folders) {
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) return error = folder.string() + ": " + failed.message(), false;
  }
  // The largest sources first, so that no long page starts last and the
  // report waits on it alone.
  std::vector<std::string> sources;
  for (const SourcePage& page : pages) sources.push_back(page.file);
  std::vector<SizedFile> order = largestFirst(sources);
  std::vector<std::string> failures(pages.size());
  forEachOnThreads(pages.size(), threads, [&](size_t position) {
    size_t i = order[position].index;
    failures[i] = renderPage(outDir, pages[i]);
  });
  for (const std::string& failure : failures) {
    if (failure.empty()) continue;
    error = failure;
    return false;
  }
  return true;
}

}  // namespace

bool writeHtmlReport(const std::string& outDir, const ScanFindings& findings, int threads, std::string& error) {
  std::string index = outDir + "/report.html", stylesheet = outDir + "/" + SOURCE_STYLESHEET;
  error = writeReportFile(stylesheet, [](std::ostream& out) { out << sourceStylesheet(); });
  if (!error.empty()) return false;
  std::vector<SourcePage> pages = sourcePages(findings);
  bool indexWritten = false, pagesWritten = false;
  std::string indexFailure;
  // The index, a long page of its own, is written beside the source pages.
  forEachOnThreads(2, 2, [&](size_t task) {
    if (task == 1) {
      pagesWritten = writeSourcePages(outDir, pages, std::max(threads - 1, 1), error);
      return;
    }
    indexFailure = writeReportFile(index, [&](std::ostream& out) { ReportWriter(out, findings, threads).write(); });
    indexWritten = indexFailure.empty();
  });
  if (!indexWritten) error = indexFailure;
  return indexWritten && pagesWritten;
}
