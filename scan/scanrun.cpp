#include "scan/scanrun.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "grouping/cloneout.h"
#include "grouping/vecread.h"
#include "parsetree/frontend.h"
#include "scan/htmlreport.h"
#include "scan/machinereports.h"
#include "scan/parallel.h"
#include "scan/progress.h"
#include "scan/sourcepage.h"
#include "scan/vectorstage.h"
#include "scan/verdicts.h"

namespace fs = std::filesystem;

namespace {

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

// Stage 1: a ".vec" file per source file, in worker processes. Returns the
// source files whose vectors were written; the files that failed go to findings.
std::vector<std::string> vectorizeFiles(const ScanOptions& options, const std::vector<std::string>& files,
                                        ScanFindings& findings) {
  std::vector<bool> written(files.size(), false);
  ProgressLine progress(stderr, files.size());
  size_t done = 0;
  progress.update(0);
  auto job = [&](const std::string& source) {
    std::string target = vectorFileOf(options, source);
    std::error_code ignored;
    fs::create_directories(fs::path(target).parent_path(), ignored);
    return writeVectorsOfFile(source, target);
  };
  // Largest files first, so that no large file starts last and runs on alone.
  std::vector<SizedFile> order = largestFirst(files);
  std::vector<std::string> ordered;
  for (const SizedFile& file : order) ordered.push_back(files[file.index]);
  bool ran = runInWorkerProcesses(ordered, workerCount(options.jobs), job, [&](size_t position, const JobOutcome& outcome) {
    size_t index = order[position].index;
    written[index] = outcome.ok;
    if (!outcome.ok) findings.failures.push_back({files[index], outcome.message});
    progress.update(++done);
  });
  progress.finish();
  if (!ran) complain("cannot start worker processes");
  std::vector<std::string> vectorized;
  for (size_t i = 0; i < files.size(); i++)
    if (written[i]) vectorized.push_back(files[i]);
  std::sort(findings.failures.begin(), findings.failures.end(),
            [](const FileFailure& a, const FileFailure& b) { return a.file < b.file; });
  return vectorized;
}

// The files whose parse for the verdicts can start before the clusters are
// known: those with fragments, most fragments first, as the likeliest to
// turn up in a cluster. A file without any never does.
std::vector<std::string> filesToParseAhead(const ScanOptions& options, const std::vector<std::string>& sources) {
  std::vector<std::string> vectorFiles;
  for (const std::string& source : sources) vectorFiles.push_back(vectorFileOf(options, source));
  std::vector<std::string> files;
  for (const SizedFile& file : largestFirst(vectorFiles))
    if (file.size > 0) files.push_back(sources[file.index]);
  return files;
}

// Stage 2: the clusters, each as its clone lines, also written to clusters.txt.
bool groupFragments(const ScanOptions& options, const std::vector<std::string>& sources,
                    ScanFindings& findings, std::vector<std::vector<std::string>>& clusterLines) {
  // -j bounds the threads of every stage, the grouping's too.
  GroupingOptions grouping = options.grouping;
  if (grouping.threads == 0) grouping.threads = static_cast<unsigned>(workerCount(options.jobs));
  std::vector<std::string> vectorFiles;
  for (const std::string& source : sources) vectorFiles.push_back(vectorFileOf(options, source));
  VectorSet vectors;
  if (readVectorFiles(vectorFiles, vectors, complain, grouping.threads) != ReadStatus::OK) return false;
  findings.fragments = vectors.size();
  std::vector<CloneCluster> clusters;
  GroupingStats stats;
  std::string error;
  if (!groupVectors(vectors, grouping, clusters, stats, error)) {
    complain("cannot group the vectors: " + error);
    return false;
  }
  // Each clone line is formatted once, on the threads, for the verdicts and
  // for clusters.txt alike.
  clusterLines.assign(clusters.size(), {});
  WorkPool pool(grouping.threads);
  forEachRun(&pool, clusters.size(), 256, [&](size_t first, size_t last) {
    for (size_t c = first; c < last; c++)
      for (size_t i = 0; i < clusters[c].members.size(); i++)
        clusterLines[c].push_back(cloneLine(vectors, i, clusters[c].members[i]));
  });
  std::string path = options.outDir + "/clusters.txt";
  FILE* out = fopen(path.c_str(), "w");
  bool ok = out != nullptr;
  for (const std::vector<std::string>& lines : clusterLines) {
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
  std::string failed;
  bool html = false;
  forEachOnThreads(3, 3, [&](size_t report) {
    if (report == 0) html = writeHtmlReport(options.outDir, findings, workerCount(options.jobs), failed);
    if (report == 1) writeJsonReport(json, findings, workerCount(options.jobs));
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

void printSummary(const ScanOptions& options, const ScanFindings& findings) {
  for (const FileFailure& failure : findings.failures) printf("not scanned: %s\n", failureText(failure).c_str());
  printf("%zu files, %ld fragments, %zu clusters, %zu suspicious, %s\n", findings.files, findings.fragments,
         findings.clusters.size(), countSuspicious(findings), formatDuration(findings.seconds).c_str());
  printf("report: %s/report.html\n", options.outDir.c_str());
  fflush(stdout);
}

}  // namespace

namespace {

// With --verbose, how long each stage took, on standard error.
class StageClock {
 public:
  explicit StageClock(bool verbose) : verbose(verbose) {}
  void lap(const char* stage) {
    auto now = std::chrono::steady_clock::now();
    if (verbose) fprintf(stderr, "kindred scan: %s: %.2fs\n", stage, std::chrono::duration<double>(now - last).count());
    last = now;
  }
  double total() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }

 private:
  bool verbose;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last = start;
};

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
  std::vector<std::string> vectorized = vectorizeFiles(options, files, findings);
  clock.lap("vectors");
  // The grouping does not parse: the verdicts' parsing starts beside it.
  ClusterJudge judge(workerCount(options.jobs));
  judge.parseAhead(filesToParseAhead(options, vectorized));
  std::vector<std::vector<std::string>> clusterLines;
  if (!groupFragments(options, vectorized, findings, clusterLines)) return SCAN_IO_ERROR;
  clock.lap("clusters");
  findings.clusters = judge.judge(clusterLines);
  if (!writeBugs(options, findings)) return complain("cannot write " + options.outDir + "/bugs.txt"), SCAN_IO_ERROR;
  clock.lap("verdicts");
  findings.seconds = clock.total();
  if (!writeReports(options, findings)) return SCAN_IO_ERROR;
  clock.lap("reports");
  printSummary(options, findings);
  int exitStatus = options.failOnBugs && countSuspicious(findings) > 0 ? SCAN_FOUND_BUGS : SCAN_OK;
  // Everything the scan built (the parsed trees, the clusters, the findings)
  // goes back to the system with the process: freeing it piece by piece
  // first would add a tenth to the run.
  fflush(nullptr);
  std::exit(exitStatus);
}
