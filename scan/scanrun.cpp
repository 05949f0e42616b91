#include "scan/scanrun.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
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
#include "scan/classfindings.h"
#include "scan/htmlreport.h"
#include "scan/machinereports.h"
#include "scan/memorybudget.h"
#include "scan/parallel.h"
#include "scan/progress.h"
#include "scan/sourcepage.h"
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

void complain(const std::string& message) { fprintf(stderr, "kindred scan: %s\n", message.c_str()); }

int workerCount(int requested) {
  if (requested > 0) return requested;
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

std::string vectorFileOf(const ScanOptions& options, const std::string& source) {
  return options.outDir + "/vectors/" + pagePathFor(source) + ".vec";
}

struct SizedFile {
  uintmax_t size;  ///< 0 when it cannot be told
  size_t index;    ///< in the list given
};

// The files of paths by size, largest first; equal sizes keep their order.
std::vector<SizedFile> largestFirst(const std::vector<std::string>& paths) {
  std::vector<SizedFile> sized;
  for (size_t i = 0; i < paths.size(); i++) {
    std::error_code unknown;
    uintmax_t size = fs::file_size(paths[i], unknown);
    sized.push_back({unknown ? 0 : size, i});
  }
  std::stable_sort(sized.begin(), sized.end(), [](const SizedFile& a, const SizedFile& b) { return a.size > b.size; });
  return sized;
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

std::vector<uint64_t> sizesLargestFirst(const std::vector<std::string>& files) {
  std::vector<uint64_t> sizes;
  for (const SizedFile& file : largestFirst(files)) sizes.push_back(file.size);
  return sizes;
}

// Stage 1: every file's fragments and tokens, parsed on the pool, the
// largest files first so that no large file starts last and runs on alone.
std::vector<SourceUnits> unitsOfFiles(const ScanOptions& options, const std::vector<std::string>& files,
                                      WorkPool& pool) {
  UnitGrammar grammar;
  std::vector<SourceUnits> units(files.size());
  std::vector<SizedFile> order = largestFirst(files);
  ProgressLine progress(stderr, files.size());
  std::atomic<size_t> done = 0;
  std::mutex shown;
  pool.forEach(order.size(), [&](size_t position) {
    size_t index = order[position].index;
    units[index] = unitsOfFile(grammar, files[index], options.units);
    size_t now = ++done;
    std::unique_lock<std::mutex> lock(shown, std::try_to_lock);
    if (lock.owns_lock()) progress.update(now);
  });
  progress.finish();
  return units;
}

// An allocation that fails, on any thread, ends the scan with one line
// rather than an abort.
[[noreturn]] void outOfMemory() {
  static const char message[] = "kindred scan: out of memory\n";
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

void noteFailures(const std::vector<SourceUnits>& units, ScanFindings& findings) {
  for (const SourceUnits& file : units)
    if (!file.parsed) findings.failures.push_back({file.file, file.error});
  std::sort(findings.failures.begin(), findings.failures.end(),
            [](const FileFailure& a, const FileFailure& b) { return a.file < b.file; });
}

bool isInnerOnly(const std::vector<SourceUnits>& units, const FragmentRef& ref) {
  return units[ref.file].fragments[ref.fragment].innerOnly;
}

// Stages 2 to 4: fragments to candidate pairs, verified pairs and classes.
bool cloneClassesOf(const ScanOptions& options, const std::vector<SourceUnits>& units, const VectorSet& vectors,
                    const std::vector<FragmentRef>& refs, WorkPool& pool, ScanFindings& findings,
                    std::vector<CloneClass>& classes, std::vector<VerifiedPair>& verified, StageClock& clock) {
  CandidateOptions candidateOptions;
  candidateOptions.grouping = options.grouping;
  candidateOptions.grouping.threads = pool.threads();
  candidateOptions.maxNeighbours = options.maxNeighbours;
  std::vector<CandidatePair> candidates;
  std::string error;
  if (!findCandidates(vectors, candidateOptions, candidates, error)) {
    complain("cannot group the vectors: " + error);
    return false;
  }
  findings.candidatePairs = candidates.size();
  clock.lap("candidates");
  verified = verifyCandidates(units, refs, candidates, options.similarity, pool);
  findings.verifiedPairs = verified.size();
  clock.lap("verified pairs");
  std::vector<CandidatePair>().swap(candidates);
  auto regionSimilarity = [&](const CloneRegion& a, const CloneRegion& b) {
    thread_local TokenMatcher matcher;
    return copySimilarity(matcher, units, {a.file, a.firstToken, a.lastToken}, {b.file, b.firstToken, b.lastToken},
                          options.similarity);
  };
  std::vector<VerifiedPair> copies;
  for (const VerifiedPair& pair : verified)
    if (!isInnerOnly(units, refs[pair.a]) && !isInnerOnly(units, refs[pair.b])) copies.push_back(pair);
  classes = formCloneClasses(placesOfFragments(units, refs), copies, regionSimilarity, options.similarity);
  return true;
}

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
bool writeReports(const ScanOptions& options, const ScanFindings& findings, int threads) {
  std::ofstream json(options.outDir + "/report.json");
  std::ofstream sarif(options.outDir + "/report.sarif");
  std::string failed;
  bool html = false;
  forEachOnThreads(3, std::min(threads, 3), [&](size_t report) {
    if (report == 0) html = writeHtmlReport(options.outDir, findings, threads, failed);
    if (report == 1) writeJsonReport(json, findings, threads);
    if (report == 2) writeSarifReport(sarif, findings);
  });
  if (!html) complain("cannot write " + failed);
  if (!json.flush()) complain("cannot write " + options.outDir + "/report.json");
  if (!sarif.flush()) complain("cannot write " + options.outDir + "/report.sarif");
  return html && json && sarif;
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
    printf("  %s:%ld-%ld x %zu\n", first.file.c_str(), first.firstLine, first.firstLine + first.lineCount - 1,
           found.clones.size());
  }
}

void printSummary(const ScanOptions& options, const ScanFindings& findings) {
  for (const FileFailure& failure : findings.failures) printf("not scanned: %s\n", failureText(failure).c_str());
  printLargestClasses(findings);
  printf("%zu files, %llu lines, %zu clone classes, %llu duplicated lines (%s), %zu suspicious, %s\n",
         findings.files, static_cast<unsigned long long>(findings.totalLines), findings.clusters.size(),
         static_cast<unsigned long long>(findings.duplicatedLines),
         percent(findings.duplicatedLines, findings.totalLines).c_str(), countSuspicious(findings),
         formatDuration(findings.seconds).c_str());
  printf("report: %s/report.html\n", options.outDir.c_str());
  fflush(stdout);
}

int exitStatusOf(const ScanOptions& options, const ScanFindings& findings) {
  if (options.failOnBugs && countSuspicious(findings) > 0) return SCAN_FOUND_BUGS;
  double share = findings.totalLines == 0 ? 0 : 100.0 * double(findings.duplicatedLines) / double(findings.totalLines);
  if (options.threshold >= 0 && share > options.threshold) return SCAN_OVER_THRESHOLD;
  return SCAN_OK;
}

}  // namespace

int runScan(const ScanOptions& options) {
  StageClock clock(options.verbose);
  ScanFindings findings;
  std::vector<std::string> files;
  std::string error;
  if (!findSourceFiles(options.roots, options.selection, files, error)) return complain(error), SCAN_IO_ERROR;
  std::error_code status;
  fs::create_directories(options.outDir, status);
  if (status) return complain("cannot create " + options.outDir + ": " + status.message()), SCAN_IO_ERROR;
  findings.files = files.size();
  id_init();
  std::set_new_handler(outOfMemory);
  MemoryBudget budget(options.maxMemory);
  MemoryWatch watch(budget, [&budget] { stopForMemory(budget); });
  unsigned threads = static_cast<unsigned>(workerCount(options.jobs));
  if (budget.limit() != 0) threads = budget.threadsFor(threads, sizesLargestFirst(files));
  WorkPool pool(threads);
  if (options.writeVectors) writeVectorFiles(options, files, pool, findings), clock.lap("vector files");
  std::vector<SourceUnits> units = unitsOfFiles(options, files, pool);
  if (!options.writeVectors) noteFailures(units, findings);
  clock.lap("fragments");
  std::vector<FragmentRef> refs;
  VectorSet vectors = vectorsOfUnits(units, refs);
  findings.fragments = long(vectors.size());
  std::vector<CloneClass> classes;
  std::vector<VerifiedPair> verified;
  TokenMatcher::limitMaskWords(budget.maskWords(threads));
  if (!cloneClassesOf(options, units, vectors, refs, pool, findings, classes, verified, clock)) return SCAN_IO_ERROR;
  std::vector<InnerGroup> innerGroups = innerUnitGroups(classes, verified, units, refs);
  clock.lap("classes");
  std::vector<std::vector<std::string>> classLines;
  for (const CloneClass& cloneClass : classes) classLines.push_back(cloneLinesOf(cloneClass, units, vectors, refs));
  countLines(units, classes, findings);
  if (!writeClusterLines(options, classLines)) return SCAN_IO_ERROR;
  // The classes' lines, then those of the inner groups, go to the judge.
  std::vector<std::vector<std::string>> judged = std::move(classLines);
  for (const InnerGroup& group : innerGroups) judged.push_back(innerLinesOf(group, units, vectors, refs));
  // The bug filter parses the files with copies again, a batch at a time.
  ClusterJudge judge(pool, budget.verdictSourceBudget());
  findings.clusters = judge.judge(judged);
  if (options.verbose) fprintf(stderr, "kindred scan: %zu parses of files with copies\n", judge.parses());
  adoptInnerVerdicts(innerGroups, findings.clusters, classes.size());
  for (size_t c = 0; c < classes.size(); c++) {
    findings.clusters[c].units = unitNamesOf(classes[c], units, refs);
    findings.clusters[c].similarity = classes[c].similarity;
  }
  if (!writeBugs(options, findings)) return complain("cannot write " + options.outDir + "/bugs.txt"), SCAN_IO_ERROR;
  clock.lap("verdicts");
  findings.seconds = clock.total();
  if (!writeReports(options, findings, static_cast<int>(threads))) return SCAN_IO_ERROR;
  clock.lap("reports");
  printSummary(options, findings);
  int exitStatus = exitStatusOf(options, findings);
  watch.stop();
  // Everything the scan built (the parsed trees, the classes, the findings)
  // goes back to the system with the process: freeing it piece by piece
  // first would add a tenth to the run.
  fflush(nullptr);
  std::exit(exitStatus);
}
