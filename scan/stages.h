// The stages of a scan as functions on a part of their input, shared by
// the scan on one machine (scanrun, in one process) and the stage commands
// that a cluster's workers run (stagecommands, records between them):
//
//   files (a shard)    -> SourceUnits                          unitsOfFiles
//   all SourceUnits    -> classes, their clone lines, counts   formClasses
//   a shard of classes -> the bug filter's findings            judgeClasses
//   findings           -> the reports                          finishScan (finishscan.h)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grouping/workpool.h"
#include "scan/findings.h"
#include "scan/fingerprints.h"
#include "scan/memorybudget.h"
#include "scan/pipeline.h"
#include "scan/progress.h"
#include "scan/scanoptions.h"
#include "scan/units.h"
#include "scan/verdicts.h"

struct SizedFile {
  uintmax_t size;  ///< 0 when it cannot be told
  size_t index;    ///< in the list given
};

/// The files of paths by size, largest first; equal sizes keep their order.
std::vector<SizedFile> largestFirst(const std::vector<std::string>& paths);

/// The threads of a scan: those of every stage, and under --max-memory
/// fewer that build the parse trees (the files' units and the judge's
/// trees). Each thread keeps the blocks of the largest tree it built, so
/// the limit bounds the threads that build trees (MemoryBudget::threadsFor),
/// never the search, the comparisons or the reports.
class ScanThreads {
 public:
  /// files: what the trees will be built of, to tell their sizes.
  ScanThreads(unsigned threads, const MemoryBudget& budget, const std::vector<std::string>& files);
  WorkPool& all() { return all_; }
  WorkPool& trees() { return trees_ ? *trees_ : all_; }

 private:
  WorkPool all_;
  std::unique_ptr<WorkPool> trees_;
};

/// Stage 1 on a list of files: each file's fragments and tokens, parsed on
/// the pool, the largest files first so that no large file starts last
/// and runs on alone, the stage shown on progress when given.
/// The dimension of a scan's vectors: the languages' kinds one after the
/// other (each language's units count theirs from its own base), up to the
/// last language one of the files is of.
int scanDimension(const std::vector<SourceUnits>& units);

std::vector<SourceUnits> unitsOfFiles(const UnitOptions& options, const std::vector<std::string>& files,
                                      WorkPool& pool, ScanProgress* progress);

/// The total of the sizes.
uintmax_t totalSize(const std::vector<SizedFile>& files);

/// Whether a file's failure is that it could not be read (parsePhpFile's
/// "cannot open: " and "cannot read: "), which fails the scan, rather than
/// that it did not parse, which is only listed.
bool isReadError(const std::string& error);

/// What the class formation leaves for the verdicts and the reports; class
/// c's lines, copies' unit kinds and similarity at index c.
struct ClassesOutcome {
  size_t files = 0;  ///< files found, scanned or not
  long fragments = 0;
  size_t candidatePairs = 0;
  size_t verifiedPairs = 0;
  std::vector<FileLines> fileLines;
  uint64_t totalLines = 0;
  uint64_t duplicatedLines = 0;
  std::vector<FileFailure> failures;  ///< files not scanned, by name
  std::vector<std::vector<CloneLine>> classLines;
  std::vector<std::vector<std::string>> unitNames;
  std::vector<float> similarity;
  std::vector<ClassFingerprints> fingerprints;
  std::vector<Acceptance> acceptance;  ///< by kindred-ignore comments (scan/acceptance.h)
  std::vector<InnerGroup> innerGroups;
  std::vector<std::vector<CloneLine>> innerLines;  ///< per inner group
  /// Per class, the first of its files by name: the judge parses the files
  /// of classes that share it once. Only the class formation's own.
  std::vector<std::string> firstFiles;
};

/// Called after each step with its name, for the stage times of --verbose.
using StageLap = std::function<void(const char* step)>;

/// Stages 2 to 4 over every file's units: candidates, verified pairs,
/// classes, and what the judge and the reports need of them. False, with
/// the reason in error, when the vectors cannot be grouped.
bool formClasses(const ScanOptions& options, const std::vector<SourceUnits>& units, WorkPool& pool,
                 ClassesOutcome& outcome, const StageLap& lap, std::string& error,
                 ScanProgress* progress = nullptr);

/// Some of the classes and the inner groups that lie in them: what one
/// judge needs.
struct JudgeShard {
  std::vector<size_t> classes;  ///< their indices among all classes, ascending
  std::vector<std::vector<CloneLine>> classLines;  ///< of each of them
  std::vector<InnerGroup> innerGroups;  ///< cloneClass: index into this shard's classes
  std::vector<std::vector<CloneLine>> innerLines;
};

/// The outcome's classes cut into `count` shards (some empty when there are
/// fewer classes) of about equal work, the lines of their copies, taken in
/// the order of their first file, so that a file's classes are mostly
/// judged in one shard and parsed once. The verdicts do not depend on the cut.
std::vector<JudgeShard> judgeShards(const ClassesOutcome& outcome, size_t count);

/// Stage 5: the bug filter's finding for every class of the shard, the
/// inner groups' verdicts carried over, each id its class's index + 1.
/// The judge keeps the last batch's trees, for a scan that ends the process
/// after the reports never to pay for freeing them.
/// `judged`, when given, hears of each batch of clusters judged.
std::vector<ClusterFinding> judgeClasses(const JudgeShard& shard, ClusterJudge& judge,
                                         const std::function<void(size_t clusters)>& judged = nullptr);

/// The findings of the classes, with the outcome's counts, copies' unit
/// kinds and similarities.
void collectFindings(ClassesOutcome& outcome, std::vector<ClusterFinding> clusters, ScanFindings& findings);
