#include "scan/scanrun.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <chrono>
#include <cmath>
#include <mutex>
#include <cstdarg>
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
#include "scan/fingerprints.h"
#include "scan/gitrun.h"
#include "scan/disagreement.h"
#include "scan/htmlreport.h"
#include "scan/machinereports.h"
#include "scan/memorybudget.h"
#include "scan/outputfolder.h"
#include "scan/parallel.h"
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

void complain(const std::string& message) { fprintf(stderr, "kindred: %s\n", printable(message).c_str()); }

int workerCount(int requested) { return requested > 0 ? requested : static_cast<int>(defaultThreadCount()); }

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

// Each file's duplicated lines anew from the copies of the classes left:
// the lines that some copy covers.
void recountDuplicatedLines(ScanFindings& findings) {
  std::map<std::string, std::vector<std::pair<long, long>>> covered;
  for (const ClusterFinding& cluster : findings.clusters)
    for (const CloneFinding& clone : cluster.acceptance.accepted() ? std::vector<CloneFinding>() : cluster.clones)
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

// A report file that its writer fills; empty, or "cannot write PATH: reason".
// It lies in a report folder that is put in place whole.
std::string writeReportFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
  std::string failure = writeOutputFile(path, OutputFile::IN_PLACE, write);
  return failure.empty() ? "" : "cannot write " + path + ": " + failure;
}

// clusters.txt: every class in the clone line format, an empty line after each.
std::string writeClusterLines(const ScanOptions& options, const std::vector<std::vector<CloneLine>>& classLines) {
  return writeReportFile(options.outDir + "/clusters.txt", [&](std::ostream& out) {
    for (const std::vector<CloneLine>& clones : classLines) out << clusterText(clones);
  });
}

// Every suspicious cluster as kindred-bugs writes it, one empty line after
// each, in reading order.
std::string writeBugs(const ScanOptions& options, const ScanFindings& findings) {
  return writeReportFile(options.outDir + "/bugs.txt", [&](std::ostream& out) {
    for (size_t c : findings.suspiciousOrder) out << findings.clusters[c].report << "\n";
  });
}

std::string environment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

// Where the CI job's forge shows the source at the commit scanned, from the
// variables GitHub Actions and GitLab CI set: report.md links its copies
// there. Empty elsewhere, and when the paths are not from the repository's
// top (the root they are relative to holds no .git), since the links would
// lead nowhere.
std::string sourceLinkBase(const std::string& sourceRoot) {
  std::error_code unknown;
  if (sourceRoot.empty() || !fs::exists(fs::path(sourceRoot) / ".git", unknown)) return "";
  std::string server = environment("GITHUB_SERVER_URL"), repository = environment("GITHUB_REPOSITORY");
  std::string commit = environment("GITHUB_SHA");
  if (!server.empty() && !repository.empty() && !commit.empty()) return server + "/" + repository + "/blob/" + commit;
  std::string project = environment("CI_PROJECT_URL");
  commit = environment("CI_COMMIT_SHA");
  if (!project.empty() && !commit.empty()) return project + "/-/blob/" + commit;
  return "";
}

// A report file of the output folder and what writes it.
struct ReportFile {
  const char* name;
  std::function<void(std::ostream&)> write;
};

// The reports only read the findings, each writes its own files: they are
// written side by side, the HTML pages on every worker's share of the cores.
// The first that cannot be written is the one reported.
std::string writeReports(const ScanOptions& options, const ScanFindings& findings, int threads) {
  std::string linkBase = sourceLinkBase(findings.sourceRoot);
  const ReportFile files[] = {
      {"report.json", [&](std::ostream& out) { writeJsonReport(out, findings, threads); }},
      {"report.sarif", [&](std::ostream& out) { writeSarifReport(out, findings, options.sarif); }},
      {"report.cpd.xml", [&](std::ostream& out) { writeCpdReport(out, findings, threads); }},
      {"report.codequality.json", [&](std::ostream& out) { writeCodeQualityReport(out, findings); }},
      {"report.md", [&](std::ostream& out) { writeMarkdownReport(out, findings, linkBase); }},
  };
  constexpr size_t REPORTS = std::size(files) + 1;  // and the HTML
  std::string failed[REPORTS];
  forEachOnThreads(REPORTS, std::min(threads, int(REPORTS)), [&](size_t report) {
    if (report == 0 && !writeHtmlReport(options.outDir, findings, threads, failed[0]))
      failed[0] = "cannot write " + failed[0];
    if (report > 0)
      failed[report] = writeReportFile(options.outDir + "/" + files[report - 1].name, files[report - 1].write);
  });
  for (const std::string& failure : failed)
    if (!failure.empty()) return failure;
  return "";
}

