#include "scan/scanrun.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <chrono>
#include <cmath>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <functional>
#include <thread>

#include "grouping/cloneout.h"
#include "parsetree/outputfile.h"
#include "parsetree/printable.h"
#include "phpparse/frontend.h"
#include "scan/classfilter.h"
#include "scan/classfindings.h"
#include "scan/finishscan.h"
#include "scan/fingerprints.h"
#include "scan/disagreement.h"
#include "scan/memorybudget.h"
#include "scan/outputfolder.h"
#include "scan/progress.h"
#include "scan/revisiontree.h"
#include "scan/sourcepage.h"
#include "scan/stages.h"
#include "scan/summarytext.h"
#include "scan/tokenmatch.h"
#include "scan/vectorstage.h"
#include "scan/verdicts.h"

namespace fs = std::filesystem;

namespace {

double cpuSeconds(const rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each live thread's time on a CPU so far, in nanoseconds, by thread id
// (Linux's schedstat; empty where there is none).
std::map<std::string, uint64_t> threadCpuTimes() {
  std::map<std::string, uint64_t> times;
  std::error_code unreadable;
  for (const auto& task : fs::directory_iterator("/proc/self/task", unreadable)) {
    std::ifstream stat(task.path() / "schedstat");
    uint64_t nanoseconds = 0;
    if (stat >> nanoseconds) times[task.path().filename().string()] = nanoseconds;
  }
  return times;
}

// With --verbose, how long each stage took, on standard error, with its
// CPU time on all threads and that of its busiest thread: their ratio is
// the cores the stage keeps busy on a machine of its own, whatever else
// the machine runs.
class StageClock {
 public:
  explicit StageClock(bool verbose) : verbose(verbose) {
    if (verbose) lastThreads = threadCpuTimes();
  }
  void lap(const char* stage) {
    auto now = std::chrono::steady_clock::now();
    if (verbose) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::map<std::string, uint64_t> threads = threadCpuTimes();
      uint64_t busiest = 0;
      for (const auto& [thread, nanoseconds] : threads) {
        auto before = lastThreads.find(thread);
        busiest = std::max(busiest, nanoseconds - (before == lastThreads.end() ? 0 : before->second));
      }
      double cpu = cpuSeconds(usage) - lastCpu;
      fprintf(stderr, "kindred: %s: %.2fs, %.2fs of CPU, %.2fs on its busiest thread, peak memory so far %ld MB\n",
              stage, std::chrono::duration<double>(now - last).count(), cpu, double(busiest) / 1e9,
              usage.ru_maxrss / 1024);
      lastCpu = cpuSeconds(usage);
      lastThreads = std::move(threads);
    }
    last = now;
  }
  double total() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }

 private:
  bool verbose;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last = start;
  double lastCpu = 0;
  std::map<std::string, uint64_t> lastThreads;
};

std::string vectorFileOf(const ScanOptions& options, const std::string& source) {
  return options.outDir + "/vectors/" + pagePathFor(source) + ".vec";
}


// With --vectors: a ".vec" file per source file, as kindred-vec writes it,
// on the pool; false with the first that cannot be written in error.
bool writeVectorFiles(const ScanOptions& options, const std::vector<std::string>& files, WorkPool& pool,
                      ScanProgress& progress, ScanFindings& findings, std::string& error) {
  std::vector<std::string> failures(files.size());
  std::vector<SizedFile> order = largestFirst(files);
  progress.startStage("writing vectors", files.size(), "files", double(totalSize(order)));
  pool.forEach(order.size(), [&](size_t position) {
    size_t index = order[position].index;
    std::string target = vectorFileOf(options, files[index]);
    std::error_code ignored;
    fs::create_directories(fs::path(target).parent_path(), ignored);
    failures[index] = writeVectorsOfFile(files[index], target);
    progress.advance(1, double(order[position].size));
  });
  for (size_t i = 0; i < files.size(); i++) {
    if (failures[i].empty()) continue;
    if (failures[i].rfind(vectorFileOf(options, files[i]), 0) != 0)
      findings.failures.push_back({files[i], failures[i], isReadError(failures[i])});
    else if (error.empty())
      error = failures[i];
  }
  return error.empty();
}


// An allocation that fails, on any thread, ends the scan with one line
// rather than an abort.
[[noreturn]] void outOfMemory() {
  static const char message[] = "kindred: out of memory\n";
  ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  _exit(SCAN_NO_MEMORY);
}

// Past --max-memory the scan stops where it is, whichever stage runs, as
// after a failed allocation.
[[noreturn]] void stopForMemory(const MemoryBudget& budget) {
  complain(budget.stopMessage());
  fflush(stderr);
  _exit(SCAN_NO_MEMORY);
}

}  // namespace

