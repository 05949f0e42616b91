#include "scan/verdicts.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "bugfilter/scanweb.h"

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

}  // namespace

ClusterJudge::ClusterJudge() {
  TokenTreeMap::init_shared_data();
  rules = std::make_unique<ContextInconsistency_PHP>();
  rules->initNodes(cxtNodes);
}

ClusterJudge::~ClusterJudge() { finishParsingAhead(); }

void ClusterJudge::parseAhead(std::vector<std::string> files) {
  finishParsingAhead();
  stopAhead = false;
  ahead = std::thread([this, files = std::move(files)] {
    for (const std::string& file : files) {
      if (stopAhead) return;
      rules->parseAhead(file);
    }
  });
}

void ClusterJudge::finishParsingAhead() {
  stopAhead = true;
  if (ahead.joinable()) ahead.join();
}

std::vector<ClusterFinding> ClusterJudge::judge(const std::vector<std::vector<std::string>>& clusters) {
  finishParsingAhead();
  std::vector<ClusterFinding> findings;
  for (const std::vector<std::string>& lines : clusters)
    findings.push_back(judgeCluster(*rules, lines, static_cast<long>(findings.size()) + 1));
  return findings;
}
