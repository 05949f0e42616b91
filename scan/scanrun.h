// kindred scan: a project's files to vectors, vectors to clone clusters,
// clusters to the bug filter's verdicts, and the reports.
#pragma once

#include <string>
#include <vector>

#include "grouping/grouping.h"
#include "scan/pipeline.h"
#include "scan/sourcefiles.h"
#include "scan/units.h"

// Exit statuses of kindred scan.
constexpr int SCAN_OK = 0;
constexpr int SCAN_USAGE = 1;
constexpr int SCAN_IO_ERROR = 2;   ///< a file or folder it needed could not be read or written
constexpr int SCAN_FOUND_BUGS = 3; ///< with --fail-on-bugs: a suspicious class was found
constexpr int SCAN_OVER_THRESHOLD = 4;  ///< with --threshold: more of the lines are duplicated than allowed

/// The grouping a scan starts from: wider than kindred-group's own, since
/// every candidate is verified token by token, and with hashing tuned to
/// find 90% of the neighbours at the band's distance (nearer ones surely):
/// on the injected-clone benchmark that loses one type 3 copy in 150 and
/// saves a fifth of the search.
inline GroupingOptions candidateGrouping() {
  GroupingOptions grouping;
  grouping.distance = 4.0;
  grouping.recall = 0.9;
  return grouping;
}

struct ScanOptions {
  std::vector<std::string> roots;
  SourceSelection selection;
  std::string outDir = "kindred-out";
  int jobs = 0;  ///< worker processes; 0: one per core
  GroupingOptions grouping = candidateGrouping();
  UnitOptions units;
  size_t maxNeighbours = 20;  ///< nearest vector neighbours of a fragment verified
  double similarity = 0.8;    ///< token similarity a candidate needs to be a clone
  double threshold = -1;      ///< the duplicated share (percent) above which the scan fails; < 0: none
  bool writeVectors = false;  ///< also write each file's ".vec" file, as kindred-vec does
  bool failOnBugs = false;
  std::string baseline;      ///< an earlier report.json: report only the classes not in it
  std::string changedSince;  ///< a git revision: report only classes with a copy in a file changed since
  bool verbose = false;  ///< report each stage's time on standard error
};

/// Runs the whole scan and writes the reports; the exit status.
int runScan(const ScanOptions& options);
