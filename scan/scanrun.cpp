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
#include "parsetree/printable.h"
#include "phpparse/frontend.h"
#include "scan/classfilter.h"
#include "scan/classfindings.h"
#include "scan/fingerprints.h"
#include "scan/disagreement.h"
#include "scan/htmlreport.h"
#include "scan/machinereports.h"
#include "scan/memorybudget.h"
#include "scan/outputfolder.h"
#include "scan/parallel.h"
#include "scan/progress.h"
#include "scan/sourcepage.h"
#include "scan/stages.h"
#include "scan/tokenmatch.h"
#include "scan/vectorstage.h"
#include "scan/verdicts.h"

namespace fs = std::filesystem;

namespace {

// With --verbose, how long each stage took, on standard error.
class StageClock {
 public:
  explicit StageClock(bool verbose) : verbose(verbose) {}
  void lap(const char* stage) {
    auto now = std::chrono::steady_clock::now();
    if (verbose) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      fprintf(stderr, "kindred: %s: %.2fs, peak memory so far %ld MB\n", stage,
              std::chrono::duration<double>(now - last).count(), usage.ru_maxrss / 1024);
    }
    last = now;
  }
  double total() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }

 private:
  bool verbose;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last = start;
};

void complain(const std::string& message) { fprintf(stderr, "kindred: %s\n", printable(message).c_str()); }

std::string cannotWrite(const std::string& path) { return "cannot write " + path + ": " + lastWriteError(); }

