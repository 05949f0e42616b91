// What a scan is asked to do, as `kindred scan` reads it from its command
// line and settings, and the statuses it ends with: the same for the scan
// on one machine and for each stage a cluster's worker runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grouping/grouping.h"
#include "scan/codekind.h"
#include "scan/machinereports.h"
#include "scan/sourcefiles.h"
#include "scan/units.h"

// Exit statuses of kindred scan.
constexpr int SCAN_OK = 0;
constexpr int SCAN_USAGE = 1;
constexpr int SCAN_IO_ERROR = 2;   ///< a file or folder it needed could not be read or written
constexpr int SCAN_NO_MEMORY = 2;  ///< memory ran out, or the scan would hold more than --max-memory
constexpr int SCAN_FOUND_BUGS = 3; ///< with --fail-on-bugs: a suspicious class was found
constexpr int SCAN_OVER_THRESHOLD = 4;  ///< with --threshold: more of the lines are duplicated than allowed
constexpr int SCAN_NOTHING_SCANNED = 5;  ///< with --fail-on-empty: no source file was found
constexpr int SCAN_TOO_MANY_NEW = 6;  ///< with --fail-on-new N: more than N classes the baseline lacks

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
  bool failOnEmpty = false;  ///< fail when no source file is found (a path or a pattern that went wrong)
  std::string baseline;      ///< an earlier report.json: report only the classes not in it
  std::string baselineRef;   ///< a git revision, whose tree scanned alike is the baseline
  long failOnNew = -1;       ///< with a baseline: fail when more classes than this are new; < 0: never
  std::string changedSince;  ///< a git revision: report only classes with a copy in a file changed since
  /// --only: the kinds of class reported (scan/codekind.h), the union of
  /// every --only given; 0: every kind.
  CodeKindSet only = 0;
  SarifScope sarif = SarifScope::SUSPICIOUS;  ///< which classes report.sarif makes results of
  bool verbose = false;  ///< report each stage's time on standard error
  bool quiet = false;    ///< no summary and no progress: only the errors and the exit's reason
  uint64_t maxMemory = 0;  ///< bytes of memory the scan may hold (--max-memory); 0: no limit
  std::vector<std::string> settingFiles;  ///< the config file and the --files-from lists read
  std::vector<long> accept;  ///< --accept: the classes of the last report.json to accept, instead of a scan
  std::string acceptReason;  ///< --accept-reason: the reason --accept writes beside them
};
