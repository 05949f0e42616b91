// Rendered copies of source files for the HTML report.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

/// A copy's lines on its file's page, and the class it belongs to.
struct LineSpan {
  long first;
  long last;
  long classId = 0;  ///< 0: no class to link to
  bool suspicious = false;
};

/// Reads one line of source into line, without its end: "\n", "\r\n" or a
/// lone "\r", as PHP counts lines. False at the end of the input.
bool readSourceLine(std::istream& in, std::string& line);

/// Where the rendered copy of a source file goes, relative to the report
/// folder: the file's own path with its root and any "." or ".." parts taken
/// out, so that no name from outside can place a page outside the folder.
std::string pagePathFor(const std::string& sourceFile);

/// The way back from a page at pagePath to the report folder: "../" per folder.
std::string pathToReportFolder(const std::string& pagePath);

/// The rules for numbered code, shared by the source pages and report.html:
/// a <pre class="code"> holds one <span> per line, ending in its line break,
/// numbered by the "line" counter, and <mark> around highlighted runs.
extern const char CODE_STYLE[];

/// The stylesheet the source pages link, a file of its own in the report
/// folder, so that hundreds of pages do not each carry a copy.
extern const char SOURCE_STYLESHEET[];
std::string sourceStylesheet();

/// Writes the source as one <pre> of numbered lines, line N the span with the
/// anchor "line<N>", the lines of the given spans in <mark> runs, after a
/// list of the spans that have a class: each its lines' link and its class's
/// in report.html ("#cluster<id>"). The page finds its stylesheet and the
/// report through toReportFolder.
void writeSourcePage(std::ostream& out, const std::string& title, std::istream& source,
                     const std::vector<LineSpan>& highlighted, const std::string& toReportFolder);
