#include "scan/stagecommands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "bugfilter/scanbase.h"
#include "grouping/workpool.h"
#include "languages/languages.h"
#include "parsetree/outputfile.h"
#include "parsetree/printable.h"
#include "phpparse/frontend.h"
#include "scan/finishscan.h"
#include "scan/memorybudget.h"
#include "scan/outputfolder.h"
#include "scan/sourcefiles.h"
#include "scan/stagerecords.h"
#include "scan/stages.h"

namespace fs = std::filesystem;

namespace {

// Gives the I/O status so that a stage can return the call itself; where another status is due,
// the caller puts it after a comma, as in "failed(error), status".
int failed(const std::string& message) {
  fprintf(stderr, "kindred: %s\n", message.c_str());
  return SCAN_IO_ERROR;
}

// A stage's line of facts on standard output, which must take it.
int printed(const std::string& line, int status = SCAN_OK) {
  std::string reason;
  if (writeAndFlush(stdout, line, reason)) return status;
  return failed("cannot write standard output: " + reason);
}

// The files a stage's records name are read, parsed and shown in the
// reports: a record is input like any other, so each must be a regular file
// inside the scanned roots, as the scan's own walk would have found it.
class ScannedRoots {
 public:
  explicit ScannedRoots(const ScanOptions& options) : followLinks_(options.selection.followLinks) {
    for (const std::string& root : options.roots) {
      written_.push_back(absoluteNormal(root));
      std::error_code unknown;
      fs::path real = fs::canonical(root, unknown);
      if (!unknown) real_.push_back(real);
    }
  }

  /// Why the record at path may not name file; empty when it may.
  std::string faultOf(const std::string& path, const std::string& file) const {
    bool inside = insideAny(written_, absoluteNormal(file));
    if (inside && !followLinks_) {
      // A link that leads out of the roots is followed only when asked to.
      std::error_code unknown;
      fs::path real = fs::canonical(file, unknown);
      inside = unknown || insideAny(real_, real);
    }
    if (!inside) return path + ": names a file outside the scanned roots: " + printable(file);
    std::error_code unknown;
    fs::file_status status = fs::status(file, unknown);
    if (!unknown && status.type() != fs::file_type::regular)
      return path + ": names what is not a regular file: " + printable(file);
    return {};
  }

  /// The first fault of the files named; empty when every one may be read.
  std::string faultOf(const std::string& path, const std::vector<std::string>& files) const {
    for (const std::string& file : files)
      if (std::string fault = faultOf(path, file); !fault.empty()) return fault;
    return {};
  }

 private:
  static fs::path absoluteNormal(const std::string& path) {
    std::error_code unknown;
    return fs::absolute(path, unknown).lexically_normal();
  }
  static bool inside(const fs::path& root, const fs::path& file) {
    auto [rootPart, filePart] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return rootPart == root.end() || (std::next(rootPart) == root.end() && rootPart->empty());  // "dir/" ends in ""
  }
  static bool insideAny(const std::vector<fs::path>& roots, const fs::path& file) {
    return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return inside(root, file); });
  }

  bool followLinks_;
  std::vector<fs::path> written_, real_;
};

unsigned threadsOf(const ScanOptions& options) {
  return options.jobs > 0 ? unsigned(options.jobs) : defaultThreadCount();
}

// Past --max-memory a stage stops where it is, as a scan does.
[[noreturn]] void stopForMemory(const MemoryBudget& budget) {
  fprintf(stderr, "kindred: %s\n", budget.stopMessage().c_str());
  fflush(stderr);
  _exit(SCAN_NO_MEMORY);
}

// The files a shard's clone lines name, once each.
std::vector<std::string> filesOfShard(const JudgeShard& shard) {
  std::set<std::string> files;
  for (const auto* lines : {&shard.classLines, &shard.innerLines})
    for (const std::vector<CloneLine>& cluster : *lines)
      for (const CloneLine& line : cluster) files.insert(line.file);
  return std::vector<std::string>(files.begin(), files.end());
}

