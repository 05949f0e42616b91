#include "scan/scanrun.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "grouping/cloneout.h"
#include "parsetree/frontend.h"
#include "scan/classfindings.h"
#include "scan/htmlreport.h"
#include "scan/machinereports.h"
#include "scan/outputfolder.h"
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

void complain(const std::string& message) { fprintf(stderr, "kindred: %s\n", message.c_str()); }

std::string cannotWrite(const std::string& path) { return "cannot write " + path + ": " + lastWriteError(); }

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

uintmax_t totalSize(const std::vector<SizedFile>& files) {
  uintmax_t total = 0;
  for (const SizedFile& file : files) total += file.size;
  return total;
}

// A file that could not be read (parsePhpFile's "cannot open: " and
// "cannot read: ") fails the scan; one that does not parse is only listed.
bool isReadError(const std::string& error) {
  return error.rfind("cannot open: ", 0) == 0 || error.rfind("cannot read: ", 0) == 0;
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

// Stage 1: every file's fragments and tokens, parsed on the pool, the
// largest files first so that no large file starts last and runs on alone.
std::vector<SourceUnits> unitsOfFiles(const ScanOptions& options, const std::vector<std::string>& files,
                                      WorkPool& pool, ScanProgress& progress) {
  UnitGrammar grammar;
  std::vector<SourceUnits> units(files.size());
  std::vector<SizedFile> order = largestFirst(files);
  progress.startStage("parsing", files.size(), "files", double(totalSize(order)));
  pool.forEach(order.size(), [&](size_t position) {
    size_t index = order[position].index;
    units[index] = unitsOfFile(grammar, files[index], options.units);
    progress.advance(1, double(order[position].size));
  });
  return units;
}

void noteFailures(const std::vector<SourceUnits>& units, ScanFindings& findings) {
  for (const SourceUnits& file : units)
    if (!file.parsed) findings.failures.push_back({file.file, file.error, isReadError(file.error)});
  std::sort(findings.failures.begin(), findings.failures.end(),
            [](const FileFailure& a, const FileFailure& b) { return a.file < b.file; });
}

bool isInnerOnly(const std::vector<SourceUnits>& units, const FragmentRef& ref) {
  return units[ref.file].fragments[ref.fragment].innerOnly;
}

// Stages 2 to 4: fragments to candidate pairs, verified pairs and classes.
bool cloneClassesOf(const ScanOptions& options, const std::vector<SourceUnits>& units, const VectorSet& vectors,
                    const std::vector<FragmentRef>& refs, WorkPool& pool, ScanFindings& findings,
                    std::vector<CloneClass>& classes, std::vector<VerifiedPair>& verified, StageClock& clock,
                    ScanProgress& progress) {
  CandidateOptions candidateOptions;
  candidateOptions.grouping = options.grouping;
  candidateOptions.grouping.threads = pool.threads();
  candidateOptions.maxNeighbours = options.maxNeighbours;
  std::vector<CandidatePair> candidates;
  std::string error;
  progress.startStage("finding candidates");
  if (!findCandidates(vectors, candidateOptions, candidates, error)) {
    complain("cannot group the vectors: " + error);
    return false;
  }
  findings.candidatePairs = candidates.size();
  clock.lap("candidates");
  progress.startStage("comparing", candidates.size(), "candidate pairs");
  verified = verifyCandidates(units, refs, candidates, options.similarity, pool,
                              [&](size_t pairs) { progress.advance(pairs); });
  findings.verifiedPairs = verified.size();
  clock.lap("verified pairs");
  std::vector<CandidatePair>().swap(candidates);
  auto regionSimilarity = [&](const CloneRegion& a, const CloneRegion& b) {
    thread_local TokenMatcher matcher;
    return copySimilarity(matcher, units, {a.file, a.firstToken, a.lastToken}, {b.file, b.firstToken, b.lastToken},
                          options.similarity);
  };
  progress.startStage("forming classes");
  std::vector<VerifiedPair> copies;
  for (const VerifiedPair& pair : verified)
    if (!isInnerOnly(units, refs[pair.a]) && !isInnerOnly(units, refs[pair.b])) copies.push_back(pair);
  classes = formCloneClasses(placesOfFragments(units, refs), copies, regionSimilarity, options.similarity);
  return true;
}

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

// Every reported cluster as kindred-bugs writes it, one empty line after each.
bool writeBugs(const ScanOptions& options, const ScanFindings& findings) {
  std::string path = options.outDir + "/bugs.txt";
  errno = 0;
  std::ofstream bugs(path);
  for (const ClusterFinding& cluster : findings.clusters)
    if (cluster.suspicious) bugs << cluster.report << "\n";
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
bool writeReports(const ScanOptions& options, const ScanFindings& findings) {
  std::string failed[3];
  int threads = workerCount(options.jobs);
  forEachOnThreads(3, 3, [&](size_t report) {
    if (report == 0 && !writeHtmlReport(options.outDir, findings, threads, failed[0]))
      failed[0] = "cannot write " + failed[0];
    if (report == 1)
      failed[1] = writeStreamReport(options.outDir + "/report.json",
                                    [&](std::ostream& out) { writeJsonReport(out, findings, threads); });
    if (report == 2)
      failed[2] = writeStreamReport(options.outDir + "/report.sarif",
                                    [&](std::ostream& out) { writeSarifReport(out, findings); });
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

// Stage 5: every class and inner group judged by the bug filter, which
// parses the files with copies again, a batch at a time.
void judgeClasses(const ScanOptions& options, const std::vector<SourceUnits>& units, const VectorSet& vectors,
                  const std::vector<FragmentRef>& refs, const std::vector<CloneClass>& classes,
                  std::vector<std::vector<std::string>> judged, const std::vector<InnerGroup>& innerGroups,
                  ClusterJudge& judge, ScanProgress& progress, ScanFindings& findings) {
  for (const InnerGroup& group : innerGroups) judged.push_back(innerLinesOf(group, units, vectors, refs));
  progress.startStage("judging classes", judged.size(), "clusters");
  findings.clusters = judge.judge(judged, [&](size_t clusters) { progress.advance(clusters); });
  if (options.verbose) fprintf(stderr, "kindred: %zu parses of files with copies\n", judge.parses());
  adoptInnerVerdicts(innerGroups, findings.clusters, classes.size());
  for (size_t c = 0; c < classes.size(); c++) {
    findings.clusters[c].units = unitNamesOf(classes[c], units, refs);
    findings.clusters[c].similarity = classes[c].similarity;
  }
}

// The stages and the reports, written into options.outDir; false when the
// scan could not finish or a report could not be written.
bool scanInto(const ScanOptions& options, const std::vector<std::string>& files, WorkPool& pool, ClusterJudge& judge,
              ScanFindings& findings, StageClock& clock, ScanProgress& progress) {
  findings.files = files.size();
  if (options.writeVectors && !writeVectorFiles(options, files, pool, progress, findings)) return false;
  if (options.writeVectors) clock.lap("vector files");
  std::vector<SourceUnits> units = unitsOfFiles(options, files, pool, progress);
  if (!options.writeVectors) noteFailures(units, findings);
  clock.lap("fragments");
  std::vector<FragmentRef> refs;
  VectorSet vectors = vectorsOfUnits(units, refs);
  findings.fragments = long(vectors.size());
  std::vector<CloneClass> classes;
  std::vector<VerifiedPair> verified;
  if (!cloneClassesOf(options, units, vectors, refs, pool, findings, classes, verified, clock, progress)) return false;
  std::vector<InnerGroup> innerGroups = innerUnitGroups(classes, verified, units, refs);
  clock.lap("classes");
  std::vector<std::vector<std::string>> classLines;
  for (const CloneClass& cloneClass : classes) classLines.push_back(cloneLinesOf(cloneClass, units, vectors, refs));
  countLines(units, classes, findings);
  if (!writeClusterLines(options, classLines)) return false;
  judgeClasses(options, units, vectors, refs, classes, std::move(classLines), innerGroups, judge, progress, findings);
  if (!writeBugs(options, findings)) return false;
  clock.lap("verdicts");
  findings.seconds = clock.total();
  progress.startStage("writing reports");
  if (!writeReports(options, findings)) return false;
  clock.lap("reports");
  return true;
}

}  // namespace

int runScan(const ScanOptions& options) {
  StageClock clock(options.verbose);
  ScanProgress progress(stderr);
  progress.startStage("finding files");
  ScanFindings findings;
  std::vector<std::string> files;
  std::string error;
  if (!findSourceFiles(options.roots, options.selection, files, error)) {
    progress.finish();
    return complain(error), SCAN_IO_ERROR;
  }
  id_init();
  // The pool and the judge live until the exit, which frees what they hold
  // (the last batch's trees) faster than their destructors would.
  WorkPool pool(static_cast<unsigned>(workerCount(options.jobs)));
  ClusterJudge judge(pool);
  // The reports go into a fresh folder that replaces the old one when complete.
  bool written = writeFolderWhole(
      options.outDir,
      [&](const std::string& folder) {
        ScanOptions into = options;
        into.outDir = folder;
        return scanInto(into, files, pool, judge, findings, clock, progress);
      },
      error);
  progress.finish();
  if (!error.empty()) complain(error);
  if (!written) return SCAN_IO_ERROR;
  printSummary(options, findings);
  int exitStatus = exitStatusOf(options, findings);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    complain(cannotWrite("standard output"));
    exitStatus = SCAN_IO_ERROR;
  }
  // Everything the scan built (the parsed trees, the classes, the findings)
  // goes back to the system with the process: freeing it piece by piece
  // first would add a tenth to the run.
  fflush(nullptr);
  std::exit(exitStatus);
}
