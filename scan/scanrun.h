// kindred scan: a project's files to vectors, vectors to clone clusters,
// clusters to the bug filter's verdicts, and the reports.
#pragma once

#include "scan/scanoptions.h"

/// Runs the whole scan and writes the reports; the exit status.
int runScan(const ScanOptions& options);

/// --accept: appends the fingerprints of the classes options.accept names
/// in the output folder's report.json to the roots' .kindred-accepted,
/// saying so on standard output; the exit status.
int acceptClasses(const ScanOptions& options);
