#include "scan/verdicts.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "bugfilter/scanbase.h"
#include "languages/languages.h"
#include "parsetree/nodepool.h"
#include "scan/classkind.h"
#include "scan/copycontext.h"
#include "scan/slips.h"

namespace {

const char* wordFor(const ContextWord* words, const std::string& kind) {
  for (const ContextWord* word = words; word != nullptr && word->kind != nullptr; word++)
    if (kind == word->kind) return word->word;
  return nullptr;
}

// The words a report uses for the kinds of context, the language's.
std::string contextWord(const Language& language, Tree* context) {
  const ContextWords& words = language.contextWords;
  std::map<int, std::string>& names = language.kinds().id2name;
  const std::string& kind = getTypeName(names, context->type);
  if (words.statement != nullptr && kind == words.statement && !context->children.empty())
    if (const char* word = wordFor(words.leadingTokens, getTypeName(names, context->children[0]->type)))
      return word;
  const char* word = wordFor(words.kinds, kind);
  return word == nullptr ? kind : word;
}

// The conditions the copy runs under, each once, and the nearest of its
// early exits.
void describeGuards(TokenTreeMap& rules, _ClonePointT& clone, CloneFinding& finding) {
  ParseTree* tree = rules.parseCache().treeOf(clone.file);
  const std::vector<Tree*>* tokens = tree == nullptr ? nullptr : rules.parseCache().tokensOf(tree);
  if (tokens == nullptr) return;
  std::pair<long, long> range{clone.tbid, clone.teid};
  Tree* covering = rules.tokenRange2Tree2(range, tree);
  std::set<std::string> seen;
  std::vector<ExitGuard> exits;
  for (const CopyGuard& guard : copyGuardsOf(*rules.language(), *tokens, range, covering, &exits)) {
    if (!seen.insert(guard.shape).second) continue;
    finding.guardShapes.push_back(guard.shape);
    finding.guardPhrases.push_back(guard.phrase);
    if (isDefensiveCheck(*rules.language(), guard.shape)) finding.defensiveGuards.push_back(guard.shape);
  }
  if (exits.empty()) return;
  finding.exitCondition = exits.back().exitCondition;
  finding.exitLine = exits.back().line;
}

// The copy as found, with the context of what was judged of it.
CloneFinding describeClone(TokenTreeMap& rules, const _ClonePointT& found, _ClonePointT& judged) {
  CloneFinding finding{found.text, found.file, found.line, found.offset, found.tbid, found.teid,
                       found.node_num, found.nvars, found.dist, "", 0, "", ""};
  _CloneContextT context = rules.getContext2({judged.tbid, judged.teid}, judged.file);
  Tree* construct = context.context_node_begin;
  if (construct == nullptr) return finding;
  describeGuards(rules, judged, finding);
  finding.contextKind = contextWord(*rules.language(), construct);
  finding.contextLine = construct->min;
  Tree* condition = rules.get_condition_within(construct);
  if (condition == nullptr) return finding;
  finding.condition = tokenText(condition);
  finding.conditionalOperator = tokenText(rules.get_conditional_operator(condition));
  finding.conditionShape = canonicalShape(foldedShape(*rules.language(), condition));
  return finding;
}

// The clone judged on tokens range of its file: its fields and its line say so.
void judgeOn(const Language& language, _ClonePointT& clone, const std::vector<Tree*>& tokens,
             std::pair<long, long> range) {
  clone.tbid = range.first;
  clone.teid = range.second;
  if (range.first >= 1 && range.first <= range.second && static_cast<size_t>(range.second) <= tokens.size()) {
    clone.line = tokens[range.first - 1]->min;
    clone.offset = tokens[range.second - 1]->max - clone.line + 1;
  }
  clone.nvars = variablesIn(language, tokens, range);
  clone.text = writeCloneLine(clone);
}

// Copies longer than the shortest by more than this many tokens are judged
// on what they share with it: fewer than any construct around a copy adds.
constexpr long LIKE_EXTENT_TOKENS = 4;

// Copies are compared like with like. A class can hold copies of unlike
// extent (a whole method, and the case of a switch it shares with another
// copy): each copy longer than the shortest is judged on the part it shares
// with the shortest (alignedSpan). And a copy that begins at
// a statement and ends inside it is judged on the whole statement
// (judgedRange), so that the way a copy was cut never becomes a context of
// its own. Each copy's variables are its own, counted over what is judged.
// Token numbers come from clone lines, outside input: their differences are
// formed wide.
__int128 extentOf(long first, long last) { return static_cast<__int128>(last) - first; }

// Whether two copies begin with a token of one kind: one that begins with
// a construct the other lacks (`switch (...) { case ...:` before the
// shared code) is judged on the shared code, however little longer it is.
bool startsAlike(const std::vector<Tree*>& a, std::pair<long, long> ra, const std::vector<Tree*>& b,
                 std::pair<long, long> rb) {
  auto first = [](const std::vector<Tree*>& tokens, long at) {
    return at >= 1 && static_cast<size_t>(at) <= tokens.size() ? tokens[at - 1]->type : -1;
  };
  return first(a, ra.first) == first(b, rb.first);
}

// The part of the shortest copy that every other copy shares: a shortest
// copy that holds its own guard (a window from `if ($x !== null) {`, where
// another copy holds the exit `if (null === $x) throw ...;` before the same
// code) is judged without it, so that the guard is the copy's context as
// it is the others'.
std::pair<long, long> sharedPart(const std::vector<_ClonePointT>& copies,
                                 const std::vector<const std::vector<Tree*>*>& tokens, size_t shortest) {
  std::pair<long, long> whole{copies[shortest].tbid, copies[shortest].teid}, core = whole;
  for (size_t i = 0; i < copies.size(); i++) {
    if (i == shortest || tokens[i] == nullptr) continue;
    std::pair<long, long> shared =
        alignedSpan(*tokens[i], {copies[i].tbid, copies[i].teid}, *tokens[shortest], whole);
    core = {std::max(core.first, shared.first), std::min(core.second, shared.second)};
  }
  if (core.first > core.second) return whole;
  if (core == whole) return core;
  // Whole statements of the shared part: the run it was aligned from may
  // begin inside one (`is_numeric ( $x ) ) {` of two unlike tests).
  const std::vector<Tree*>& text = *tokens[shortest];
  auto at = [&](long token) -> const std::string& { return *text[static_cast<size_t>(token - 1)]->toTerminal()->value; };
  auto ends = [&](long token) { return at(token) == ";" || at(token) == "}" || at(token) == "{"; };
  std::pair<long, long> statements = core;
  while (statements.first <= statements.second && statements.first > whole.first && !ends(statements.first - 1))
    statements.first++;
  while (statements.second >= statements.first && statements.second < whole.second && at(statements.second) != ";" &&
         at(statements.second) != "}")
    statements.second--;
  return statements.first <= statements.second ? statements : core;
}

void judgeLikeWithLike(TokenTreeMap& rules, std::vector<_ClonePointT>& copies) {
  std::vector<const std::vector<Tree*>*> tokens(copies.size(), nullptr);
  std::vector<ParseTree*> trees(copies.size(), nullptr);
  size_t shortest = copies.size();
  for (size_t i = 0; i < copies.size(); i++) {
    trees[i] = rules.parseCache().treeOf(copies[i].file);
    if (trees[i] != nullptr) tokens[i] = rules.parseCache().tokensOf(trees[i]);
    if (tokens[i] == nullptr) continue;
    if (shortest == copies.size() ||
        extentOf(copies[i].tbid, copies[i].teid) < extentOf(copies[shortest].tbid, copies[shortest].teid))
      shortest = i;
  }
  if (shortest == copies.size()) return;
  std::pair<long, long> core = sharedPart(copies, tokens, shortest);
  for (size_t i = 0; i < copies.size(); i++) {
    if (tokens[i] == nullptr) continue;
    std::pair<long, long> range{copies[i].tbid, copies[i].teid};
    if (i == shortest) range = core;
    bool longer = extentOf(range.first, range.second) > extentOf(core.first, core.second) + LIKE_EXTENT_TOKENS;
    if (i != shortest && (longer || !startsAlike(*tokens[shortest], core, *tokens[i], range)))
      range = alignedSpan(*tokens[shortest], core, *tokens[i], range);
    judgeOn(*rules.language(), copies[i], *tokens[i],
            judgedRange(*rules.language(), range, rules.tokenRange2Tree2(range, trees[i])));
  }
}

// Whether every judged copy of a class is a uniform list.
bool allUniform(TokenTreeMap& rules) {
  for (const _ClonePointT& clone : rules.clones()) {
    ParseTree* tree = rules.parseCache().treeOf(clone.file);
    const std::vector<Tree*>* tokens = tree == nullptr ? nullptr : rules.parseCache().tokensOf(tree);
    if (tokens == nullptr || !isUniformList(*rules.language(), *tokens, {clone.tbid, clone.teid})) return false;
  }
  return !rules.clones().empty();
}

// The kind of code the copies as found are (classkind.h).
CodeKind kindOfCopies(TokenTreeMap& rules, const std::vector<_ClonePointT>& copies) {
  std::vector<CopyTokens> tokens;
  for (const _ClonePointT& copy : copies) {
    ParseTree* tree = rules.parseCache().treeOf(copy.file);
    tokens.push_back({tree == nullptr ? nullptr : rules.parseCache().tokensOf(tree), {copy.tbid, copy.teid}, copy.file});
  }
  return kindOfClass(*rules.language(), tokens);
}

// Copies that share less of their names and strings than this
// are alike in shape only: runs of `print`, `$form->add...` or checks that
// each return an error, on other data. Read on judged samples of the
// corpora the scan is tuned on (scan/README.md).
constexpr double FEWEST_SHARED_SPELLINGS = 0.4;
// Of a larger class, the copies whose spellings are compared.
constexpr size_t SPELLINGS_COMPARED = 8;

// Whether some copy, as found, shares too little of its names with every
// other copy for the class to be judged (what it is judged on is cut to
// what the copies share, and shares more).
bool alikeOnlyInShape(TokenTreeMap& rules, const std::vector<_ClonePointT>& copies) {
  std::vector<const std::vector<Tree*>*> tokens;
  std::vector<std::pair<long, long>> ranges;
  for (const _ClonePointT& clone : copies) {
    if (tokens.size() == SPELLINGS_COMPARED) break;
    ParseTree* tree = rules.parseCache().treeOf(clone.file);
    const std::vector<Tree*>* all = tree == nullptr ? nullptr : rules.parseCache().tokensOf(tree);
    if (all == nullptr) return false;
    tokens.push_back(all);
    ranges.emplace_back(clone.tbid, clone.teid);
  }
  for (size_t i = 0; i < tokens.size(); i++) {
    double best = 0;
    for (size_t j = 0; j < tokens.size() && best < FEWEST_SHARED_SPELLINGS; j++)
      if (j != i) best = std::max(best, sharedSpellings(*rules.language(), *tokens[i], ranges[i], *tokens[j], ranges[j]));
    if (tokens.size() >= 2 && best < FEWEST_SHARED_SPELLINGS) return true;
  }
  return false;
}

// How far past the copies' ends a slip is looked for, where every copy goes
// on alike: about a short condition and the statement it guards.
constexpr size_t SLIP_REACH_TOKENS = 40;

// The slip among the copies as found, in words: "Copy 2 (f.php:12) has ...".
void findSlip(TokenTreeMap& rules, const std::vector<_ClonePointT>& copies, ClusterFinding& finding) {
  std::vector<CopySpan> spans;
  for (const _ClonePointT& copy : copies) {
    ParseTree* tree = rules.parseCache().treeOf(copy.file);
    const std::vector<Tree*>* all = tree == nullptr ? nullptr : rules.parseCache().tokensOf(tree);
    if (all == nullptr || copy.tbid < 1 || copy.tbid > copy.teid || static_cast<size_t>(copy.teid) > all->size()) return;
    spans.push_back({all, static_cast<size_t>(copy.tbid - 1), static_cast<size_t>(copy.teid - 1)});
  }
  std::vector<std::vector<Tree*>> tokens;
  std::vector<int64_t> lastLines;
  bool pastTheCopies = false;
  for (const CopySpan& span : widenedOverLikeTokensAfter(*rules.language(), spans, SLIP_REACH_TOKENS)) {
    tokens.emplace_back(span.tokens->begin() + long(span.first), span.tokens->begin() + long(span.last) + 1);
    lastLines.push_back((*span.tokens)[span.last]->max);
    pastTheCopies = pastTheCopies || span.last > spans[lastLines.size() - 1].last;
  }
  std::optional<Slip> slip = slipAmong(*rules.language(), tokens);
  if (!slip) return;
  if (pastTheCopies) finding.slipLastLines = lastLines;
  finding.slipCopy = static_cast<int>(slip->copy);
  finding.slip = "Copy " + std::to_string(slip->copy + 1) + " (" + copies[slip->copy].file + ":" +
                 std::to_string(slip->line) + ") " + slip->difference + ".";
}

// The check one copy's own leading header lacks or adds, in words.
void findHeaderCheck(TokenTreeMap& rules, const std::vector<_ClonePointT>& copies, ClusterFinding& finding) {
  std::vector<std::vector<Tree*>> tokens;
  for (const _ClonePointT& copy : copies) {
    ParseTree* tree = rules.parseCache().treeOf(copy.file);
    const std::vector<Tree*>* all = tree == nullptr ? nullptr : rules.parseCache().tokensOf(tree);
    if (all == nullptr || copy.tbid < 1 || copy.tbid > copy.teid || static_cast<size_t>(copy.teid) > all->size()) return;
    tokens.emplace_back(all->begin() + (copy.tbid - 1), all->begin() + copy.teid);
  }
  std::optional<HeaderCheck> check = headerCheckAmong(*rules.language(), tokens);
  if (!check) return;
  finding.headerCheckCopy = static_cast<int>(check->copy);
  finding.headerCheck = "Copy " + std::to_string(check->copy + 1) + " (" + copies[check->copy].file + ":" +
                        std::to_string(check->line) + ") " + check->difference + ".";
  // A defensive test one copy of three or more lacks is the likeliest
  // missed check; one of two copies, or a part one copy adds, less so.
  bool defensive = check->lacks && isDefensiveCheck(*rules.language(), check->shape);
  bool majority = copies.size() >= 3;
  finding.headerCheckConfidence = majority && defensive ? "high" : majority || defensive ? "medium" : "low";
}

ClusterFinding judgeCluster(TokenTreeMap& rules, const std::vector<CloneLine>& clones, long id) {
  rules.clearBuffer();
  std::vector<_ClonePointT> asFound;
  for (const CloneLine& clone : clones) asFound.emplace_back(clone);
  std::vector<_ClonePointT> judged = asFound;
  judgeLikeWithLike(rules, judged);
  for (const _ClonePointT& clone : judged) rules.addClone(clone);
  rules.runRules();
  ClusterFinding finding;
  finding.id = id;
  finding.filterMask = rules.filterMask();
  std::copy(rules.buggyScores(), rules.buggyScores() + 5, finding.buggyScores);
  finding.suspicious = isClusterReported(rules.filterMask(), rules.buggyScores());
  finding.uniform = allUniform(rules) || alikeOnlyInShape(rules, asFound);
  finding.kind = kindOfCopies(rules, asFound);
  // The copies as found, or else as judged: a copy longer than the others
  // aligns with them only on the part it shares with them.
  if (!finding.uniform) findSlip(rules, asFound, finding);
  if (!finding.uniform && finding.slip.empty()) findSlip(rules, judged, finding);
  if (!finding.uniform && finding.slip.empty()) findHeaderCheck(rules, asFound, finding);
  std::ostringstream report;
  rules.outputCluster(report);
  finding.report = report.str();
  finding.rankLine = finding.report.substr(0, finding.report.find('\n'));
  // The contexts are those of what was judged; the copies stay as found.
  for (size_t i = 0; i < judged.size(); i++)
    finding.clones.push_back(describeClone(rules, asFound[i], judged[i]));
  return finding;
}

// The files the rules will look up for the cluster.
std::vector<std::string> filesOfCluster(const std::vector<CloneLine>& clones) {
  std::vector<std::string> files;
  for (const CloneLine& clone : clones)
    if (std::find(files.begin(), files.end(), clone.file) == files.end()) files.push_back(clone.file);
  return files;
}

}  // namespace

