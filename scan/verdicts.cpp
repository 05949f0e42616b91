#include "scan/verdicts.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "bugfilter/scanweb.h"
#include "scan/findingsio.h"
#include "scan/workerpool.h"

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

ClusterFinding judgeCluster(ContextInconsistency_PHP& rules, const std::vector<std::string>& lines, long id) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::istringstream in(text);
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

// The engine of a worker process, made on its first chunk: its parse cache
// then serves every later chunk the worker gets.
ContextInconsistency_PHP& workerRules() {
  static ContextInconsistency_PHP* rules = nullptr;
  if (rules == nullptr) {
    TokenTreeMap::init_shared_data();
    rules = new ContextInconsistency_PHP();
    rules->initNodes(cxtNodes);
  }
  return *rules;
}

// Clusters go to chunks by their first file, so that a file's clusters meet
// in one worker and the file is parsed once there; several chunks per worker
// even out their sizes.
std::vector<std::vector<size_t>> chunksByFirstFile(const std::vector<std::vector<std::string>>& clusters,
                                                   size_t chunkCount) {
  std::vector<std::vector<size_t>> chunks(chunkCount);
  std::hash<std::string> hash;
  for (size_t i = 0; i < clusters.size(); i++) {
    std::string line = clusters[i].empty() ? "" : clusters[i][0];
    size_t file = line.find("FILE "), end = line.rfind(" LINE");
    std::string name = file == std::string::npos || end == std::string::npos ? line : line.substr(file, end - file);
    chunks[hash(name) % chunkCount].push_back(i);
  }
  return chunks;
}

}  // namespace

std::vector<ClusterFinding> judgeClusters(const std::vector<std::vector<std::string>>& clusters, int workers,
                                          const std::string& scratchDir, std::vector<FileFailure>& failures) {
  std::vector<ClusterFinding> findings(clusters.size());
  for (size_t i = 0; i < clusters.size(); i++) findings[i].id = i + 1;
  size_t chunkCount = std::max<size_t>(1, std::min<size_t>(clusters.size(), 4 * std::max(workers, 1)));
  std::vector<std::vector<size_t>> chunks = chunksByFirstFile(clusters, chunkCount);
  std::vector<std::string> chunkFiles;
  for (size_t k = 0; k < chunks.size(); k++) chunkFiles.push_back(scratchDir + "/verdicts-" + std::to_string(k));
  auto judgeChunk = [&](const std::string& chunkFile) {
    size_t k = std::stoul(chunkFile.substr(chunkFile.rfind('-') + 1));
    std::ofstream out(chunkFile);
    for (size_t cluster : chunks[k]) writeFinding(out, judgeCluster(workerRules(), clusters[cluster], cluster + 1));
    return JobOutcome{static_cast<bool>(out.flush()), "cannot write " + chunkFile};
  };
  runInWorkerProcesses(chunkFiles, workers, judgeChunk, [&](size_t k, const JobOutcome& outcome) {
    std::ifstream in(chunkFiles[k]);
    ClusterFinding finding;
    size_t read = 0;
    while (outcome.ok && readFinding(in, finding))
      if (finding.id >= 1 && static_cast<size_t>(finding.id) <= findings.size()) findings[finding.id - 1] = finding, read++;
    if (read < chunks[k].size())
      failures.push_back({"(bug filter)", std::to_string(chunks[k].size() - read) + " clusters not judged: " + outcome.message});
    std::remove(chunkFiles[k].c_str());
  });
  return findings;
}
