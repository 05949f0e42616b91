/*
 * Carries a scan from file names to findings: files are cut into fragments, all fragments together
 * are formed into classes of copies, the classes are dealt out to shards and judged, and the
 * verdicts are joined with the counts and fingerprints kept meanwhile. The index of a class ties
 * this together: the per-class lists of ClassesOutcome share it, and a finding's id is that index
 * plus one. Parallel loops write into lists sized beforehand, each task to its own slots, so the
 * results keep their order whichever thread finishes first.
 */
#include "scan/stages.h"

#include <memory>

#include "languages/languages.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "scan/acceptance.h"
#include "scan/classfindings.h"
#include "scan/progress.h"

namespace fs = std::filesystem;

std::vector<SizedFile> largestFirst(const std::vector<std::string>& paths) {
  std::vector<SizedFile> sized;
  for (size_t i = 0; i < paths.size(); i++) {
    std::error_code unknown;
    uintmax_t size = fs::file_size(paths[i], unknown);
    // On failure file_size returns the largest uintmax_t, which would put an unreadable file first
    // and ruin the totals; 0 puts it last. The error is not reported here, as the file stays in
    // the list and fails when it is read.
    sized.push_back({unknown ? 0 : size, i});
  }
  std::stable_sort(sized.begin(), sized.end(), [](const SizedFile& a, const SizedFile& b) { return a.size > b.size; });
  return sized;
}

namespace {

unsigned treeThreadsFor(unsigned threads, const MemoryBudget& budget, const std::vector<std::string>& files) {
  // A limit of 0 means no limit, and the files' sizes need not be looked up.
  if (budget.limit() == 0) return threads;
  std::vector<uint64_t> sizes;
  for (const SizedFile& file : largestFirst(files)) sizes.push_back(file.size);
  return budget.threadsFor(threads, sizes);
}

}  // namespace

ScanThreads::ScanThreads(unsigned threads, const MemoryBudget& budget, const std::vector<std::string>& files)
    : all_(threads) {
  unsigned treeThreads = treeThreadsFor(threads, budget, files);
  // A second pool exists only when the budget allows fewer threads than the scan has. Otherwise
  // trees() hands out the same pool as all().
  if (treeThreads < threads) trees_ = std::make_unique<WorkPool>(treeThreads);
}

uintmax_t totalSize(const std::vector<SizedFile>& files) {
  uintmax_t total = 0;
  for (const SizedFile& file : files) total += file.size;
  return total;
}

bool isReadError(const std::string& error) {
  // rfind with position 0 tries the start of the text only, so this is a prefix test: an error
  // that has the same words further in is not a read error.
  return error.rfind("cannot open: ", 0) == 0 || error.rfind("cannot read: ", 0) == 0;
}

int scanDimension(const std::vector<SourceUnits>& units) {
  // Up to the last language a file is of, so that a scan of PHP alone
  // hashes its vectors in PHP's dimensions as it always did.
  const auto& table = languageTable();
  // Starts at one row, so even a scan without files gets the dimension of the first language.
  size_t rows = 1;
  // The inner loop begins at the rows already needed, so the number can only grow. With kind
  // counts of 100, 50 and 70 in the table, one file of the second language gives two rows and a
  // dimension of 150.
  for (const SourceUnits& file : units)
    for (size_t row = rows; row < table.size(); row++)
      if (&languageFor(file.file) == &table[row].language()) rows = row + 1;
  int dimension = 0;
  // Languages before the last one used count even if no file is of them, because unitsOfFiles
  // gives out the bases over the whole table.
  for (size_t row = 0; row < rows; row++) dimension += table[row].language().kinds().count();
  return dimension;
}