int acceptClasses(const ScanOptions& options) {
  std::string report = options.outDir + "/report.json", error;
  std::vector<ReportedClass> classes;
  AcceptedFingerprints listed;
  std::string path = acceptedFilePath(options.roots);
  std::vector<std::string> lines;
  if (!readReportedClasses(report, classes, error) || !readAcceptedFile(path, listed, error))
    return complain("--accept: " + error), SCAN_IO_ERROR;
  if (!acceptedLines(classes, options.accept, options.acceptReason, listed, lines, error))
    return complain("--accept: " + error), SCAN_USAGE;
  if (!appendLines(path, lines, error)) return complain("--accept: " + error), SCAN_IO_ERROR;
  size_t already = options.accept.size() - lines.size();
  std::string text = grouped(lines.size()) + (lines.size() == 1 ? " class" : " classes") + " accepted in " + path;
  if (already > 0) text += " (" + grouped(already) + " listed already)";
  if (!writeAndFlush(stdout, text + "\n", error)) return complain("cannot write standard output: " + error), SCAN_IO_ERROR;
  return SCAN_OK;
}

namespace {

// The stages from the files to the judged classes, with their clone lines.
bool judgedClasses(const ScanOptions& options, const std::vector<std::string>& files, const MemoryBudget& budget,
                   ScanThreads& threads, ClusterJudge& judge, ScanFindings& findings,
                   std::vector<std::vector<CloneLine>>& classLines, StageClock& clock, ScanProgress& progress,
                   std::string& error) {
  WorkPool& pool = threads.all();
  std::vector<SourceUnits> units = unitsOfFiles(options.units, files, threads.trees(), &progress);
  clock.lap("fragments");
  ClassesOutcome outcome;
  TokenMatcher::limitMaskWords(budget.maskWords(pool.threads()));
  if (!formClasses(options, units, pool, outcome, [&](const char* step) { clock.lap(step); }, error, &progress))
    return false;
  // With --vectors, the vector files listed the files not scanned already.
  if (!options.writeVectors) {
    findings.failures.insert(findings.failures.end(), outcome.failures.begin(), outcome.failures.end());
    std::sort(findings.failures.begin(), findings.failures.end(),
              [](const FileFailure& a, const FileFailure& b) { return a.file < b.file; });
  }
  // The classes hold all the judge and the reports need of the units; the
  // judge parses the files again, and a large file's units beside its
  // tree would add a fifth to the scan's peak.
  std::vector<SourceUnits>().swap(units);
  std::vector<JudgeShard> everything = judgeShards(outcome, 1);
  // The shard holds the clone lines now; the outcome's own copies would
  // only add to the judge's peak.
  std::vector<std::vector<CloneLine>>().swap(outcome.classLines);
  std::vector<std::vector<CloneLine>>().swap(outcome.innerLines);
  std::vector<InnerGroup>().swap(outcome.innerGroups);
  progress.startStage("judging classes", everything[0].classLines.size() + everything[0].innerLines.size(), "clusters");
  std::vector<ClusterFinding> clusters =
      judgeClasses(everything[0], judge, [&](size_t judged) { progress.advance(judged); });
  if (options.verbose) fprintf(stderr, "kindred: %zu parses of files with copies\n", judge.parses());
  collectFindings(outcome, std::move(clusters), findings);
  classLines = std::move(everything[0].classLines);
  return true;
}

// --baseline-from-ref: the revision's tree, scanned with the same options,
// gives the baseline; its folder is gone when this returns. SCAN_OK, or
// the status to stop with.
int scanBaselineRef(const ScanOptions& options, const MemoryBudget& budget, ScanThreads& threads, ClassFilter& filter,
                    StageClock& clock, ScanProgress& progress) {
  RevisionTree tree;
  std::string error;
  if (!tree.write(options.roots, options.baselineRef, options.selection.extensions, error))
    return complain(error), SCAN_USAGE;
  if (!readChangedSinceBaseline(tree.top(), tree.commit(), !options.selection.gitignore, filter, error))
    return complain(error), SCAN_USAGE;
  ScanOptions then = options;
  then.roots = tree.roots();
  then.selection.gitignore = false;  // the tree holds what git tracks, and nothing else
  then.selection.unmatchedExclude = nullptr;
  then.selection.outputFolder.clear();
  then.writeVectors = false;
  std::vector<std::string> files;
  ScanFindings findings;
  if (!findSourceFiles(then.roots, then.selection, files, findings.failures, error))
    return complain(error), SCAN_IO_ERROR;
  ClusterJudge judge(threads.trees(), budget.verdictSourceBudget());
  std::vector<std::vector<CloneLine>> classLines;
  if (!judgedClasses(then, files, budget, threads, judge, findings, classLines, clock, progress, error))
    return complain(error), SCAN_IO_ERROR;
  settleVerdicts(findings.clusters);
  setBaseline(findings.clusters, filter);
  clock.lap("baseline");
  return SCAN_OK;
}

// The stages and the reports, written into options.outDir, the fresh folder
// that takes target's place; the exit status to stop with, or -1 when the
// scan finished.
int scanInto(const ScanOptions& options, const std::string& target, const std::vector<std::string>& files,
             const ClassFilter& filter, const AcceptedFingerprints& accepted,
             const MemoryBudget& budget, ScanThreads& threads, ClusterJudge& judge, ScanFindings& findings,
             StageClock& clock, ScanProgress& progress) {
  findings.files = files.size();
  findings.sourceRoot = reportRootOf(options.roots);
  std::string error;
  if (options.writeVectors && !writeVectorFiles(options, files, threads.trees(), progress, findings, error))
    return complain(inTargetFolder(error, options.outDir, target)), SCAN_IO_ERROR;
  if (options.writeVectors) clock.lap("vector files");
  std::vector<std::vector<CloneLine>> classLines;
  if (!judgedClasses(options, files, budget, threads, judge, findings, classLines, clock, progress, error))
    return complain(error), SCAN_IO_ERROR;
  settleFindings(options, filter, accepted, classLines, findings);
  clock.lap("verdicts");
  findings.seconds = clock.total();
  findings.run = {"local", hostName(), unsigned(workerCount(options.jobs))};
  progress.startStage("writing reports");
  if (!writeScanOutput(options, findings, classLines, error, int(threads.all().threads())))
    return complain(inTargetFolder(error, options.outDir, target)), SCAN_IO_ERROR;
  clock.lap("reports");
  return -1;
}

}  // namespace

