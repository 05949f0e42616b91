#include "scan/finishscan.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "grouping/workpool.h"
#include "parsetree/outputfile.h"
#include "parsetree/printable.h"
#include "scan/disagreement.h"
#include "scan/gitrun.h"
#include "scan/htmlreport.h"
#include "scan/machinereports.h"
#include "scan/parallel.h"
#include "scan/summarytext.h"

namespace fs = std::filesystem;

namespace {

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

}  // namespace

void complain(const std::string& message) { fprintf(stderr, "kindred: %s\n", printable(message).c_str()); }

int workerCount(int requested) { return requested > 0 ? requested : static_cast<int>(defaultThreadCount()); }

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