std::vector<SourceUnits> unitsOfFiles(const UnitOptions& options, const std::vector<std::string>& files,
                                      WorkPool& pool, ScanProgress* progress) {
  // Each file is cut by its own language's grammar, its counts in
  // dimensions after those of the languages before it in the table.
  std::vector<std::unique_ptr<UnitGrammar>> grammars;
  // Sum of the kind counts of the languages so far: counts of 100, 50 and 70 give the bases 0, 100
  // and 150, so no two languages share a dimension. scanDimension has to add up the same table in
  // the same order.
  uint32_t base = 0;
  for (const LanguageRow& row : languageTable()) {
    grammars.push_back(std::make_unique<UnitGrammar>(row.language(), base));
    base += uint32_t(row.language().kinds().count());
  }
  // Languages are told apart by address, so each must be a single object. A language without a
  // grammar here would get the first one's.
  auto grammarOf = [&](const std::string& file) -> const UnitGrammar& {
    const Language& language = languageFor(file);
    for (const auto& grammar : grammars)
      if (&grammar->language() == &language) return *grammar;
    return *grammars.front();
  };
  std::vector<SourceUnits> units(files.size());
  std::vector<SizedFile> order = largestFirst(files);
  if (progress) progress->startStage("parsing", files.size(), "files", double(totalSize(order)));
  pool.forEach(order.size(), [&](size_t position) {
    // The work goes by size, but the result is stored at the file's place in the given list, so
    // units[i] belongs to files[i].
    size_t index = order[position].index;
    units[index] = unitsOfFile(grammarOf(files[index]), files[index], options);
    if (progress) progress->advance(1, double(order[position].size));
  });
  return units;
}

namespace {

// Files that did not parse stay in units, where other code refers to files by index; this only
// lists them, marking those that could not be read. The sort makes the list independent of the
// order of the input.
std::vector<FileFailure> failuresOf(const std::vector<SourceUnits>& units) {
  std::vector<FileFailure> failures;
  for (const SourceUnits& file : units)
    if (!file.parsed) failures.push_back({file.file, file.error, isReadError(file.error)});
  std::sort(failures.begin(), failures.end(), [](const FileFailure& a, const FileFailure& b) { return a.file < b.file; });
  return failures;
}

bool isInnerOnly(const std::vector<SourceUnits>& units, const FragmentRef& ref) {
  return units[ref.file].fragments[ref.fragment].innerOnly;
}

// Stages 2 to 4: fragments to candidate pairs, verified pairs and classes.
bool cloneClassesOf(const ScanOptions& options, const std::vector<SourceUnits>& units, const VectorSet& vectors,
                    const std::vector<FragmentRef>& refs, WorkPool& pool, ClassesOutcome& outcome,
                    std::vector<CloneClass>& classes, std::vector<VerifiedPair>& verified, const StageLap& lap,
                    std::string& error, ScanProgress* progress) {
  CandidateOptions candidateOptions;
  candidateOptions.grouping = options.grouping;
  candidateOptions.grouping.threads = pool.threads();
  candidateOptions.maxNeighbours = options.maxNeighbours;
  std::vector<CandidatePair> candidates;
  if (progress) progress->startStage("finding candidates");
  // The comma expression puts the context before the reason already in error, then yields false.
  if (!findCandidates(vectors, candidateOptions, candidates, error)) return error = "cannot group the vectors: " + error, false;
  outcome.candidatePairs = candidates.size();
  lap("candidates");
  if (progress) progress->startStage("comparing", candidates.size(), "candidate pairs");
  verified = verifyCandidates(units, refs, candidates, options.similarity, pool, [&](size_t pairs) {
    if (progress) progress->advance(pairs);
  });
  outcome.verifiedPairs = verified.size();
  lap("verified pairs");
  // Swapping with an empty temporary gives the memory back before the classes are formed; clear()
  // would keep the capacity.
  std::vector<CandidatePair>().swap(candidates);
  auto regionSimilarity = [&](const CloneRegion& a, const CloneRegion& b) {
    // One matcher per thread, reused from call to call, so calls on different threads never share
    // its state.
    thread_local TokenMatcher matcher;
    return copySimilarity(matcher, units, {a.file, a.firstToken, a.lastToken}, {b.file, b.firstToken, b.lastToken},
                          options.similarity);
  };
  if (progress) progress->startStage("forming classes");
  // A pair with an inner-only fragment on either side takes no part in forming classes. It stays
  // in verified, from which formClasses later builds the inner groups.
  std::vector<VerifiedPair> copies;
  for (const VerifiedPair& pair : verified)
    if (!isInnerOnly(units, refs[pair.a]) && !isInnerOnly(units, refs[pair.b])) copies.push_back(pair);
  // The limits of class formation depend on the language of the file, so one scan may apply
  // several sets of them.
  auto rulesOf = [&](uint32_t file) {
    const Language& language = languageFor(units[file].file);
    const auto& forming = language.classForming;
    return FormingRules{forming.rounds, forming.comparisonsPerRegion, forming.runsInOrder};
  };
  classes = formCloneClasses(placesOfFragments(units, refs), copies, regionSimilarity, options.similarity, rulesOf);
  return true;
}

std::string firstFileOf(const CloneClass& cloneClass, const std::vector<SourceUnits>& units) {
  // Needs a class with at least one region. The result is the smallest name in string order, not
  // the file of the first region.
  std::string first = units[cloneClass.regions[0].file].file;
  for (const CloneRegion& region : cloneClass.regions) first = std::min(first, units[region.file].file);
  return first;
}

}  // namespace

