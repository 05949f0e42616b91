#include "scan/stagecommands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "bugfilter/scanbase.h"
#include "grouping/workpool.h"
#include "parsetree/printable.h"
#include "phpparse/frontend.h"
#include "scan/outputfolder.h"
#include "scan/stagerecords.h"
#include "scan/stages.h"

namespace fs = std::filesystem;

namespace {

int failed(const std::string& message) {
  fprintf(stderr, "kindred: %s\n", message.c_str());
  return SCAN_IO_ERROR;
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

std::vector<std::string> filesOfLines(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::string> files;
  for (const std::vector<std::string>& lines : lists)
    for (const std::string& line : lines)
      if (_ClonePointT clone; clone.read(line.c_str())) files.push_back(clone.file);
  return files;
}

unsigned threadsOf(const ScanOptions& options) {
  return options.jobs > 0 ? unsigned(options.jobs) : defaultThreadCount();
}

bool readCount(const std::string& text, double& value) {
  char* end = nullptr;
  value = strtod(text.c_str(), &end);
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
  return name != "--shards" || request.shards > 0;
}

// One line of facts the driver plans with: the files found and where the
// reports go. File names are in the record, never on this line.
int listFiles(const StageRequest& request, const ScanOptions& options) {
  std::vector<std::string> files;
  std::vector<FileFailure> notScanned;
  std::string error;
  SourceSelection selection = options.selection;
  selection.outputFolder = options.outDir;
  if (!findSourceFiles(options.roots, selection, files, notScanned, error)) return failed(error);
  if (!writeFileList(request.out, files, error)) return failed(error);
  printf("files %zu\n", files.size());
  return SCAN_OK;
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
    WorkPool pool(threadsOf(options));
    found = unitsOfFiles(options.units, files, pool, nullptr);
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
    if (!readUnits(input, typeCount(id2name), units, error)) return failed(error);
    for (size_t f = first; f < units.size(); f++)
      if (std::string fault = roots.faultOf(input, units[f].file); !fault.empty()) return failed(fault);
  }
  WorkPool pool(threadsOf(options));
  ClassesOutcome outcome;
  if (!formClasses(options, units, pool, outcome, [](const char*) {}, error)) return failed(error);
  if (!writeClasses(request.out + ".classes", outcome, error)) return failed(error);
  std::vector<JudgeShard> shards = judgeShards(outcome, request.shards);
  for (size_t s = 0; s < shards.size(); s++)
    if (!writeJudgeShard(request.out + ".judge." + std::to_string(s), shards[s], error)) return failed(error);
  printf("classes %zu\n", outcome.classLines.size());
  return SCAN_OK;
}

int verdicts(const StageRequest& request, const ScanOptions& options) {
  JudgeShard shard;
  std::string error;
  if (request.inputs.size() != 1 || !readJudgeShard(request.inputs[0], shard, error))
    return failed(error.empty() ? "verdicts takes one judge shard" : error);
  ScannedRoots roots(options);
  for (const auto* lists : {&shard.classLines, &shard.innerLines})
    if (std::string fault = roots.faultOf(request.inputs[0], filesOfLines(*lists)); !fault.empty()) return failed(fault);
  id_init();
  WorkPool pool(threadsOf(options));
  ClusterJudge judge(pool);
  if (!writeVerdicts(request.out, judgeClasses(shard, judge), error)) return failed(error);
  return SCAN_OK;
}

// The shards' findings by their ids, each class's once.
bool inClassOrder(std::vector<ClusterFinding>& clusters, size_t classes) {
  std::sort(clusters.begin(), clusters.end(), [](const ClusterFinding& a, const ClusterFinding& b) { return a.id < b.id; });
  for (size_t c = 0; c < clusters.size(); c++)
    if (clusters[c].id != long(c + 1)) return false;
  return clusters.size() == classes;
}

int report(const StageRequest& request, const ScanOptions& options) {
  ClassesOutcome outcome;
  std::vector<ClusterFinding> clusters;
  std::string error;
  if (request.inputs.empty() || !readClasses(request.inputs[0], outcome, error))
    return failed(error.empty() ? "report takes the classes and the verdicts" : error);
  ScannedRoots roots(options);
  std::vector<std::string> named = filesOfLines(outcome.classLines);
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
  ScanFindings findings;
  findings.files = outcome.files;
  findings.failures = outcome.failures;
  findings.sourceRoot = folderHoldingAll(options.roots);
  std::vector<std::vector<std::string>> classLines = outcome.classLines;
  collectFindings(outcome, std::move(clusters), findings);
  settleFindings(filter, classLines, findings);
  findings.seconds = request.seconds;
  findings.run = request.run;
  findings.run.host = hostName();
  // The reports go into a fresh folder that replaces the old one when complete.
  bool written = writeFolderWhole(
      options.outDir,
      [&](const std::string& folder) {
        ScanOptions staged = options;
        staged.outDir = folder;
        return writeScanOutput(staged, findings, classLines);
      },
      error);
  if (!error.empty()) failed(error);
  if (!written) return SCAN_IO_ERROR;
  printSummary(options, findings);
  return exitStatusOf(options, findings);
}

}  // namespace

bool readStageRequest(const std::vector<std::string>& args, StageRequest& request, std::string& error) {
  if (args.empty()) return error = "no stage named", false;
  request.name = args[0];
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& arg = args[i];
    bool valued = arg == "--out" || arg == "--shards" || arg == "--not-scanned" || arg == "--seconds" ||
                  arg == "--workers" || arg == "--engine";
    if (!valued) {
      if (arg.rfind("--", 0) == 0) return error = "unknown stage option " + arg, false;
      request.inputs.push_back(arg);
      continue;
    }
    if (++i == args.size()) return error = arg + " needs a value", false;
    if (arg == "--out") request.out = args[i];
    else if (arg == "--not-scanned") request.notScanned = args[i];
    else if (arg == "--engine") request.run.engine = args[i];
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
