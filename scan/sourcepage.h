// Rendered copies of source files for the HTML report.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

struct LineSpan {
  long first;
  long last;
};

/// Where the rendered copy of a source file goes, relative to the report
/// folder: the file's own path with its root and any "." or ".." parts taken
/// out, so that no name from outside can place a page outside the folder.
std::string pagePathFor(const std::string& sourceFile);

/// Writes the source as a page of numbered lines, line N with the anchor
/// "line<N>", the lines of the given spans highlighted.
void writeSourcePage(std::ostream& out, const std::string& title, std::istream& source,
                     const std::vector<LineSpan>& highlighted);