size_t countSuspicious(const ScanFindings& findings) {
  size_t suspicious = 0;
  for (const ClusterFinding& cluster : findings.clusters) suspicious += cluster.suspicious && !cluster.acceptance.accepted();
  return suspicious;
}

std::string lineOf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string lineOf(const char* format, ...) {
  va_list arguments, again;
  va_start(arguments, format);
  va_copy(again, arguments);
  std::string text(size_t(std::max(vsnprintf(nullptr, 0, format, arguments), 0)), '\0');
  vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  va_end(arguments);
  return text;
}

// The largest classes of code, as file:first-last x copies, so that the
// console alone says where to look first; the classes of data and
// boilerplate only counted.
std::string largestClasses(const ScanFindings& findings) {
  constexpr size_t SHOWN = 10;
  std::string text;
  size_t shown = 0, folded[3] = {0, 0, 0};
  for (const ClusterFinding& found : findings.clusters) {
    if (found.acceptance.accepted() || found.clones.empty()) continue;
    if (found.kind != CodeKind::CODE) folded[size_t(found.kind)]++;
    if (found.kind != CodeKind::CODE || shown >= SHOWN) continue;
    if (shown++ == 0) text = "largest classes:\n";
    const CloneFinding& first = found.clones[0];
    text += lineOf("  %s:%ld-%ld x %s\n", printable(first.file).c_str(), first.firstLine,
                   first.firstLine + first.lineCount - 1, grouped(found.clones.size()).c_str());
  }
  std::string others;
  for (CodeKind kind : {CodeKind::DATA, CodeKind::BOILERPLATE})
    if (folded[size_t(kind)] > 0)
      others += (others.empty() ? "" : " and ") + grouped(folded[size_t(kind)]) + " " + codeKindName(kind);
  if (!others.empty()) text += "not listed: " + others + " classes (in the report, or choose with --only)\n";
  return text;
}

// How many suspicious classes the console names, likeliest first; the
// report has them all.
constexpr size_t SUSPICIOUS_SHOWN = 5;

std::string suspiciousClasses(const ScanOptions& options, const ScanFindings& findings) {
  if (findings.suspiciousOrder.empty()) return "";
  std::string text = "suspicious classes, likeliest first:\n";
  for (const std::string& line : suspiciousLines(findings, SUSPICIOUS_SHOWN, options.outDir + "/report.html"))
    text += line + "\n";
  return text;
}

// An empty scan says so: a path or a pattern may have gone wrong.
std::string nothingScanned(const ScanOptions& options) {
  std::string extensions;
  for (const std::string& extension : options.selection.extensions)
    extensions += (extensions.empty() ? "" : ", ") + extension;
  return "nothing scanned: no " + printable(extensions) + " file found\n";
}

}  // namespace

bool printSummary(const ScanOptions& options, const ScanFindings& findings, std::string& reason) {
  std::string text;
  for (const FileFailure& failure : findings.failures) text += "not scanned: " + printable(failureText(failure)) + "\n";
  text += largestClasses(findings);
  text += suspiciousClasses(options, findings);
  for (const FilterNotice& filter : findings.filters) text += filter.text + "\n";
  if (findings.files == 0) text += nothingScanned(options);
  text += totalsLine(findings, options.threshold, true) + "\n";
  text += "report: " + options.outDir + "/report.html\n";
  return writeAndFlush(stdout, text, reason);
}

std::string inTargetFolder(std::string message, const std::string& fresh, const std::string& target) {
  size_t at = message.find(fresh);
  if (at != std::string::npos) message.replace(at, fresh.size(), target);
  return message;
}

std::vector<std::string> pathsTheScanReads(const ScanOptions& options) {
  std::vector<std::string> paths = options.roots;
  if (!options.baseline.empty()) paths.push_back(options.baseline);
  paths.insert(paths.end(), options.settingFiles.begin(), options.settingFiles.end());
  return paths;
}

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

