#include "scan/verdicts.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <system_error>

#include "bugfilter/scanweb.h"
#include "parsetree/frontend.h"

namespace {

// The words a report uses for the kinds of context.
std::string contextWord(Tree* context) {
  static const std::map<std::string, std::string> leadingTokens = {
      {"T_IF", "if"},     {"T_WHILE", "while"},     {"T_DO", "do"}, {"T_FOR", "for"},
      {"T_SWITCH", "switch"}, {"T_FOREACH", "foreach"}, {"T_TRY", "try"}};
  static const std::map<std::string, std::string> kinds = {
      {"elseif_list", "elseif"},
      {"new_elseif_list", "elseif"},
      {"additional_catch", "catch"},
      {"unticked_function_declaration_statement", "function"},
      {"unticked_class_declaration_statement", "class"},
      {"start", "file"}};
  const std::string& kind = getTypeName(id2name, context->type);
  if (kind == "unticked_statement" && !context->children.empty()) {
    auto word = leadingTokens.find(getTypeName(id2name, context->children[0]->type));
    if (word != leadingTokens.end()) return word->second;
  }
  auto word = kinds.find(kind);
  return word == kinds.end() ? kind : word->second;
}

// The source text of a subtree: its tokens, separated by blanks.
std::string tokenText(Tree* node) {
  std::string text;
  std::vector<Tree*> pending{node};
  while (!pending.empty()) {
    Tree* next = pending.back();
    pending.pop_back();
    if (next == nullptr) continue;
    if (Terminal* token = next->toTerminal()) {
      if (!text.empty()) text += ' ';
      text += *token->value;
    }
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child) pending.push_back(*child);
  }
  return text;
}

CloneFinding describeClone(ContextInconsistency_PHP& rules, _ClonePointT& clone) {
  CloneFinding finding{clone.text, clone.file, clone.line, clone.offset, clone.tbid, clone.teid,
                       clone.node_num, clone.nvars, clone.dist, "", 0, "", ""};
  _CloneContextT context = rules.getContext2({clone.tbid, clone.teid}, clone.file);
  Tree* construct = context.context_node_begin;
  if (construct == nullptr) return finding;
  finding.contextKind = contextWord(construct);
  finding.contextLine = construct->min;
  Tree* condition = rules.get_condition_within(construct);
  if (condition == nullptr) return finding;
  finding.condition = tokenText(condition);
  finding.conditionalOperator = tokenText(rules.get_conditional_operator(condition));
  return finding;
}

// The cluster's lines as the rules read them, one line feed after each.
std::string clusterText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

ClusterFinding judgeCluster(ContextInconsistency_PHP& rules, const std::vector<std::string>& lines, long id) {
  std::istringstream in(clusterText(lines));
  rules.readCluster(in);
  rules.runRules();
  ClusterFinding finding;
  finding.id = id;
  finding.filterMask = rules.filter_mask;
  std::copy(rules.buggy_scores, rules.buggy_scores + 5, finding.buggyScores);
  finding.suspicious = isClusterReported(rules.filter_mask, rules.buggy_scores);
  std::ostringstream report;
  rules.outputCluster(report);
  finding.report = report.str();
  finding.rankLine = finding.report.substr(0, finding.report.find('\n'));
  for (_ClonePointT& clone : rules.clone_buffer) finding.clones.push_back(describeClone(rules, clone));
  return finding;
}

// The files the rules will look up for the cluster: read the way readCluster
// reads it, so that no file is missed.
std::vector<std::string> filesOfCluster(const std::vector<std::string>& lines) {
  std::istringstream in(clusterText(lines));
  std::vector<std::string> files;
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    _ClonePointT clone;
    if (clone.read(line.c_str()) && std::find(files.begin(), files.end(), clone.file) == files.end())
      files.push_back(clone.file);
  }
  return files;
}

}  // namespace

ClusterJudge::ClusterJudge(int parserCount) : parserCount(std::max(parserCount, 1)) {
  TokenTreeMap::init_shared_data();
  rules = std::make_unique<ContextInconsistency_PHP>();
  rules->initNodes(cxtNodes);
}

ClusterJudge::~ClusterJudge() { stopParsing(); }

void ClusterJudge::parseAhead(std::vector<std::string> files) {
  std::lock_guard<std::mutex> lock(guard);
  queued.insert(queued.end(), files.begin(), files.end());
  changed.notify_all();
  startParsers();
}

void ClusterJudge::startParsers() {
  if (!parsers.empty()) return;
  stopping = false;
  for (int i = 0; i < parserCount; i++) {
    try {
      parsers.emplace_back([this] { parseQueued(); });
      running++;
    } catch (const std::system_error&) {
      break;
    }
  }
}

