// report.md: what a pull request comment or a CI job's summary page shows of
// a scan, in GitHub's and GitLab's Markdown.
#include <algorithm>
#include <string_view>

#include "bugfilter/scanbase.h"
#include "parsetree/printable.h"
#include "scan/machinereports.h"
#include "scan/summarytext.h"

namespace {

// How many classes of each kind the summary lists; report.html has them all.
constexpr size_t SUSPICIOUS_LISTED = 20;
constexpr size_t LARGEST_LISTED = 10;
constexpr size_t COPIES_LISTED = 5;

// Text from the source or from file names, shown as it is: the characters
// Markdown would read as markup are escaped, line breaks become blanks.
std::string markdownText(const std::string& text) {
  std::string escaped;
  for (char c : printable(text)) {
    if (c == '\n' || c == '\r') c = ' ';
    if (std::string_view("\\`*_[]<>|#!~").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A class's sentence quotes code between backticks, which Markdown shows as
// code: outside them, the text is escaped; a code span ends at a line break.
std::string markdownSentence(const std::string& sentence) {
  std::string text, part;
  bool inCode = false;
  for (char c : printable(sentence)) {
    if (c == '\n' || c == '\r') c = ' ';
    if (c != '`') {
      part += c;
      continue;
    }
    text += inCode ? "`" + part + "`" : markdownText(part);
    part.clear();
    inCode = !inCode;
  }
  return text + (inCode ? markdownText("`" + part) : markdownText(part));
}

class MarkdownWriter {
 public:
  MarkdownWriter(std::ostream& out, const ScanFindings& findings, const std::string& linkBase)
      : out(out), findings(findings), linkBase(linkBase), paths(findings.sourceRoot) {}
  void write();

 private:
  std::string place(const CloneFinding& copy);
  void writeSuspicious();
  void writeLargest();
  std::ostream& out;
  const ScanFindings& findings;
  std::string linkBase;
  RootRelativePaths paths;
};

// "shop/cart.php:12", a link to the line where the source can be browsed.
std::string MarkdownWriter::place(const CloneFinding& copy) {
  const std::string& path = paths.of(copy.file);
  std::string text = markdownText(path + ":" + std::to_string(copy.firstLine));
  if (linkBase.empty()) return text;
  return "[" + text + "](" + linkBase + "/" + encodeForLink(path) + "#L" + std::to_string(copy.firstLine) + ")";
}

void MarkdownWriter::write() {
  std::vector<size_t> suspicious = suspiciousInReadingOrder(findings);
  out << "## kindred: " << grouped(suspicious.size())
      << (suspicious.size() == 1 ? " suspicious class" : " suspicious classes") << "\n\n";
  out << markdownText(totalsLine(findings, -1, false)) << "\n";
  for (const FilterNotice& filter : findings.filters) out << "\n> " << markdownText(filter.text) << "\n";
  if (!findings.failures.empty())
    out << "\n" << grouped(findings.failures.size())
        << (findings.failures.size() == 1 ? " file was" : " files were") << " not scanned (report.json lists them).\n";
  writeSuspicious();
  writeLargest();
}

void MarkdownWriter::writeSuspicious() {
  std::vector<size_t> order = suspiciousInReadingOrder(findings);
  if (order.empty()) return;
  out << "\n### Suspicious classes, likeliest first\n\n";
  for (size_t place = 0; place < std::min(order.size(), SUSPICIOUS_LISTED); place++) {
    const ClusterFinding& cluster = findings.clusters[order[place]];
    out << place + 1 << ". **Class " << grouped(uint64_t(cluster.id)) << "** (" << grouped(cluster.clones.size())
        << " copies): "
        << (cluster.explanation.empty() ? "its copies disagree in the construct or condition around them."
                                        : markdownSentence(cluster.explanation))
        << "<br>Copies:";
    for (size_t i = 0; i < std::min(cluster.clones.size(), COPIES_LISTED); i++)
      out << (i == 0 ? " " : ", ") << this->place(cluster.clones[i]);
    if (cluster.clones.size() > COPIES_LISTED)
      out << " and " << grouped(cluster.clones.size() - COPIES_LISTED) << " more";
    out << "\n";
  }
  if (order.size() > SUSPICIOUS_LISTED)
    out << "\n… and " << grouped(order.size() - SUSPICIOUS_LISTED) << " more in report.html.\n";
}

// The classes come largest first.
void MarkdownWriter::writeLargest() {
  if (findings.clusters.empty()) return;
  out << "\n### Largest classes\n\n| Class | Lines | Copies | First copy |\n| ---: | ---: | ---: | --- |\n";
  for (size_t c = 0; c < std::min(findings.clusters.size(), LARGEST_LISTED); c++) {
    const ClusterFinding& cluster = findings.clusters[c];
    if (cluster.clones.empty()) continue;
    out << "| " << grouped(uint64_t(cluster.id)) << (cluster.suspicious ? " (suspicious)" : "")
        << (cluster.acceptance.accepted() ? " (accepted)" : "") << " | "
        << grouped(uint64_t(std::max(cluster.clones[0].lineCount, 0L))) << " | " << grouped(cluster.clones.size())
        << " | " << place(cluster.clones[0]) << " |\n";
  }
  if (findings.clusters.size() > LARGEST_LISTED)
    out << "\n… and " << grouped(findings.clusters.size() - LARGEST_LISTED) << " more classes in report.html.\n";
}

}  // namespace

void writeMarkdownReport(std::ostream& out, const ScanFindings& findings, const std::string& linkBase) {
  MarkdownWriter(out, findings, linkBase).write();
}