std::string reportRootOf(const std::vector<std::string>& roots) {
  std::string holding = folderHoldingAll(roots);
  std::error_code unknown;
  if (holding.empty() || !fs::is_directory(holding, unknown)) return holding;
  std::string top = gitTopOf(holding);
  return top.empty() ? holding : top;
}

namespace {

size_t unreadableCount(const ScanFindings& findings) {
  size_t unreadable = 0;
  for (const FileFailure& failure : findings.failures) unreadable += failure.unreadable;
  return unreadable;
}

}  // namespace

// A file or folder that could not be read outranks what the scan found:
// its report is not the whole project's.
ScanExit exitOf(const ScanOptions& options, const ScanFindings& findings) {
  if (size_t unreadable = unreadableCount(findings); unreadable > 0)
    return {SCAN_IO_ERROR, grouped(unreadable) + (unreadable == 1 ? " file or folder" : " files or folders") +
                               " could not be read: not scanned, and missing from the report"};
  if (size_t suspicious = countSuspicious(findings); options.failOnBugs && suspicious > 0)
    return {SCAN_FOUND_BUGS, grouped(suspicious) + (suspicious == 1 ? " suspicious class" : " suspicious classes") +
                                 " found, and --fail-on-bugs fails on any"};
  if (options.failOnNew >= 0 && findings.clusters.size() > size_t(options.failOnNew))
    return {SCAN_TOO_MANY_NEW, grouped(findings.clusters.size()) + " new clone " +
                                   (findings.clusters.size() == 1 ? "class" : "classes") + ", and --fail-on-new allows " +
                                   grouped(size_t(options.failOnNew))};
  double share = shareOf(findings.duplicatedLines, findings.totalLines);
  if (aboveThreshold(share, options.threshold))
    return {SCAN_OVER_THRESHOLD, shownShare(share, options.threshold) + " of the lines duplicated, over --threshold " +
                                     shownThreshold(options.threshold)};
  if (options.failOnEmpty && findings.files == 0)
    return {SCAN_NOTHING_SCANNED, "no source file found, and --fail-on-empty fails on that"};
  return {};
}

int finishScan(const ScanOptions& options, const ScanFindings& findings) {
  std::string reason;
  if (!options.quiet && !printSummary(options, findings, reason))
    return complain("cannot write standard output: " + reason), SCAN_IO_ERROR;
  ScanExit end = exitOf(options, findings);
  if (!end.reason.empty()) complain(end.reason);
  return end.status;
}

int readAcceptedFingerprints(ScanOptions& options, AcceptedFingerprints& accepted, std::string& error) {
  // A file that cannot be read is status 2, as a source file is; a bad line is misuse.
  if (!readAcceptedFile(acceptedFilePath(options.roots), accepted, error))
    return error.rfind("cannot read ", 0) == 0 ? SCAN_IO_ERROR : SCAN_USAGE;
  if (!accepted.path.empty()) options.settingFiles.push_back(accepted.path);
  return SCAN_OK;
}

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

int readClassFilter(const ScanOptions& options, ClassFilter& filter, std::string& error) {
  if (!options.baseline.empty() && !readBaseline(options.baseline, filter, error)) return SCAN_IO_ERROR;
  if (!options.changedSince.empty() && !readChangedFiles(options.roots, options.changedSince, filter, error))
    return SCAN_USAGE;
  return SCAN_OK;
}