int workerCount(int requested) {
  if (requested > 0) return requested;
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

std::string vectorFileOf(const ScanOptions& options, const std::string& source) {
  return options.outDir + "/vectors/" + pagePathFor(source) + ".vec";
}


// With --vectors: a ".vec" file per source file, as kindred-vec writes it,
// on the pool; false when one cannot be written.
bool writeVectorFiles(const ScanOptions& options, const std::vector<std::string>& files, WorkPool& pool,
                      ScanProgress& progress, ScanFindings& findings) {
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
  bool written = true;
  for (size_t i = 0; i < files.size(); i++) {
    if (failures[i].empty()) continue;
    if (failures[i].rfind(vectorFileOf(options, files[i]), 0) == 0)
      complain(failures[i]), written = false;
    else
      findings.failures.push_back({files[i], failures[i], isReadError(failures[i])});
  }
  return written;
}

// Each file's duplicated lines anew from the copies of the classes left:
// the lines that some copy covers.
void recountDuplicatedLines(ScanFindings& findings) {
  std::map<std::string, std::vector<std::pair<long, long>>> covered;
  for (const ClusterFinding& cluster : findings.clusters)
    for (const CloneFinding& clone : cluster.clones)
      covered[clone.file].push_back({clone.firstLine, clone.firstLine + std::max(clone.lineCount, 1L) - 1});
  findings.duplicatedLines = 0;
  for (FileLines& file : findings.fileLines) {
    std::vector<std::pair<long, long>>& spans = covered[file.file];
    std::sort(spans.begin(), spans.end());
    file.duplicated = 0;
    long reached = 0;  // the last line counted
    for (auto [first, last] : spans) {
      first = std::max(first, reached + 1);
      if (last >= first) file.duplicated += uint64_t(last - first + 1), reached = last;
    }
    findings.duplicatedLines += file.duplicated;
  }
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

std::string hostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

namespace {

// clusters.txt: every class in the clone line format, an empty line after each.
bool writeClusterLines(const ScanOptions& options, const std::vector<std::vector<std::string>>& classLines) {
  std::string path = options.outDir + "/clusters.txt";
  errno = 0;
  FILE* out = fopen(path.c_str(), "w");
  bool ok = out != nullptr;
  for (const std::vector<std::string>& lines : classLines) {
    std::string text = clusterText(lines);
    ok = ok && fwrite(text.data(), 1, text.size(), out) == text.size();
  }
  if (out != nullptr && (fflush(out) != 0 || ferror(out))) ok = false;
  if (out != nullptr && fclose(out) != 0) ok = false;
  if (!ok) complain(cannotWrite(path));
  return ok;
}

// Every suspicious cluster as kindred-bugs writes it, one empty line after
// each, in reading order.
bool writeBugs(const ScanOptions& options, const ScanFindings& findings) {
  std::string path = options.outDir + "/bugs.txt";
  errno = 0;
  std::ofstream bugs(path);
  for (size_t c : findings.suspiciousOrder) bugs << findings.clusters[c].report << "\n";
  if (bugs.flush()) return true;
  complain(cannotWrite(path));
  return false;
}

// A stream's report, and why it could not be written (on the writing thread,
// where errno tells why); empty when it was.
std::string writeStreamReport(const std::string& path, const std::function<void(std::ostream&)>& write) {
  errno = 0;
  std::ofstream out(path);
  write(out);
  return out.flush() ? "" : cannotWrite(path);
}

// The reports only read the findings, each writes its own files: they are
// written side by side, the HTML pages on every worker's share of the cores.
bool writeReports(const ScanOptions& options, const ScanFindings& findings, int threads) {
  std::string failed[4];
  forEachOnThreads(4, std::min(threads, 4), [&](size_t report) {
    if (report == 0 && !writeHtmlReport(options.outDir, findings, threads, failed[0]))
      failed[0] = "cannot write " + failed[0];
    if (report == 1)
      failed[1] = writeStreamReport(options.outDir + "/report.json",
                                    [&](std::ostream& out) { writeJsonReport(out, findings, threads); });
    if (report == 2)
      failed[2] = writeStreamReport(options.outDir + "/report.sarif",
                                    [&](std::ostream& out) { writeSarifReport(out, findings); });
    if (report == 3)
      failed[3] = writeStreamReport(options.outDir + "/report.cpd.xml",
                                    [&](std::ostream& out) { writeCpdReport(out, findings); });
  });
  bool written = true;
  for (const std::string& failure : failed)
    if (!failure.empty()) complain(failure), written = false;
  return written;
}

size_t countSuspicious(const ScanFindings& findings) {
  size_t suspicious = 0;
  for (const ClusterFinding& cluster : findings.clusters) suspicious += cluster.suspicious;
  return suspicious;
}

std::string percent(uint64_t part, uint64_t whole) {
  char text[32];
  snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * double(part) / double(whole));
  return text;
}

// The largest classes, as file:first-last x copies, so that the console
// alone says where to look first.
void printLargestClasses(const ScanFindings& findings) {
  constexpr size_t SHOWN = 10;
  if (findings.clusters.empty()) return;
  printf("largest classes:\n");
  for (size_t i = 0; i < std::min(SHOWN, findings.clusters.size()); i++) {
    const ClusterFinding& found = findings.clusters[i];
    const CloneFinding& first = found.clones[0];
    printf("  %s:%ld-%ld x %zu\n", printable(first.file).c_str(), first.firstLine, first.firstLine + first.lineCount - 1,
           found.clones.size());
  }
}

}  // namespace

void printSummary(const ScanOptions& options, const ScanFindings& findings) {
  for (const FileFailure& failure : findings.failures) printf("not scanned: %s\n", printable(failureText(failure)).c_str());
  printLargestClasses(findings);
  printf("%zu files, %llu lines, %zu clone classes, %llu duplicated lines (%s), %zu suspicious, %s\n",
         findings.files, static_cast<unsigned long long>(findings.totalLines), findings.clusters.size(),
         static_cast<unsigned long long>(findings.duplicatedLines),
         percent(findings.duplicatedLines, findings.totalLines).c_str(), countSuspicious(findings),
         formatDuration(findings.seconds).c_str());
  printf("report: %s/report.html\n", options.outDir.c_str());
}

// The deepest folder that holds every root: what the SARIF paths are relative to.
std::string folderHoldingAll(const std::vector<std::string>& roots) {
  fs::path common;
  for (const std::string& root : roots) {
    std::error_code unknown;
    fs::path path = fs::weakly_canonical(fs::absolute(root, unknown), unknown);
    if (!fs::is_directory(path, unknown)) path = path.parent_path();
    if (common.empty()) {
      common = path;
      continue;
    }
    fs::path shared;
    for (auto a = common.begin(), b = path.begin(); a != common.end() && b != path.end() && *a == *b; ++a, ++b)
      shared /= *a;
    common = shared;
  }
  return common.string();
}

bool anyUnreadable(const ScanFindings& findings) {
  for (const FileFailure& failure : findings.failures)
    if (failure.unreadable) return true;
  return false;
}

// A file or folder that could not be read outranks what the scan found:
// its report is not the whole project's.
int exitStatusOf(const ScanOptions& options, const ScanFindings& findings) {
  if (anyUnreadable(findings)) return SCAN_IO_ERROR;
  if (options.failOnBugs && countSuspicious(findings) > 0) return SCAN_FOUND_BUGS;
  double share = findings.totalLines == 0 ? 0 : 100.0 * double(findings.duplicatedLines) / double(findings.totalLines);
  if (options.threshold >= 0 && share > options.threshold) return SCAN_OVER_THRESHOLD;
  return SCAN_OK;
}

int readClassFilter(const ScanOptions& options, ClassFilter& filter, std::string& error) {
  if (!options.baseline.empty() && !readBaseline(options.baseline, filter, error)) return SCAN_IO_ERROR;
  if (!options.changedSince.empty() && !readChangedFiles(options.roots, options.changedSince, filter, error))
    return SCAN_USAGE;
  return SCAN_OK;
}

namespace {

// With a baseline or a revision, only the classes they let through are
// written, counted and failed on; ids follow the classes kept.
void keepReportedClasses(const ClassFilter& filter, std::vector<std::vector<std::string>>& classLines,
                         ScanFindings& findings) {
  if (!filter.byBaseline && !filter.byChanges) return;
  std::vector<bool> keep = filter.classesToKeep(findings.clusters);
  keepWhere(classLines, keep);
  keepWhere(findings.clusters, keep);
  for (size_t c = 0; c < findings.clusters.size(); c++) findings.clusters[c].id = long(c + 1);
  recountDuplicatedLines(findings);
}

}  // namespace

void settleFindings(const ClassFilter& filter, std::vector<std::vector<std::string>>& classLines,
                    ScanFindings& findings) {
  settleVerdicts(findings.clusters);
  keepReportedClasses(filter, classLines, findings);
  findings.suspiciousOrder = suspiciousOrder(findings.clusters, isVendoredOrGenerated);
  for (size_t place = 0; place < findings.suspiciousOrder.size(); place++)
    findings.clusters[findings.suspiciousOrder[place]].readingPlace = place + 1;
}

bool writeScanOutput(const ScanOptions& options, const ScanFindings& findings,
                     const std::vector<std::vector<std::string>>& classLines, int threads) {
  if (!writeClusterLines(options, classLines)) return false;
  if (!writeBugs(options, findings)) return complain("cannot write " + options.outDir + "/bugs.txt"), false;
  return writeReports(options, findings, threads > 0 ? threads : workerCount(options.jobs));
}

namespace {

// The stages and the reports, written into options.outDir; the exit status
// to stop with, or -1 when the scan finished.
int scanInto(const ScanOptions& options, const std::vector<std::string>& files, const ClassFilter& filter,
             const MemoryBudget& budget, ScanThreads& threads, ClusterJudge& judge, ScanFindings& findings,
             StageClock& clock, ScanProgress& progress) {
  WorkPool& pool = threads.all();
  findings.files = files.size();
  findings.sourceRoot = folderHoldingAll(options.roots);
  if (options.writeVectors && !writeVectorFiles(options, files, threads.trees(), progress, findings))
    return SCAN_IO_ERROR;
  if (options.writeVectors) clock.lap("vector files");
  std::vector<SourceUnits> units = unitsOfFiles(options.units, files, threads.trees(), &progress);
  clock.lap("fragments");
  ClassesOutcome outcome;
  TokenMatcher::limitMaskWords(budget.maskWords(pool.threads()));
  std::string error;
  if (!formClasses(options, units, pool, outcome, [&](const char* step) { clock.lap(step); }, error, &progress))
    return complain(error), SCAN_IO_ERROR;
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
  std::vector<std::vector<std::string>>().swap(outcome.classLines);
  std::vector<std::vector<std::string>>().swap(outcome.innerLines);
  std::vector<InnerGroup>().swap(outcome.innerGroups);
  progress.startStage("judging classes", everything[0].classLines.size() + everything[0].innerLines.size(), "clusters");
  std::vector<ClusterFinding> clusters =
      judgeClasses(everything[0], judge, [&](size_t judged) { progress.advance(judged); });
  if (options.verbose) fprintf(stderr, "kindred: %zu parses of files with copies\n", judge.parses());
  collectFindings(outcome, std::move(clusters), findings);
  settleFindings(filter, everything[0].classLines, findings);
  clock.lap("verdicts");
  findings.seconds = clock.total();
  findings.run = {"local", hostName(), unsigned(workerCount(options.jobs))};
  progress.startStage("writing reports");
  if (!writeScanOutput(options, findings, everything[0].classLines, int(pool.threads()))) return SCAN_IO_ERROR;
  clock.lap("reports");
  return -1;
}

}  // namespace

int runScan(const ScanOptions& options) {
  StageClock clock(options.verbose);
  ScanProgress progress(stderr);
  progress.startStage("finding files");
  ScanFindings findings;
  std::vector<std::string> files;
  std::string error;
  SourceSelection selection = options.selection;
  selection.outputFolder = options.outDir;  // its pages are never scanned, whatever --ext says
  ClassFilter filter;
  int stopped = SCAN_OK;
  if (!findSourceFiles(options.roots, selection, files, findings.failures, error))
    stopped = SCAN_IO_ERROR;
  else
    stopped = readClassFilter(options, filter, error);
  if (stopped != SCAN_OK) {
    progress.finish();
    return complain(error), stopped;
  }
  id_init();
  std::set_new_handler(outOfMemory);
  MemoryBudget budget(options.maxMemory);
  MemoryWatch watch(budget, [&budget] { stopForMemory(budget); });
  // The threads and the judge live until the exit, which frees what they
  // hold (the last batch's trees) faster than their destructors would.
  ScanThreads threads(static_cast<unsigned>(workerCount(options.jobs)), budget, files);
  ClusterJudge judge(threads.trees(), budget.verdictSourceBudget());
  // The reports go into a fresh folder that replaces the old one when complete.
  int status = -1;
  bool written = writeFolderWhole(
      options.outDir,
      [&](const std::string& folder) {
        ScanOptions into = options;
        into.outDir = folder;
        status = scanInto(into, files, filter, budget, threads, judge, findings, clock, progress);
        return status < 0;
      },
      error);
  progress.finish();
  if (!error.empty()) complain(error);
  if (status >= 0) return status;
  if (!written) return SCAN_IO_ERROR;
  printSummary(options, findings);
  int exitStatus = exitStatusOf(options, findings);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    complain(cannotWrite("standard output"));
    exitStatus = SCAN_IO_ERROR;
  }
  // The watch must not stop a scan that has finished.
  watch.stop();
  // Everything the scan built (the parsed trees, the classes, the findings)
  // goes back to the system with the process: freeing it piece by piece
  // first would add a tenth to the run.
  fflush(nullptr);
  std::exit(exitStatus);
}
