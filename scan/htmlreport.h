// report.html and the rendered copies of the source files it links to.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "scan/findings.h"

/// Writes outDir/report.html, the stylesheet of the source pages and, for
/// every file a cluster touches, outDir/<its page path>.html with the clones'
/// lines highlighted. The links are relative, so the folder can be moved or
/// served as it is. False, with "PATH: reason" in error, when a file cannot be
/// written. The pages are rendered on up to `threads` threads.
bool writeHtmlReport(const std::string& outDir, const ScanFindings& findings, int threads, std::string& error);

// The pieces of report.html that hold its rules, declared for their tests.

/// A copy's lines as the report shows them: tabs expanded to stops of 4
/// columns, a carriage return before the line break dropped, blank lines
/// emptied and the indentation all other lines share taken off.
std::vector<std::string> trimmedCode(std::vector<std::string> lines);

/// One bar of the folder chart: the files under a folder, or only those
/// directly in it when its subfolders have bars of their own.
struct FolderBar {
  std::string folder;  ///< spelt as the file names spell it; "" is the current folder
  bool topLevelOnly = false;
  uint64_t lines = 0;
  uint64_t duplicated = 0;
};

struct FolderChart {
  std::string root;  ///< the folder that holds every file
  std::vector<FolderBar> bars;
};

/// The bars of the chart, most duplicated lines first: from the folder that
/// holds every file, the bar with most lines is split into its subfolders
/// (and its own files) as long as at most maxBars result.
FolderChart folderChart(const std::vector<FileLines>& files, size_t maxBars);

/// Whether bar counts file.
bool barHolds(const FolderBar& bar, const std::string& file);

/// The chart as an inline SVG of labelled bars, bar i a link to "#folder<i+1>".
void writeFolderChart(std::ostream& out, const FolderChart& chart);

/// A line of code cut into tokens: names (letters, digits, `_`, `$` and
/// bytes of UTF-8), runs of operator characters, runs of blanks, and single
/// other characters.
std::vector<std::string> codeTokens(const std::string& line);

/// For the tokens of two texts (blanks included), which are not in a
/// longest common subsequence of their other tokens, any variable matching
/// any other: the token diff of two copies. Nothing is marked when the texts
/// are too long to compare.
std::pair<std::vector<bool>, std::vector<bool>> differingTokens(const std::vector<std::string>& a,
                                                                const std::vector<std::string>& b);
