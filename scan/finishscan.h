// The steps around a scan's stages that every driver shares, the scan on
// one machine (scanrun) and a cluster's stage commands (stagecommands):
// the filters and the accepted classes read before, and after the verdicts
// the findings settled, the reports written and the summary and the exit
// status told.
#pragma once

#include <string>
#include <vector>

#include "cloneline/cloneline.h"
#include "scan/acceptance.h"
#include "scan/classfilter.h"
#include "scan/findings.h"
#include "scan/scanoptions.h"

/// One line on standard error, "kindred: MESSAGE", its characters made printable.
void complain(const std::string& message);

/// The threads -j asks for: `requested`, or when 0 one per core.
int workerCount(int requested);

/// What the output folder must never be nor hold: the roots, the baseline
/// and the files the settings came from.
std::vector<std::string> pathsTheScanReads(const ScanOptions& options);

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