ClusterJudge::ClusterJudge(WorkPool& pool, uint64_t sourceBudget, const Language& language)
    : pool_(pool), sourceBudget_(sourceBudget), language_(language) {
  TokenTreeMap::init_shared_data();
}

ClusterJudge::~ClusterJudge() { evictAllBut({}); }

namespace {

uint64_t sourceSize(const std::string& file) {
  std::error_code unknown;
  uint64_t size = std::filesystem::file_size(file, unknown);
  return unknown ? 0 : size;
}

}  // namespace

// A little under what a parsed file takes, on average, per byte of its source.
constexpr uint64_t TREE_BYTES_PER_SOURCE_BYTE = 32;

// Clusters in the order of their first file (files of one folder are
// judged together), each batch growing while its files fit the budget.
std::vector<std::vector<size_t>> ClusterJudge::batches(const std::vector<std::vector<std::string>>& filesByCluster) const {
  std::vector<size_t> order(filesByCluster.size());
  std::vector<std::string> firstFile(filesByCluster.size());
  for (size_t c = 0; c < order.size(); c++) {
    order[c] = c;
    if (!filesByCluster[c].empty())
      firstFile[c] = *std::min_element(filesByCluster[c].begin(), filesByCluster[c].end());
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return firstFile[a] < firstFile[b]; });
  std::map<std::string, uint64_t> sizes;
  std::vector<std::vector<size_t>> result;
  std::set<std::string> files;  // of the batch being filled
  uint64_t held = 0;
  auto sourceAdded = [&](size_t c) {
    uint64_t added = 0;
    for (const std::string& file : filesByCluster[c]) {
      if (files.count(file) != 0) continue;
      auto [entry, fresh] = sizes.try_emplace(file, 0);
      if (fresh) entry->second = sourceSize(file);
      added += entry->second;
    }
    return added;
  };
  for (size_t c : order) {
    uint64_t added = sourceAdded(c);
    if (result.empty() || (held > 0 && held + added > sourceBudget_)) {
      result.emplace_back();
      files.clear();
      held = 0;
      added = sourceAdded(c);
    }
    result.back().push_back(c);
    files.insert(filesByCluster[c].begin(), filesByCluster[c].end());
    held += added;
  }
  return result;
}

