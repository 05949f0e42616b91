// kindred scan: a project's files to vectors, vectors to clone clusters,
// clusters to the bug filter's verdicts, and the reports.
#pragma once

#include <string>
#include <vector>

#include "cloneline/cloneline.h"
#include "grouping/grouping.h"
#include "scan/acceptance.h"
#include "scan/classfilter.h"
#include "scan/codekind.h"
#include "scan/findings.h"
#include "scan/machinereports.h"
#include "scan/pipeline.h"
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

/// What the output folder must never be nor hold: the roots, the baseline
/// and the files the settings came from.
std::vector<std::string> pathsTheScanReads(const ScanOptions& options);

/// Runs the whole scan and writes the reports; the exit status.
int runScan(const ScanOptions& options);

/// The deepest folder that holds every root.
std::string folderHoldingAll(const std::vector<std::string>& roots);

/// What the SARIF paths are relative to: the top of the git work tree that
/// holds every root, so that they name the repository's files whichever
/// folder was scanned; outside one, the deepest folder holding them all.
std::string reportRootOf(const std::vector<std::string>& roots);

/// Reads what --baseline and --changed-since name into filter; the exit
/// status to stop with (error saying why) unless SCAN_OK.
int readClassFilter(const ScanOptions& options, ClassFilter& filter, std::string& error);

/// Reads the .kindred-accepted of the roots (acceptance.h), if there is
/// one, and lists it among the files the scan reads; SCAN_OK, else the
/// status to stop with and why in error.
int readAcceptedFingerprints(ScanOptions& options, AcceptedFingerprints& accepted, std::string& error);

/// --accept: appends the fingerprints of the classes options.accept names
/// in the output folder's report.json to the roots' .kindred-accepted,
/// saying so on standard output; the exit status.
int acceptClasses(const ScanOptions& options);

/// The judged findings as the reports show them: the scan's own verdicts
/// settled (disagreement.h), then with a baseline or a revision only the
/// classes they let through (ids follow the classes kept, each file's
/// duplicated lines are those of the classes kept, the others leave
/// classLines too, and findings.filters says what each left out), with
/// --only the classes of its kinds alone (so kept alike), the
/// classes `accepted` lists marked accepted, the duplicated lines those of
/// the classes not accepted, and the suspicious classes not accepted in
/// reading order.
void settleFindings(const ScanOptions& options, const ClassFilter& filter, const AcceptedFingerprints& accepted,
                    std::vector<std::vector<CloneLine>>& classLines, ScanFindings& findings);

/// Writes clusters.txt, bugs.txt and the reports into options.outDir, the
/// reports on `threads` threads (0: as many as -j asks); false with error
/// ("cannot write PATH: reason", the first file that failed) when one of
/// them cannot be written.
bool writeScanOutput(const ScanOptions& options, const ScanFindings& findings,
                     const std::vector<std::vector<CloneLine>>& classLines, std::string& error,
                     int threads = 0);

/// `message` with the fresh folder a report is written into named as
/// `target`, the folder it is to replace: where the user will look.
std::string inTargetFolder(std::string message, const std::string& fresh, const std::string& target);

/// The files not scanned, the largest classes, the first suspicious ones,
/// the filters, the totals and where the report is, on standard output;
/// false with the reason when standard output does not take them.
bool printSummary(const ScanOptions& options, const ScanFindings& findings, std::string& reason);

/// How a finished scan ends: the status the findings call for (a file not
/// read, --fail-on-bugs, --threshold, --fail-on-empty), and why in one line
/// (empty for SCAN_OK).
struct ScanExit {
  int status = SCAN_OK;
  std::string reason;
};
ScanExit exitOf(const ScanOptions& options, const ScanFindings& findings);

/// The summary (unless --quiet), then the exit's reason on standard error;
/// the exit status, SCAN_IO_ERROR when standard output cannot be written.
int finishScan(const ScanOptions& options, const ScanFindings& findings);

/// This machine's name, for the report's run; empty when it cannot be told.
std::string hostName();
