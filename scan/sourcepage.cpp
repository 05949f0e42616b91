#include "scan/sourcepage.h"

#include <algorithm>
#include <filesystem>

#include "bugfilter/scanbase.h"

std::string pagePathFor(const std::string& sourceFile) {
  std::filesystem::path safe;
  for (const auto& part : std::filesystem::path(sourceFile).relative_path()) {
    std::string name = part.string();
    if (name.empty() || name == ".") continue;
    safe /= name == ".." ? "__" : name;
  }
  return safe.generic_string();
}

namespace {

// The spans as sorted runs that do not overlap, so that the page marks its
// lines in one pass: a large file lies in thousands of clones' spans.
std::vector<LineSpan> disjointRuns(std::vector<LineSpan> spans) {
  std::erase_if(spans, [](const LineSpan& span) { return span.first > span.last; });
  std::sort(spans.begin(), spans.end(), [](const LineSpan& a, const LineSpan& b) { return a.first < b.first; });
  std::vector<LineSpan> runs;
  for (const LineSpan& span : spans) {
    if (!runs.empty() && span.first <= runs.back().last)
      runs.back().last = std::max(runs.back().last, span.last);
    else
      runs.push_back(span);
  }
  return runs;
}

const char* PAGE_STYLE =
    "body{font-family:sans-serif;margin:1em}"
    "pre{font-family:monospace;margin:0}"
    "table{border-collapse:collapse}"
    "td.n{color:#888;text-align:right;padding-right:1em;user-select:none}"
    "tr.hl td{background:#fff3b0}"
    "tr:target td{outline:2px solid #e08000}";

}  // namespace

void writeSourcePage(std::ostream& out, const std::string& title, std::istream& source,
                     const std::vector<LineSpan>& highlighted) {
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << escapeMarkup(title)
      << "</title>\n<style>" << PAGE_STYLE << "</style></head>\n<body>\n<h1>" << escapeMarkup(title)
      << "</h1>\n<table>\n";
  std::vector<LineSpan> runs = disjointRuns(highlighted);
  size_t run = 0;
  std::string text;
  for (long line = 1; std::getline(source, text); line++) {
    while (run < runs.size() && runs[run].last < line) run++;
    bool marked = run < runs.size() && runs[run].first <= line;
    out << "<tr id=\"line" << line << "\"" << (marked ? " class=\"hl\"" : "")
        << "><td class=\"n\">" << line << "</td><td><pre>" << escapeMarkup(text) << "</pre></td></tr>\n";
  }
  out << "</table>\n</body></html>\n";
}