bool formClasses(const ScanOptions& options, const std::vector<SourceUnits>& units, WorkPool& pool,
                 ClassesOutcome& outcome, const StageLap& lap, std::string& error, ScanProgress* progress) {
  outcome.files = units.size();
  outcome.failures = failuresOf(units);
  std::vector<FragmentRef> refs;
  // Fills refs along with the vectors. Verified pairs name their fragments by index into refs, so
  // the two must stay together and unchanged through the steps below.
  VectorSet vectors = vectorsOfUnits(units, refs, scanDimension(units), &pool);
  outcome.fragments = long(vectors.size());
  std::vector<CloneClass> classes;
  std::vector<VerifiedPair> verified;
  if (!cloneClassesOf(options, units, vectors, refs, pool, outcome, classes, verified, lap, error, progress))
    return false;
  outcome.acceptance = acceptInSource(classes, units);
  outcome.innerGroups = innerUnitGroups(classes, verified, units, refs);
  lap("classes");
  // What the judge and the reports take of each class, on the pool: each
  // class's own, so the order of the work changes nothing.
  TokenKeys keys(phpLanguage().kinds());
  constexpr size_t CLASSES_PER_RUN = 32;
  // Sized before the parallel loop, as the threads write to different elements at once and a list
  // that grew meanwhile would move them.
  outcome.fingerprints.resize(classes.size());
  outcome.classLines.resize(classes.size());
  outcome.unitNames.resize(classes.size());
  outcome.similarity.resize(classes.size());
  outcome.firstFiles.resize(classes.size());
  forEachRun(&pool, classes.size(), CLASSES_PER_RUN, [&](size_t first, size_t last) {
    for (size_t c = first; c < last; c++) {
      outcome.fingerprints[c] = fingerprintsOf(keys, classes[c], units);
      outcome.classLines[c] = cloneLinesOf(classes[c], units, vectors, refs);
      outcome.unitNames[c] = unitNamesOf(classes[c], units, refs);
      outcome.similarity[c] = classes[c].similarity;
      outcome.firstFiles[c] = firstFileOf(classes[c], units);
    }
  });
  // A loop of its own, since inner groups are numbered apart from classes and there may be more or
  // fewer of them.
  outcome.innerLines.resize(outcome.innerGroups.size());
  forEachRun(&pool, outcome.innerGroups.size(), CLASSES_PER_RUN, [&](size_t first, size_t last) {
    for (size_t g = first; g < last; g++) outcome.innerLines[g] = innerLinesOf(outcome.innerGroups[g], units, vectors, refs);
  });
  // Only a carrier: countLines writes to a ScanFindings, and the three line figures are taken over
  // from it.
  ScanFindings counted;
  countLines(units, classes, counted);
  outcome.fileLines = std::move(counted.fileLines);
  outcome.totalLines = counted.totalLines;
  outcome.duplicatedLines = counted.duplicatedLines;
  return true;
}

namespace {

// What judging a class costs, about: its copies' lines, which the judge
// parses and compares.
uint64_t judgingWork(const std::vector<CloneLine>& lines) {
  uint64_t work = 0;
  // A negative offset is raised to 0 before the cast, which would otherwise turn it into a huge
  // number. The added 1 gives every copy some weight: offsets of 9 and 0 make 10 + 1 = 11.
  for (const CloneLine& line : lines) work += uint64_t(std::max(0L, line.offset)) + 1;
  return work;
}

// Each class's shard: the classes in order, a shard closed once it holds
// its share of the work (rounded up, so that no more than `count` close
// and the last is never left with the rest). A shard of equal classes
// holds equal numbers of them; one of a few large classes fewer of them.
std::vector<size_t> shardsByWork(const std::vector<std::vector<CloneLine>>& classLines, const std::vector<size_t>& order,
                                 size_t count) {
  uint64_t total = 0;
  for (const std::vector<CloneLine>& lines : classLines) total += judgingWork(lines);
  // Needs a count of at least 1, which judgeShards ensures. Work of 3, 3, 2 and 2 in three shards
  // gives a share of (10 + 2) / 3 = 4: the first shard closes at 6, the second at 4, and the third
  // stays empty.
  uint64_t share = (total + count - 1) / count;
  std::vector<size_t> shardOf(classLines.size());
  size_t shard = 0;
  uint64_t held = 0;
  for (size_t c : order) {
    shardOf[c] = shard;
    held += judgingWork(classLines[c]);
    // The class that reaches the share still belongs to the shard it closes. The last shard never
    // closes, which keeps the index below count.
    if (held >= share && shard + 1 < count) shard++, held = 0;
  }
  return shardOf;
}

}  // namespace

