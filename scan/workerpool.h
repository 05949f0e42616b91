// Running one job per file in worker processes.
//
// Processes, not threads: a worker captures the standard error of the vector
// generator for itself alone, and a crash on one file costs only that file.
// Each worker is forked once and handed file after file over a pipe, so the
// per-file cost is a pipe round trip, not a fork.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct JobOutcome {
  bool ok = true;
  std::string message;  ///< why the job failed; one line
};

using FileJob = std::function<JobOutcome(const std::string& file)>;
using JobDone = std::function<void(size_t index, const JobOutcome& outcome)>;

/// Runs job on every file in up to `workers` processes and calls done in this
/// process as each file ends, in the order they end. A worker that dies on a
/// file (a crash, a signal) fails that file with a message and is replaced, so
/// one bad file never stops the others. Returns false when no worker could be
/// started.
bool runInWorkerProcesses(const std::vector<std::string>& files, int workers, const FileJob& job,
                          const JobDone& done);
