#include "scan/sourcepage.h"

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

bool inSpans(long line, const std::vector<LineSpan>& spans) {
  for (const LineSpan& span : spans)
    if (line >= span.first && line <= span.last) return true;
  return false;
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
  std::string text;
  for (long line = 1; std::getline(source, text); line++) {
    out << "<tr id=\"line" << line << "\"" << (inSpans(line, highlighted) ? " class=\"hl\"" : "")
        << "><td class=\"n\">" << line << "</td><td><pre>" << escapeMarkup(text) << "</pre></td></tr>\n";
  }
  out << "</table>\n</body></html>\n";
}
