#include "scan/htmlreport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "bugfilter/scanbase.h"
#include "scan/parallel.h"
#include "scan/sourcepage.h"

namespace {

const char* REPORT_STYLE =
    "body{font-family:sans-serif;margin:1em 2em;color:#222}"
    "h2{border-bottom:1px solid #ccc;margin-top:2em}"
    ".cluster{margin:1em 0;padding:.5em 1em;border:1px solid #ddd;border-radius:4px}"
    ".suspicious{border-color:#e08000;background:#fffaf0}"
    ".clones{font-family:monospace;font-size:90%}"
    ".side{display:flex;gap:1em;overflow-x:auto}"
    ".copy{flex:1;min-width:20em;border:1px solid #ddd;padding:.5em;background:#fff}"
    ".copy pre{font-size:85%;overflow-x:auto;background:#f6f6f6;padding:.5em}"
    ".differs{background:#ffd6d6;font-weight:bold}"
    "table.summary td{padding:0 1em 0 0}"
    ".rank{color:#666;font-family:monospace}";

// The clone line rendered by the clone record itself, its file name turned
// into the path of the rendered copy so that the links lead there.
std::string linkedCloneLine(const CloneFinding& clone) {
  std::string line = clone.cloneLine;
  _ClonePointT point;
  if (!point.read(line.c_str())) return escapeMarkup(line);
  point.file = pagePathFor(point.file);
  std::ostringstream html;
  point.out2html(html);
  return html.str();
}

// A large project has thousands of clusters, and the report must stay small
// enough for a browser: copies are cut to their first lines (the file's page
// shows them whole), only the first suspicious clusters are shown side by
// side, and the list of all clusters stops at the largest ones. clusters.txt
// and report.json hold everything.
constexpr long EXCERPT_LINES = 40;
constexpr size_t SIDE_BY_SIDE_CLUSTERS = 300;
constexpr size_t SIDE_BY_SIDE_COPIES = 4;
constexpr size_t LISTED_COPIES = 20;          // per cluster
constexpr size_t LISTED_CLONE_LINES = 20000;  // in the whole report

std::string sourceExcerpt(const CloneFinding& clone) {
  std::ifstream in(clone.file);
  std::string text, excerpt;
  long last = clone.firstLine + std::max(clone.lineCount, 1L) - 1;
  long shownLast = std::min(last, clone.firstLine + EXCERPT_LINES - 1);
  for (long line = 1; line <= shownLast && std::getline(in, text); line++)
    if (line >= clone.firstLine) excerpt += text + "\n";
  if (shownLast < last) excerpt += "... (" + std::to_string(last - shownLast) + " more lines)\n";
  return excerpt;
}

std::string describedContext(const CloneFinding& clone) {
  if (clone.contextKind.empty()) return "no parse tree";
  return clone.contextKind + " at line " + std::to_string(clone.contextLine);
}

// One field of a copy, marked when it differs from the first copy's.
void writeField(std::ostream& out, const char* label, const std::string& shown, bool differs) {
  out << "<div>" << label << ": <span" << (differs ? " class=\"differs\"" : "") << ">"
      << escapeMarkup(shown.empty() ? "none" : shown) << "</span></div>\n";
}

// The clone lines of copies first to last (at most LISTED_COPIES of them).
void writeCloneLines(std::ostream& out, const ClusterFinding& cluster, size_t first) {
  size_t last = std::min(cluster.clones.size(), LISTED_COPIES);
  if (first >= cluster.clones.size()) return;
  out << "<div class=\"clones\">";
  for (size_t i = first; i < last; i++) out << linkedCloneLine(cluster.clones[i]);
  if (last < cluster.clones.size())
    out << "... and " << cluster.clones.size() - last << " more copies in clusters.txt<br />\n";
  out << "</div>\n";
}

void writeSideBySide(std::ostream& out, const ClusterFinding& cluster) {
  const CloneFinding& first = cluster.clones.front();
  out << "<div class=\"side\">\n";
  size_t shown = std::min(cluster.clones.size(), SIDE_BY_SIDE_COPIES);
  for (size_t i = 0; i < shown; i++) {
    const CloneFinding& clone = cluster.clones[i];
    out << "<div class=\"copy\">\n<div class=\"clones\">" << linkedCloneLine(clone) << "</div>\n";
    writeField(out, "context", describedContext(clone), clone.contextKind != first.contextKind);
    writeField(out, "condition", clone.condition, clone.condition != first.condition);
    writeField(out, "operator", clone.conditionalOperator, clone.conditionalOperator != first.conditionalOperator);
    out << "<pre>" << escapeMarkup(sourceExcerpt(clone)) << "</pre>\n</div>\n";
  }
  out << "</div>\n";
  writeCloneLines(out, cluster, shown);
}

void writeCluster(std::ostream& out, const ClusterFinding& cluster, bool sideBySide) {
  out << "<div class=\"cluster" << (cluster.suspicious ? " suspicious" : "") << "\" id=\"cluster"
      << cluster.id << "\">\n<h3>Cluster " << cluster.id << ": " << cluster.clones.size() << " copies"
      << (cluster.suspicious ? ", suspicious" : "") << "</h3>\n";
  if (!cluster.rankLine.empty()) out << "<div class=\"rank\">" << escapeMarkup(cluster.rankLine) << "</div>\n";
  if (sideBySide)
    writeSideBySide(out, cluster);
  else
    writeCloneLines(out, cluster, 0);
  out << "</div>\n";
}

void writeSummary(std::ostream& out, const ScanFindings& findings, size_t suspicious) {
  out << "<table class=\"summary\">\n<tr><td>files</td><td>" << findings.files << "</td></tr>\n"
      << "<tr><td>fragments</td><td>" << findings.fragments << "</td></tr>\n"
      << "<tr><td>clusters</td><td>" << findings.clusters.size() << "</td></tr>\n"
      << "<tr><td>suspicious clusters</td><td>" << suspicious << "</td></tr>\n</table>\n";
  if (findings.failures.empty()) return;
  out << "<h2>Files that could not be read</h2>\n<ul>\n";
  for (const FileFailure& failure : findings.failures)
    out << "<li>" << escapeMarkup(failureText(failure)) << "</li>\n";
  out << "</ul>\n";
}

size_t clusterSize(const ClusterFinding& cluster) {
  size_t nodes = 0;
  for (const CloneFinding& clone : cluster.clones) nodes += clone.nodeCount;
  return nodes;
}

// Writes clusters while the budget of clone lines lasts, the first
// sideBySide of them side by side.
void writeClusters(std::ostream& out, const std::vector<const ClusterFinding*>& clusters, size_t sideBySide,
                   size_t& budget) {
  for (size_t i = 0; i < clusters.size(); i++) {
    size_t lines = std::min(clusters[i]->clones.size(), LISTED_COPIES);
    if (lines > budget) {
      out << "<p>" << clusters.size() - i << " more clusters are in clusters.txt and report.json.</p>\n";
      return;
    }
    budget -= lines;
    writeCluster(out, *clusters[i], i < sideBySide);
  }
}

unsigned long rankScore(const ClusterFinding& cluster) {
  return static_cast<unsigned long>(cluster.filterMask) * cluster.clones.size();
}

void writeIndex(std::ostream& out, const ScanFindings& findings) {
  std::vector<const ClusterFinding*> suspicious, all;
  for (const ClusterFinding& cluster : findings.clusters) {
    all.push_back(&cluster);
    if (cluster.suspicious) suspicious.push_back(&cluster);
  }
  std::stable_sort(all.begin(), all.end(), [](const ClusterFinding* a, const ClusterFinding* b) {
    return clusterSize(*a) > clusterSize(*b);
  });
  // Highest rank score (filter mask times copies, as the rank line says) first.
  std::stable_sort(suspicious.begin(), suspicious.end(), [](const ClusterFinding* a, const ClusterFinding* b) {
    return rankScore(*a) > rankScore(*b);
  });
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>kindred report</title>\n<style>"
      << REPORT_STYLE << "</style></head>\n<body>\n<h1>kindred report</h1>\n";
  writeSummary(out, findings, suspicious.size());
  size_t budget = LISTED_CLONE_LINES;
  out << "<h2 id=\"suspicious\">Suspicious clusters</h2>\n";
  if (suspicious.empty()) out << "<p>None.</p>\n";
  writeClusters(out, suspicious, SIDE_BY_SIDE_CLUSTERS, budget);
  out << "<h2 id=\"all\">All clusters, largest first</h2>\n";
  writeClusters(out, all, 0, budget);
  out << "</body></html>\n";
}

std::map<std::string, std::vector<LineSpan>> spansByFile(const ScanFindings& findings) {
  std::map<std::string, std::vector<LineSpan>> spans;
  for (const ClusterFinding& cluster : findings.clusters)
    for (const CloneFinding& clone : cluster.clones)
      spans[clone.file].push_back({clone.firstLine, clone.firstLine + std::max(clone.lineCount, 1L) - 1});
  return spans;
}

// A source file's rendered copy, with the lines its clones cover.
struct SourcePage {
  std::string file;
  std::vector<LineSpan> spans;
  std::filesystem::path page;
};

std::vector<SourcePage> sourcePages(const std::string& outDir, const ScanFindings& findings) {
  std::vector<SourcePage> pages;
  for (auto& [file, spans] : spansByFile(findings))
    pages.push_back({file, std::move(spans), std::filesystem::path(outDir) / (pagePathFor(file) + ".html")});
  return pages;
}

bool renderPage(const std::string& outDir, const SourcePage& page) {
  std::ifstream source(page.file);
  std::ofstream out(page.page);
  std::string pagePath = std::filesystem::relative(page.page, outDir).generic_string();
  writeSourcePage(out, page.file, source, page.spans, pathToReportFolder(pagePath));
  return static_cast<bool>(out.flush());
}

// Each page reads its own source file and writes its own page, so they are
// rendered on several threads; their folders are made first, one at a time.
bool writeSourcePages(const std::string& outDir, const std::vector<SourcePage>& pages, int threads,
                      std::string& error) {
  std::set<std::filesystem::path> folders;
  for (const SourcePage& page : pages) folders.insert(page.page.parent_path());
  for (const std::filesystem::path& folder : folders) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  std::vector<char> written(pages.size(), false);
  forEachOnThreads(pages.size(), threads, [&](size_t i) { written[i] = renderPage(outDir, pages[i]); });
  for (size_t i = 0; i < pages.size(); i++) {
    if (written[i]) continue;
    error = pages[i].page.string();
    return false;
  }
  return true;
}

bool writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

bool writeHtmlReport(const std::string& outDir, const ScanFindings& findings, int threads, std::string& error) {
  std::string index = outDir + "/report.html", stylesheet = outDir + "/" + SOURCE_STYLESHEET;
  if (!writeTextFile(stylesheet, sourceStylesheet())) {
    error = stylesheet;
    return false;
  }
  std::vector<SourcePage> pages = sourcePages(outDir, findings);
  bool indexWritten = false, pagesWritten = false;
  // The index, a long page of its own, is written beside the source pages.
  forEachOnThreads(2, 2, [&](size_t task) {
    if (task == 1) {
      pagesWritten = writeSourcePages(outDir, pages, std::max(threads - 1, 1), error);
      return;
    }
    std::ofstream out(index);
    writeIndex(out, findings);
    indexWritten = static_cast<bool>(out.flush());
  });
  if (!indexWritten) error = index;
  return indexWritten && pagesWritten;
}