// Until the clusters' own order is queued, an empty queue means waiting for
// more; after it, the end.
void ClusterJudge::parseQueued() {
  TokenRangeCounter numbering;
  std::unique_lock<std::mutex> lock(guard);
  for (;;) {
    changed.wait(lock, [this] { return stopping || !queued.empty() || !moreToCome; });
    if (stopping || queued.empty()) break;
    std::string file = std::move(queued.front());
    queued.pop_front();
    if (!taken.insert(file).second) continue;
    lock.unlock();
    Parsed parsed{file, parseAndNumber(file.c_str(), numbering), {}};
    if (parsed.tree != nullptr) parsed.tokens = std::make_shared<const std::vector<Tree*>>(numberedTokensOf(parsed.tree));
    lock.lock();
    handedOver.push_back(std::move(parsed));
    changed.notify_all();
  }
  running--;
  changed.notify_all();
}

void ClusterJudge::stopParsing() {
  {
    std::lock_guard<std::mutex> lock(guard);
    stopping = true;
    changed.notify_all();
  }
  for (std::thread& parser : parsers) parser.join();
  parsers.clear();
  std::unique_lock<std::mutex> lock(guard);
  cacheHandedOver(lock);
}

void ClusterJudge::cacheHandedOver(std::unique_lock<std::mutex>& lock) {
  std::vector<Parsed> parsed;
  parsed.swap(handedOver);
  lock.unlock();
  for (Parsed& file : parsed) {
    if (file.tree == nullptr)
      unparsed.insert(file.file);
    else
      rules->adoptTree(file.file, file.tree, std::move(file.tokens));
  }
  lock.lock();
}

// The files the thread has not started on yet, in the order the clusters
// first name them; what it parsed ahead and no cluster names is kept.
void ClusterJudge::queueInNeedOrder(const std::vector<std::vector<std::string>>& filesByCluster) {
  std::vector<std::string> order;
  std::set<std::string> seen;
  for (const std::vector<std::string>& files : filesByCluster)
    for (const std::string& file : files)
      if (seen.insert(file).second) order.push_back(file);
  std::lock_guard<std::mutex> lock(guard);
  queued.assign(order.begin(), order.end());
  moreToCome = false;
  changed.notify_all();
  startParsers();
}

// Waits until every file is in the cache. A file the thread could not parse,
// or did not reach, is left to the rules, which parse it (and say why it
// fails) themselves once the thread has stopped.
void ClusterJudge::awaitFiles(const std::vector<std::string>& files) {
  std::unique_lock<std::mutex> lock(guard);
  for (const std::string& file : files) {
    for (;;) {
      cacheHandedOver(lock);
      if (rules->fn2tree.count(file) != 0) break;
      if (running == 0 || unparsed.count(file) != 0 || (taken.count(file) == 0 && queued.empty())) {
        lock.unlock();
        stopParsing();
        return;
      }
      changed.wait(lock, [this] { return !handedOver.empty() || running == 0; });
    }
  }
}

std::vector<ClusterFinding> ClusterJudge::judge(const std::vector<std::vector<std::string>>& clusters) {
  std::vector<std::vector<std::string>> filesByCluster;
  for (const std::vector<std::string>& lines : clusters) filesByCluster.push_back(filesOfCluster(lines));
  queueInNeedOrder(filesByCluster);
  if (parserCount > 1 && clusters.size() > 1) return judgeSideBySide(clusters);
  std::vector<ClusterFinding> findings;
  for (size_t i = 0; i < clusters.size(); i++) {
    awaitFiles(filesByCluster[i]);
    findings.push_back(judgeCluster(*rules, clusters[i], static_cast<long>(i) + 1));
  }
  stopParsing();
  return findings;
}

// Once the clusters' files are queued the threads stop when the queue is
// empty: waiting for them leaves every file that parses in the cache.
void ClusterJudge::finishParsing() {
  for (std::thread& parser : parsers) parser.join();
  parsers.clear();
  std::unique_lock<std::mutex> lock(guard);
  cacheHandedOver(lock);
}

// The engine's caches only remember answers the trees give, so a cluster
// gets the same finding from any engine, whatever it judged before.
std::vector<ClusterFinding> ClusterJudge::judgeSideBySide(const std::vector<std::vector<std::string>>& clusters) {
  finishParsing();
  std::vector<std::unique_ptr<ContextInconsistency_PHP>> engines;
  for (int i = 1; i < parserCount; i++) {
    auto engine = std::make_unique<ContextInconsistency_PHP>();
    engine->initNodes(cxtNodes);
    for (const auto& [file, tree] : rules->fn2tree) engine->adoptTree(file, tree, rules->numbered_tokens.at(tree));
    engines.push_back(std::move(engine));
  }
  std::vector<ClusterFinding> findings(clusters.size());
  std::atomic<size_t> next{0};
  auto judgeNext = [&](ContextInconsistency_PHP& engine) {
    for (size_t i; (i = next++) < clusters.size();)
      findings[i] = judgeCluster(engine, clusters[i], static_cast<long>(i) + 1);
  };
  std::vector<std::thread> judges;
  for (auto& engine : engines) {
    try {
      judges.emplace_back(judgeNext, std::ref(*engine));
    } catch (const std::system_error&) {
      break;
    }
  }
  judgeNext(*rules);
  for (std::thread& judge : judges) judge.join();
  return findings;
}