int runScan(const ScanOptions& given) {
  ScanOptions options = given;
  StageClock clock(options.verbose);
  ScanProgress progress(options.quiet ? nullptr : stderr);
  progress.startStage("finding files");
  ScanFindings findings;
  std::vector<std::string> files;
  std::string error;
  SourceSelection selection = options.selection;
  selection.outputFolder = options.outDir;  // its pages are never scanned, whatever --ext says
  ClassFilter filter;
  AcceptedFingerprints accepted;
  int stopped = SCAN_OK;
  if (!findSourceFiles(options.roots, selection, files, findings.failures, error))
    stopped = SCAN_IO_ERROR;
  else
    stopped = readClassFilter(options, filter, error);
  if (stopped == SCAN_OK) stopped = readAcceptedFingerprints(options, accepted, error);
  if (stopped != SCAN_OK) {
    progress.finish();
    return complain(error), stopped;
  }
  id_init();
  std::set_new_handler(outOfMemory);
  MemoryBudget budget(options.maxMemory);
  MemoryWatch watch(budget, [&budget] { stopForMemory(budget); });
  ScanThreads threads(static_cast<unsigned>(workerCount(options.jobs)), budget, files);
  if (!options.baselineRef.empty()) {
    if (int failed = scanBaselineRef(options, budget, threads, filter, clock, progress); failed != SCAN_OK)
      return progress.finish(), failed;
  }
  // The judge is never freed: the process's end gives back the trees of its
  // last batch at once, faster than its destructor would piece by piece
  // (a fiftieth of a WordPress scan). Held from here, so that a leak checker
  // does not take it for lost.
  static ClusterJudge* judgeLeftToTheExit = nullptr;
  judgeLeftToTheExit = new ClusterJudge(threads.trees(), budget.verdictSourceBudget());
  ClusterJudge& judge = *judgeLeftToTheExit;
  // The reports go into a fresh folder that replaces the old one when complete.
  int status = -1;
  bool written = writeFolderWhole(
      options.outDir, pathsTheScanReads(options),
      [&](const std::string& folder) {
        ScanOptions into = options;
        into.outDir = folder;
        status = scanInto(into, options.outDir, files, filter, accepted, budget, threads, judge, findings, clock, progress);
        return status < 0;
      },
      error);
  progress.finish();
  if (!error.empty()) complain(error);
  if (status >= 0) return status;
  if (!written) return SCAN_IO_ERROR;
  int exitStatus = finishScan(options, findings);
  // The watch must not stop a scan that has finished.
  watch.stop();
  return exitStatus;
}