std::vector<JudgeShard> judgeShards(const ClassesOutcome& outcome, size_t count) {
  size_t classes = outcome.classLines.size();
  std::vector<size_t> order(classes);
  for (size_t c = 0; c < classes; c++) order[c] = c;
  // Only an outcome straight from formClasses is sure to have the first files. Without one for
  // each class, the classes are dealt out by index.
  if (outcome.firstFiles.size() == classes)
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return outcome.firstFiles[a] < outcome.firstFiles[b]; });
  std::vector<JudgeShard> shards(std::max<size_t>(count, 1));
  std::vector<size_t> shardOf = shardsByWork(outcome.classLines, order, shards.size());
  std::vector<size_t> localIndex(classes);
  // Goes by class index and not by order, so that each shard's classes ascend, as readJudgeShard
  // demands.
  for (size_t c = 0; c < classes; c++) {
    JudgeShard& shard = shards[shardOf[c]];
    // Taken before the push, the size is the place the class is about to get.
    localIndex[c] = shard.classes.size();
    shard.classes.push_back(c);
    shard.classLines.push_back(outcome.classLines[c]);
  }
  for (size_t g = 0; g < outcome.innerGroups.size(); g++) {
    InnerGroup group = outcome.innerGroups[g];
    JudgeShard& shard = shards[shardOf[group.cloneClass]];
    // From the scan's index to the shard's, after the shard was looked up by the old one. In a
    // shard of classes 2 and 5, a group in class 5 gets 1.
    group.cloneClass = localIndex[group.cloneClass];
    shard.innerGroups.push_back(std::move(group));
    shard.innerLines.push_back(outcome.innerLines[g]);
  }
  return shards;
}

std::vector<ClusterFinding> judgeClasses(const JudgeShard& shard, ClusterJudge& judge,
                                         const std::function<void(size_t clusters)>& judged) {
  // The classes' lines, then those of the inner groups, go to the judge;
  // the bug filter parses the files with copies again, a batch at a time.
  std::vector<std::vector<CloneLine>> clusters = shard.classLines;
  clusters.insert(clusters.end(), shard.innerLines.begin(), shard.innerLines.end());
  std::vector<ClusterFinding> findings = judge.judge(clusters, judged);
  // The inner groups' findings begin after those of the classes, at the index passed last. The
  // loop below relies on findings then holding no more entries than the shard has classes.
  adoptInnerVerdicts(shard.innerGroups, findings, shard.classLines.size());
  // The index is that among all classes, so ids agree across shards: class 4 gets id 5 wherever it
  // was judged.
  for (size_t c = 0; c < findings.size(); c++) findings[c].id = long(shard.classes[c] + 1);
  return findings;
}

// Entry c of clusters must be the finding of class c, so findings from several shards have to be
// in class order before the call. The file lines are moved out, which leaves the outcome without
// them.
void collectFindings(ClassesOutcome& outcome, std::vector<ClusterFinding> clusters, ScanFindings& findings) {
  findings.fragments = outcome.fragments;
  findings.candidatePairs = outcome.candidatePairs;
  findings.verifiedPairs = outcome.verifiedPairs;
  findings.fileLines = std::move(outcome.fileLines);
  findings.totalLines = outcome.totalLines;
  findings.duplicatedLines = outcome.duplicatedLines;
  findings.clusters = std::move(clusters);
  for (size_t c = 0; c < findings.clusters.size(); c++) {
    findings.clusters[c].units = outcome.unitNames[c];
    findings.clusters[c].similarity = outcome.similarity[c];
    findings.clusters[c].fingerprint = outcome.fingerprints[c].whole;
    findings.clusters[c].copyFingerprints = outcome.fingerprints[c].copies;
    findings.clusters[c].copyEdges = outcome.fingerprints[c].edges;
    // The list may be shorter than the classes or empty; findings beyond its end keep the
    // acceptance they came with.
    if (c < outcome.acceptance.size()) findings.clusters[c].acceptance = outcome.acceptance[c];
  }
}