bool readCount(const std::string& text, double& value) {
  char* end = nullptr;
  value = strtod(text.c_str(), &end);
  // The whole text has to be a number: "4x" stops at the x, and the empty text, where end also
  // points at the terminator, is caught by its own test. Fractions pass, and nan fails the
  // comparison with 0.
  return !text.empty() && *end == '\0' && value >= 0;
}

// A number-valued option of the stage.
bool readNumberOption(const std::string& name, const std::string& value, StageRequest& request) {
  double number = 0;
  if (!readCount(value, number)) return false;
  if (name == "--shards") request.shards = size_t(number);
  else if (name == "--seconds") request.seconds = number;
  else if (name == "--workers") request.run.workers = unsigned(number);
  else return false;
  // Tested after the conversion, which cuts fractions: "0.5" becomes 0 shards and is refused,
  // "2.5" becomes 2.
  return name != "--shards" || request.shards > 0;
}

// The files to scan (OUT), what the walk could not take (OUT.failures, a
// UNIT record of files not scanned, for the report) and the roots (OUT.roots,
// for the driver to check that each worker sees them). One line of facts the
// driver plans with: the files found. File names are in the records, never
// on this line.
int listFiles(const StageRequest& request, const ScanOptions& options) {
  std::vector<std::string> files;
  std::vector<FileFailure> notScanned;
  std::string error;
  SourceSelection selection = options.selection;
  selection.outputFolder = options.outDir;
  if (!findSourceFiles(options.roots, selection, files, notScanned, error)) return failed(error);
  std::vector<SourceUnits> skipped(notScanned.size());
  for (size_t i = 0; i < notScanned.size(); i++)
    skipped[i].file = notScanned[i].file, skipped[i].error = notScanned[i].message;
  if (!writeFileList(request.out, files, error) || !writeUnits(request.out + ".failures", skipped, error) ||
      !writeFileList(request.out + ".roots", options.roots, error))
    return failed(error);
  return printed("files " + std::to_string(files.size()) + "\n");
}

// The records keep a failure's message only: whether it is a read error
// (which fails the scan) follows from the message, as the local scan decides
// it; of the walk's, all but a name no clone line can hold.
void markUnreadable(std::vector<FileFailure>& failures, bool fromWalk) {
  for (FileFailure& failure : failures)
    failure.unreadable = fromWalk ? failure.message != NAME_WITH_LINE_BREAK : isReadError(failure.message);
}

// The walk's failures (the files stage's OUT.failures) beside the units',
// in name order.
bool addWalkFailures(const std::string& path, std::vector<FileFailure>& failures, std::string& error) {
  std::vector<SourceUnits> skipped;
  if (!readUnits(path, kindsOfEveryLanguage(), skipped, error)) return false;
  std::vector<FileFailure> walk;
  for (const SourceUnits& file : skipped) walk.push_back({file.file, file.error});
  markUnreadable(walk, true);
  failures.insert(failures.end(), walk.begin(), walk.end());
  std::sort(failures.begin(), failures.end(), [](const FileFailure& a, const FileFailure& b) { return a.file < b.file; });
  return true;
}

int units(const StageRequest& request, const ScanOptions& options) {
  std::vector<std::string> files;
  std::string error;
  if (request.inputs.size() != 1 || !readFileList(request.inputs[0], files, error))
    return failed(error.empty() ? "units takes one file list" : error);
  if (std::string fault = ScannedRoots(options).faultOf(request.inputs[0], files); !fault.empty()) return failed(fault);
  std::vector<SourceUnits> found;
  if (!request.notScanned.empty()) {
    for (const std::string& file : files) {
      SourceUnits skipped;
      skipped.file = file;
      skipped.error = request.notScanned;
      found.push_back(std::move(skipped));
    }
  } else {
    id_init();
    MemoryBudget budget(options.maxMemory);
    MemoryWatch watch(budget, [&budget] { stopForMemory(budget); });
    ScanThreads threads(threadsOf(options), budget, files);
    found = unitsOfFiles(options.units, files, threads.trees(), nullptr);
  }
  if (!writeUnits(request.out, found, error)) return failed(error);
  return SCAN_OK;
}

