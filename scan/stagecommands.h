// `kindred stage NAME INPUT... --out PATH -- SCAN-OPTIONS`: one stage of a
// scan on a part of its input, its records read from and written to files.
// A cluster's workers run these; the scan's options (after `--`, as
// `kindred scan` takes them) are the same for every stage of one run.
//
//   files                   the files to scan               -> FLST (and OUT.failures, OUT.roots)
//   units SHARD.flst        a shard's fragments and tokens  -> UNIT
//   classes UNIT...         candidates, pairs, classes      -> OUT.classes (CLAS), OUT.judge.N (JUDG)
//   verdicts SHARD.judge    the bug filter on a shard       -> VERD
//   report OUT.classes VERD...  the reports, into the output folder
#pragma once

#include <string>
#include <vector>

#include "scan/findings.h"
#include "scan/scanoptions.h"

struct StageRequest {
  std::string name;
  std::vector<std::string> inputs;
  std::string out;
  size_t shards = 1;       ///< classes: the judge shards to cut
  std::string notScanned;  ///< units: list the files as not scanned, for this reason, without reading them
  double seconds = 0;      ///< report: the run's time so far
  RunInfo run;             ///< report: how the run went
  std::string walkFailures;  ///< report: the files stage's OUT.failures, listed as the local scan lists them
};

/// Reads the stage's own arguments (those before `--`); false with the reason.
bool readStageRequest(const std::vector<std::string>& args, StageRequest& request, std::string& error);

/// Runs the stage; its exit status (SCAN_IO_ERROR when a record cannot be
/// read or written, the scan's status for the report).
int runStage(const StageRequest& request, const ScanOptions& options);