namespace {

// The classes one part of the filter leaves out, were it the only part.
size_t leftOutAlone(ClassFilter alone, bool byBaseline, const std::vector<ClusterFinding>& clusters) {
  alone.byBaseline = byBaseline;
  alone.byChanges = !byBaseline;
  std::vector<bool> keep = alone.classesToKeep(clusters);
  return size_t(std::count(keep.begin(), keep.end(), false));
}

// Each filter's notice, of what it leaves out whatever the other does, so
// that each sentence holds on its own.
std::vector<FilterNotice> filterNotices(const ScanOptions& options, const ClassFilter& filter,
                                        const std::vector<ClusterFinding>& clusters) {
  std::vector<FilterNotice> notices;
  bool fromRef = !options.baselineRef.empty();
  if (filter.byBaseline)
    notices.push_back(filterNotice(fromRef ? "--baseline-from-ref" : "--baseline",
                                   fromRef ? options.baselineRef : options.baseline, leftOutAlone(filter, true, clusters),
                                   clusters.size(), "was there before", "were there before"));
  std::string since = "no copy in a file changed since " + options.changedSince;
  if (filter.byChanges)
    notices.push_back(filterNotice("--changed-since", options.changedSince, leftOutAlone(filter, false, clusters),
                                   clusters.size(), "has " + since, "have " + since));
  return notices;
}

// With a baseline or a revision, only the classes they let through are
// written, counted and failed on; ids follow the classes kept.
void keepReportedClasses(const ScanOptions& options, const ClassFilter& filter,
                         std::vector<std::vector<CloneLine>>& classLines, ScanFindings& findings) {
  if (!filter.byBaseline && !filter.byChanges) return;
  findings.filters = filterNotices(options, filter, findings.clusters);
  std::vector<bool> keep = filter.classesToKeep(findings.clusters);
  keepWhere(classLines, keep);
  keepWhere(findings.clusters, keep);
  for (size_t c = 0; c < findings.clusters.size(); c++) findings.clusters[c].id = long(c + 1);
  recountDuplicatedLines(findings);
}

// --only: the classes of other kinds leave the reports, the counts and
// the exit status, as a baseline's classes do.
void keepReportedKinds(const ScanOptions& options, std::vector<std::vector<CloneLine>>& classLines,
                       ScanFindings& findings) {
  if (options.only == 0 || options.only == ALL_CODE_KINDS) return;
  std::vector<bool> keep;
  for (const ClusterFinding& cluster : findings.clusters) keep.push_back(holdsKind(options.only, cluster.kind));
  size_t leftOut = size_t(std::count(keep.begin(), keep.end(), false));
  std::string others;
  for (CodeKind kind : {CodeKind::CODE, CodeKind::DATA, CodeKind::BOILERPLATE})
    if (!holdsKind(options.only, kind)) others += (others.empty() ? "" : " or ") + std::string(codeKindName(kind));
  findings.filters.push_back(filterNotice("--only", codeKindList(options.only), leftOut, findings.clusters.size(),
                                          "is " + others, "are " + others));
  keepWhere(classLines, keep);
  keepWhere(findings.clusters, keep);
  for (size_t c = 0; c < findings.clusters.size(); c++) findings.clusters[c].id = long(c + 1);
  recountDuplicatedLines(findings);
}

}  // namespace

void settleFindings(const ScanOptions& options, const ClassFilter& filter, const AcceptedFingerprints& accepted,
                    std::vector<std::vector<CloneLine>>& classLines, ScanFindings& findings) {
  settleVerdicts(findings.clusters, findings.sourceRoot);
  keepReportedClasses(options, filter, classLines, findings);
  keepReportedKinds(options, classLines, findings);
  acceptListed(accepted, findings.clusters);
  if (countAccepted(findings.clusters) > 0) recountDuplicatedLines(findings);
  findings.suspiciousOrder = suspiciousOrder(findings.clusters, isVendoredOrGenerated);
  // An accepted class is no longer one to read first.
  std::erase_if(findings.suspiciousOrder, [&](size_t c) { return findings.clusters[c].acceptance.accepted(); });
  for (size_t place = 0; place < findings.suspiciousOrder.size(); place++)
    findings.clusters[findings.suspiciousOrder[place]].readingPlace = place + 1;
}

bool writeScanOutput(const ScanOptions& options, const ScanFindings& findings,
                     const std::vector<std::vector<CloneLine>>& classLines, std::string& error, int threads) {
  error = writeClusterLines(options, classLines);
  if (error.empty()) error = writeBugs(options, findings);
  if (error.empty()) error = writeReports(options, findings, threads > 0 ? threads : workerCount(options.jobs));
  return error.empty();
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
  // The threads and the judge live until the exit, which frees what they
  // hold (the last batch's trees) faster than their destructors would.
  ScanThreads threads(static_cast<unsigned>(workerCount(options.jobs)), budget, files);
  if (!options.baselineRef.empty()) {
    if (int failed = scanBaselineRef(options, budget, threads, filter, clock, progress); failed != SCAN_OK)
      return progress.finish(), failed;
  }
  ClusterJudge judge(threads.trees(), budget.verdictSourceBudget());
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
  // Everything the scan built (the parsed trees, the classes, the findings)
  // goes back to the system with the process: freeing it piece by piece
  // first would add a tenth to the run.
  fflush(nullptr);
  std::exit(exitStatus);
}