int classes(const StageRequest& request, const ScanOptions& options) {
  std::vector<SourceUnits> units;
  std::string error;
  id_init();
  ScannedRoots roots(options);
  for (const std::string& input : request.inputs) {
    size_t first = units.size();
    if (!readUnits(input, kindsOfEveryLanguage(), units, error)) return failed(error);
    for (size_t f = first; f < units.size(); f++)
      if (std::string fault = roots.faultOf(input, units[f].file); !fault.empty()) return failed(fault);
  }
  MemoryBudget budget(options.maxMemory);
  MemoryWatch watch(budget, [&budget] { stopForMemory(budget); });
  WorkPool pool(threadsOf(options));
  TokenMatcher::limitMaskWords(budget.maskWords(pool.threads()));
  ClassesOutcome outcome;
  if (!formClasses(options, units, pool, outcome, [](const char*) {}, error)) return failed(error);
  if (!writeClasses(request.out + ".classes", outcome, error)) return failed(error);
  std::vector<JudgeShard> shards = judgeShards(outcome, request.shards);
  for (size_t s = 0; s < shards.size(); s++)
    if (!writeJudgeShard(request.out + ".judge." + std::to_string(s), shards[s], error)) return failed(error);
  int status = printed("classes " + std::to_string(outcome.classLines.size()) + "\n");
  // The watch must not stop a stage that has finished.
  watch.stop();
  return status;
}

int verdicts(const StageRequest& request, const ScanOptions& options) {
  JudgeShard shard;
  std::string error;
  if (request.inputs.size() != 1 || !readJudgeShard(request.inputs[0], shard, error))
    return failed(error.empty() ? "verdicts takes one judge shard" : error);
  ScannedRoots roots(options);
  if (std::string fault = roots.faultOf(request.inputs[0], filesOfShard(shard)); !fault.empty()) return failed(fault);
  id_init();
  MemoryBudget budget(options.maxMemory);
  MemoryWatch watch(budget, [&budget] { stopForMemory(budget); });
  ScanThreads threads(threadsOf(options), budget, budget.limit() != 0 ? filesOfShard(shard) : std::vector<std::string>());
  ClusterJudge judge(threads.trees(), budget.verdictSourceBudget());
  if (!writeVerdicts(request.out, judgeClasses(shard, judge), error)) return failed(error);
  // The watch must not stop a stage that has finished.
  watch.stop();
  return SCAN_OK;
}

// The shards' findings by their ids, each class's once.
bool inClassOrder(std::vector<ClusterFinding>& clusters, size_t classes) {
  // Shards may be read in any order. After the sort the ids have to be 1, 2, 3 and so on: 1, 2, 2
  // fails at the third, and 1, 2 for three classes fails at the count.
  std::sort(clusters.begin(), clusters.end(), [](const ClusterFinding& a, const ClusterFinding& b) { return a.id < b.id; });
  for (size_t c = 0; c < clusters.size(); c++)
    if (clusters[c].id != long(c + 1)) return false;
  return clusters.size() == classes;
}

