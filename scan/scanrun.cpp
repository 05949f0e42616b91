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
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>

#include "grouping/cloneout.h"
#include "parsetree/frontend.h"
#include "parsetree/printable.h"
#include "scan/classfilter.h"
#include "scan/classfindings.h"
#include "scan/fingerprints.h"
#include "scan/htmlreport.h"
#include "scan/machinereports.h"
#include "scan/memorybudget.h"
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
      fprintf(stderr, "kindred scan: %s: %.2fs, peak memory so far %ld MB\n", stage,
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

void complain(const std::string& message) { fprintf(stderr, "kindred scan: %s\n", printable(message).c_str()); }

int workerCount(int requested) {
  if (requested > 0) return requested;
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

std::string vectorFileOf(const ScanOptions& options, const std::string& source) {
  return options.outDir + "/vectors/" + pagePathFor(source) + ".vec";
}

// With --vectors: a ".vec" file per source file, as kindred-vec writes it,
// on the pool.
void writeVectorFiles(const ScanOptions& options, const std::vector<std::string>& files, WorkPool& pool,
                      ScanFindings& findings) {
  std::vector<std::string> failures(files.size());
  std::vector<SizedFile> order = largestFirst(files);
  pool.forEach(order.size(), [&](size_t position) {
    size_t index = order[position].index;
    std::string target = vectorFileOf(options, files[index]);
    std::error_code ignored;
    fs::create_directories(fs::path(target).parent_path(), ignored);
    failures[index] = writeVectorsOfFile(files[index], target);
  });
  for (size_t i = 0; i < files.size(); i++)
    if (!failures[i].empty()) findings.failures.push_back({files[i], failures[i]});
}

uintmax_t largestFileBytes(const std::vector<std::string>& files) {
  std::vector<SizedFile> order = largestFirst(files);
  return order.empty() ? 0 : order.front().size;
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
  static const char message[] = "kindred scan: out of memory\n";
  ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  _exit(SCAN_NO_MEMORY);
}

int stopForMemory(const MemoryBudget& budget, const std::string& stage) {
  complain(budget.stopMessage(stage));
  return SCAN_NO_MEMORY;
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
  FILE* out = fopen(path.c_str(), "w");
  bool ok = out != nullptr;
  for (const std::vector<std::string>& lines : classLines) {
    std::string text = clusterText(lines);
    ok = ok && fwrite(text.data(), 1, text.size(), out) == text.size();
  }
  if (out != nullptr && (ferror(out) || fclose(out) != 0)) ok = false;
  if (!ok) complain("cannot write " + path);
  return ok;
}

// Every reported cluster as kindred-bugs writes it, one empty line after each.
bool writeBugs(const ScanOptions& options, const ScanFindings& findings) {
  std::ofstream bugs(options.outDir + "/bugs.txt");
  for (const ClusterFinding& cluster : findings.clusters)
    if (cluster.suspicious) bugs << cluster.report << "\n";
  return static_cast<bool>(bugs.flush());
}

// The reports only read the findings, each writes its own files: they are
// written side by side, the HTML pages on every worker's share of the cores.
bool writeReports(const ScanOptions& options, const ScanFindings& findings) {
  std::ofstream json(options.outDir + "/report.json");
  std::ofstream sarif(options.outDir + "/report.sarif");
  std::ofstream cpd(options.outDir + "/report.cpd.xml");
  std::string failed;
  bool html = false;
  forEachOnThreads(4, 4, [&](size_t report) {
    if (report == 0) html = writeHtmlReport(options.outDir, findings, workerCount(options.jobs), failed);
    if (report == 1) writeJsonReport(json, findings, workerCount(options.jobs));
    if (report == 2) writeSarifReport(sarif, findings);
    if (report == 3) writeCpdReport(cpd, findings);
  });
  if (!html) complain("cannot write " + failed);
  if (!json.flush()) complain("cannot write " + options.outDir + "/report.json");
  if (!sarif.flush()) complain("cannot write " + options.outDir + "/report.sarif");
  if (!cpd.flush()) complain("cannot write " + options.outDir + "/report.cpd.xml");
  return html && json && sarif && cpd;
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
  fflush(stdout);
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

int exitStatusOf(const ScanOptions& options, const ScanFindings& findings) {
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

void keepReportedClasses(const ClassFilter& filter, std::vector<std::vector<std::string>>& classLines,
                         ScanFindings& findings) {
  if (!filter.byBaseline && !filter.byChanges) return;
  std::vector<bool> keep = filter.classesToKeep(findings.clusters);
  keepWhere(classLines, keep);
  keepWhere(findings.clusters, keep);
  for (size_t c = 0; c < findings.clusters.size(); c++) findings.clusters[c].id = long(c + 1);
  recountDuplicatedLines(findings);
}

bool writeScanOutput(const ScanOptions& options, const ScanFindings& findings,
                     const std::vector<std::vector<std::string>>& classLines) {
  if (!writeClusterLines(options, classLines)) return false;
  if (!writeBugs(options, findings)) return complain("cannot write " + options.outDir + "/bugs.txt"), false;
  return writeReports(options, findings);
}

int runScan(const ScanOptions& options) {
  StageClock clock(options.verbose);
  ScanFindings findings;
  std::vector<std::string> files;
  std::string error;
  SourceSelection selection = options.selection;
  selection.outputFolder = options.outDir;  // its pages are never scanned, whatever --ext says
  if (!findSourceFiles(options.roots, selection, files, findings.failures, error))
    return complain(error), SCAN_IO_ERROR;
  ClassFilter filter;
  if (int status = readClassFilter(options, filter, error); status != SCAN_OK) return complain(error), status;
  std::error_code status;
  fs::create_directories(options.outDir, status);
  if (status) return complain("cannot create " + options.outDir + ": " + status.message()), SCAN_IO_ERROR;
  findings.files = files.size();
  findings.sourceRoot = folderHoldingAll(options.roots);
  id_init();
  std::set_new_handler(outOfMemory);
  MemoryBudget budget(options.maxMemory);
  unsigned threads = budget.threadsFor(static_cast<unsigned>(workerCount(options.jobs)), largestFileBytes(files));
  WorkPool pool(threads);
  if (options.writeVectors) writeVectorFiles(options, files, pool, findings), clock.lap("vector files");
  std::atomic<bool> overrun = false;
  std::vector<SourceUnits> units = unitsOfFiles(options.units, files, pool, true, [&] {
    if (budget.overrun()) overrun = true;
    return bool(overrun);
  });
  if (overrun) return stopForMemory(budget, "parsing");
  clock.lap("fragments");
  ClassesOutcome outcome;
  TokenMatcher::limitMaskWords(budget.maskWords(threads));
  if (!formClasses(options, units, pool, outcome, [&](const char* step) { clock.lap(step); }, error))
    return complain(error), SCAN_IO_ERROR;
  if (budget.overrun()) return stopForMemory(budget, "clone classes");
  // With --vectors, the vector files listed the files not scanned already.
  if (!options.writeVectors) {
    findings.failures.insert(findings.failures.end(), outcome.failures.begin(), outcome.failures.end());
    std::sort(findings.failures.begin(), findings.failures.end(),
              [](const FileFailure& a, const FileFailure& b) { return a.file < b.file; });
  }
  std::vector<JudgeShard> everything = judgeShards(outcome, 1);
  ClusterJudge judge(pool, budget.verdictSourceBudget());
  std::vector<ClusterFinding> clusters = judgeClasses(everything[0], judge);
  if (budget.overrun()) return stopForMemory(budget, "verdicts");
  if (options.verbose) fprintf(stderr, "kindred scan: %zu parses of files with copies\n", judge.parses());
  collectFindings(outcome, std::move(clusters), findings);
  keepReportedClasses(filter, everything[0].classLines, findings);
  clock.lap("verdicts");
  findings.seconds = clock.total();
  findings.run = {"local", hostName(), unsigned(workerCount(options.jobs))};
  if (!writeScanOutput(options, findings, everything[0].classLines)) return SCAN_IO_ERROR;
  clock.lap("reports");
  printSummary(options, findings);
  int exitStatus = exitStatusOf(options, findings);
  // Everything the scan built (the parsed trees, the classes, the findings)
  // goes back to the system with the process: freeing it piece by piece
  // first would add a tenth to the run.
  fflush(nullptr);
  std::exit(exitStatus);
}