uint64_t ClusterJudge::sourceToParse(const std::set<std::string>& files) const {
  uint64_t bytes = 0;
  for (const std::string& file : files)
    if (cache_.count(file) == 0) bytes += sourceSize(file);
  return bytes;
}

void ClusterJudge::parseMissing(const std::vector<std::string>& files) {
  std::vector<std::string> missing;
  for (const std::string& file : files)
    if (cache_.count(file) == 0) missing.push_back(file);
  // Largest first, so that no large file starts last and the batch waits on it alone.
  std::vector<uint64_t> sizes;
  for (const std::string& file : missing) sizes.push_back(sourceSize(file));
  std::vector<size_t> order(missing.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  std::vector<std::string> byOrder;
  for (size_t i : order) byOrder.push_back(missing[i]);
  missing = std::move(byOrder);
  std::vector<Parsed> parsed(missing.size());
  pool_.forEach(missing.size(), [&](size_t i) {
    parsed[i].tree = parseAndNumber(languageOf(missing[i]), missing[i].c_str());
    if (parsed[i].tree != nullptr)
      parsed[i].tokens = std::make_shared<const std::vector<Tree*>>(numberedTokensOf(parsed[i].tree));
  });
  parses_ += missing.size();
  for (size_t i = 0; i < missing.size(); i++) cache_.emplace(missing[i], std::move(parsed[i]));
}

// The engines' caches only remember answers the trees give, so a cluster
// gets the same finding from any engine, whatever it judged before.
void ClusterJudge::judgeBatch(const std::vector<size_t>& batch, const std::vector<std::vector<CloneLine>>& clusters,
                              std::vector<ClusterFinding>& findings) {
  size_t engineCount = std::min<size_t>(pool_.threads(), batch.size());
  // Each thread's engines, one per language its clusters are of, made as needed.
  std::vector<std::map<const Language*, std::unique_ptr<TokenTreeMap>>> engines(engineCount);
  auto engineFor = [&](size_t e, const std::vector<CloneLine>& cluster) -> TokenTreeMap& {
    const Language& language = cluster.empty() ? language_ : languageOf(cluster.front().file);
    std::unique_ptr<TokenTreeMap>& engine = engines[e][&language];
    if (engine == nullptr) {
      engine = language.rules(language);
      // Failures too: a file that did not parse is not parsed again by the rules.
      for (const auto& [file, parsed] : cache_) engine->parseCache().adopt(file, parsed.tree, parsed.tokens);
    }
    return *engine;
  };
  std::atomic<size_t> next{0};
  pool_.forEach(engineCount, [&](size_t e) {
    for (size_t i; (i = next++) < batch.size();)
      findings[batch[i]] =
          judgeCluster(engineFor(e, clusters[batch[i]]), clusters[batch[i]], static_cast<long>(batch[i]) + 1);
  });
  // The trees are the judge's: an engine would keep them until the exit.
  for (auto& byLanguage : engines)
    for (auto& [language, engine] : byLanguage)
      for (auto& [file, tree] : engine->parseCache().release())
        if (cache_.count(file) == 0) cache_[file].tree = tree;  // parsed by the rules themselves
  // Each engine's caches freed on a thread of its own, not one after another.
  pool_.forEach(engines.size(), [&](size_t e) { engines[e].clear(); });
}

const Language& ClusterJudge::languageOf(const std::string& file) const {
  const Language* byExtension = languageOfExtension(file);
  return byExtension != nullptr ? *byExtension : language_;
}

// The trees are freed on the pool, so that each thread's node pools get
// blocks back for the trees it parses next.
void ClusterJudge::evictAllBut(const std::set<std::string>& kept) {
  std::vector<ParseTree*> freed;
  for (auto entry = cache_.begin(); entry != cache_.end();) {
    if (kept.count(entry->first) != 0) {
      ++entry;
      continue;
    }
    freed.push_back(entry->second.tree);
    entry = cache_.erase(entry);
  }
  pool_.forEach(freed.size(), [&](size_t i) { delete freed[i]; });
}

std::vector<ClusterFinding> ClusterJudge::judge(const std::vector<std::vector<CloneLine>>& clusters,
                                                const std::function<void(size_t clusters)>& judged) {
  std::vector<std::vector<std::string>> filesByCluster;
  for (const std::vector<CloneLine>& clones : clusters) filesByCluster.push_back(filesOfCluster(clones));
  std::vector<std::vector<size_t>> planned = batches(filesByCluster);
  std::vector<ClusterFinding> findings(clusters.size());
  // Each batch's trees take the memory of the last one's (a fifth of the
  // stage went to the system mapping it afresh); what is left over goes
  // back when the batches are done.
  nodepool::ChunkReserve reuseFreedTrees;
  for (size_t b = 0; b < planned.size(); b++) {
    std::set<std::string> files;
    for (size_t c : planned[b]) files.insert(filesByCluster[c].begin(), filesByCluster[c].end());
    parseMissing(std::vector<std::string>(files.begin(), files.end()));
    judgeBatch(planned[b], clusters, findings);
    if (judged) judged(planned[b].size());
    std::set<std::string> next;
    if (b + 1 < planned.size())
      for (size_t c : planned[b + 1]) next.insert(filesByCluster[c].begin(), filesByCluster[c].end());
    // The last batch's trees stay for the destructor. Of the memory freed,
    // what the next batch's new trees will take stays.
    if (b + 1 < planned.size()) {
      nodepool::ChunkReserve::keepAtMost(TREE_BYTES_PER_SOURCE_BYTE * sourceToParse(next));
      evictAllBut(next);
    }
  }
  return findings;
}