int report(const StageRequest& request, const ScanOptions& given) {
  ScanOptions options = given;
  ClassesOutcome outcome;
  std::vector<ClusterFinding> clusters;
  std::string error;
  if (request.inputs.empty() || !readClasses(request.inputs[0], outcome, error))
    return failed(error.empty() ? "report takes the classes and the verdicts" : error);
  ScannedRoots roots(options);
  std::vector<std::string> named;
  for (const std::vector<CloneLine>& clones : outcome.classLines)
    for (const CloneLine& clone : clones) named.push_back(clone.file);
  for (const FileLines& lines : outcome.fileLines) named.push_back(lines.file);
  if (std::string fault = roots.faultOf(request.inputs[0], named); !fault.empty()) return failed(fault);
  for (size_t i = 1; i < request.inputs.size(); i++) {
    size_t first = clusters.size();
    if (!readVerdicts(request.inputs[i], clusters, error)) return failed(error);
    for (size_t c = first; c < clusters.size(); c++)
      for (const CloneFinding& clone : clusters[c].clones)
        if (std::string fault = roots.faultOf(request.inputs[i], clone.file); !fault.empty()) return failed(fault);
  }
  if (!inClassOrder(clusters, outcome.classLines.size())) return failed("the verdicts do not match the classes");
  ClassFilter filter;
  if (int status = readClassFilter(options, filter, error); status != SCAN_OK) return failed(error), status;
  AcceptedFingerprints accepted;
  if (int status = readAcceptedFingerprints(options, accepted, error); status != SCAN_OK) return failed(error), status;
  ScanFindings findings;
  findings.files = outcome.files;
  findings.failures = outcome.failures;
  markUnreadable(findings.failures, false);
  if (!request.walkFailures.empty() && !addWalkFailures(request.walkFailures, findings.failures, error))
    return failed(error);
  findings.sourceRoot = reportRootOf(options.roots);
  std::vector<std::vector<CloneLine>> classLines = outcome.classLines;
  collectFindings(outcome, std::move(clusters), findings);
  settleFindings(options, filter, accepted, classLines, findings);
  findings.seconds = request.seconds;
  findings.run = request.run;
  findings.run.host = hostName();
  // The reports go into a fresh folder that replaces the old one when complete.
  bool written = writeFolderWhole(
      options.outDir, pathsTheScanReads(options),
      [&](const std::string& folder) {
        ScanOptions staged = options;
        staged.outDir = folder;
        std::string failure;
        if (writeScanOutput(staged, findings, classLines, failure)) return true;
        failed(inTargetFolder(failure, folder, options.outDir));
        return false;
      },
      error);
  if (!error.empty()) failed(error);
  if (!written) return SCAN_IO_ERROR;
  return finishScan(options, findings);
}

}  // namespace

bool readStageRequest(const std::vector<std::string>& args, StageRequest& request, std::string& error) {
  if (args.empty()) return error = "no stage named", false;
  request.name = args[0];
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& arg = args[i];
    bool valued = arg == "--out" || arg == "--shards" || arg == "--not-scanned" || arg == "--seconds" ||
                  arg == "--workers" || arg == "--engine" || arg == "--walk-failures";
    if (!valued) {
      if (arg.rfind("--", 0) == 0) return error = "unknown stage option " + arg, false;
      request.inputs.push_back(arg);
      continue;
    }
    if (++i == args.size()) return error = arg + " needs a value", false;
    if (arg == "--out") request.out = args[i];
    else if (arg == "--not-scanned") request.notScanned = args[i];
    else if (arg == "--engine") request.run.engine = args[i];
    else if (arg == "--walk-failures") request.walkFailures = args[i];
    else if (!readNumberOption(arg, args[i], request)) return error = "bad value for " + arg + ": " + args[i], false;
  }
  if (request.out.empty() && request.name != "report") return error = "stage " + request.name + " needs --out", false;
  return true;
}

int runStage(const StageRequest& request, const ScanOptions& options) {
  static const std::map<std::string, int (*)(const StageRequest&, const ScanOptions&)> stages = {
      {"files", listFiles}, {"units", units}, {"classes", classes}, {"verdicts", verdicts}, {"report", report}};
  auto stage = stages.find(request.name);
  if (stage == stages.end()) return failed("unknown stage " + request.name), SCAN_USAGE;
  return stage->second(request, options);
}
