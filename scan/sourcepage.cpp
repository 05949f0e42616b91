#include "scan/sourcepage.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "bugfilter/scanbase.h"

bool readSourceLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* source = in.rdbuf();
  for (int c; (c = source->sbumpc()) != std::char_traits<char>::eof();) {
    if (c == '\n') return true;
    if (c == '\r') {
      if (source->sgetc() == '\n') source->sbumpc();
      return true;
    }
    line += static_cast<char>(c);
  }
  if (line.empty()) in.setstate(std::ios::eofbit);
  return !line.empty();
}

std::string pagePathFor(const std::string& sourceFile) {
  std::filesystem::path safe;
  for (const auto& part : std::filesystem::path(sourceFile).relative_path()) {
    std::string name = part.string();
    if (name.empty() || name == ".") continue;
    safe /= name == ".." ? "__" : name;
  }
  return safe.generic_string();
}

std::string pathToReportFolder(const std::string& pagePath) {
  std::string back;
  for (char c : pagePath)
    if (c == '/') back += "../";
  return back;
}

// Each line is a block, so that a highlight spans the width of the page and
// an empty line keeps its height; its number sits in the padding, where the
// tab stops of the text do not count it.
const char CODE_STYLE[] =
    "pre.code{counter-reset:line;tab-size:4;line-height:1.35}"
    "pre.code span{display:block;position:relative;padding-left:7ch}"
    "pre.code span::before{counter-increment:line;content:counter(line);position:absolute;left:0;width:5ch;"
    "text-align:right;color:#888;user-select:none}"
    "pre.code mark{display:block;background:#fff3b0;color:inherit}"
    "pre.code span:target{outline:2px solid #e08000}";

const char SOURCE_STYLESHEET[] = "source.css";

std::string sourceStylesheet() {
  const char* pageStyle =
      "body{font-family:sans-serif;margin:1em}h1{font-size:1.3em;overflow-wrap:anywhere}"
      "pre.code{width:max-content;min-width:100%}a.suspicious{color:#b00000}";
  return std::string(pageStyle) + CODE_STYLE + "\n";
}

namespace {

// The spans as sorted runs that do not overlap, so that the page marks its
// lines in one pass: a large file lies in thousands of clones' spans.
std::vector<LineSpan> disjointRuns(std::vector<LineSpan> spans) {
  std::erase_if(spans, [](const LineSpan& span) { return span.first > span.last; });
  std::sort(spans.begin(), spans.end(), [](const LineSpan& a, const LineSpan& b) { return a.first < b.first; });
  std::vector<LineSpan> runs;
  for (const LineSpan& span : spans) {
    if (!runs.empty() && span.first <= runs.back().last + 1)
      runs.back().last = std::max(runs.back().last, span.last);
    else
      runs.push_back(span);
  }
  return runs;
}

// Up to this many copies, the list of them is open when the page opens.
constexpr size_t OPEN_COPY_LIST = 12;

// The copies in the file, each linked to its lines and to its class.
void writeCopyList(std::ostream& out, std::vector<LineSpan> spans, const std::string& toReportFolder) {
  std::erase_if(spans, [](const LineSpan& span) { return span.classId <= 0; });
  if (spans.empty()) return;
  std::sort(spans.begin(), spans.end(), [](const LineSpan& a, const LineSpan& b) {
    return std::tie(a.first, a.last, a.classId) < std::tie(b.first, b.last, b.classId);
  });
  out << "<details class=\"copies\"" << (spans.size() <= OPEN_COPY_LIST ? " open" : "") << "><summary>"
      << spans.size() << (spans.size() == 1 ? " copy" : " copies") << " in this file</summary>\n<ul>\n";
  for (const LineSpan& span : spans)
    out << "<li><a href=\"#line" << span.first << "\">lines " << span.first << "–" << span.last << "</a>: <a"
        << (span.suspicious ? " class=\"suspicious\"" : "") << " href=\"" << toReportFolder << "report.html#cluster"
        << span.classId << "\">class " << span.classId << "</a>" << (span.suspicious ? ", suspicious" : "")
        << "</li>\n";
  out << "</ul>\n</details>\n";
}

}  // namespace

void writeSourcePage(std::ostream& out, const std::string& title, std::istream& source,
                     const std::vector<LineSpan>& highlighted, const std::string& toReportFolder) {
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << escapeMarkup(title)
      << "</title>\n<link rel=\"stylesheet\" href=\"" << toReportFolder << SOURCE_STYLESHEET
      << "\"></head>\n<body>\n<p><a href=\"" << toReportFolder << "report.html\">kindred report</a></p>\n<h1>"
      << escapeMarkup(title) << "</h1>\n";
  writeCopyList(out, highlighted, toReportFolder);
  out << "<pre class=\"code\">";
  std::vector<LineSpan> runs = disjointRuns(highlighted);
  size_t run = 0;
  bool inRun = false;
  std::string text;
  for (long line = 1; readSourceLine(source, text); line++) {
    while (run < runs.size() && runs[run].last < line) run++;
    bool marked = run < runs.size() && runs[run].first <= line;
    if (marked != inRun) out << (marked ? "<mark>" : "</mark>");
    inRun = marked;
    out << "<span id=\"line" << line << "\">" << escapeMarkup(text) << "\n</span>";
  }
  out << (inRun ? "</mark>" : "") << "</pre>\n</body></html>\n";
}
