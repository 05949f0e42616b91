#include "bugfilter/scanweb.h"

#include <initializer_list>

// The bug filter searches a PHP clone's context among the same kinds as the
// parse tree's own contextual lookups.
const char** const cxtNodes = contextualNodes;

namespace {

// Kinds are looked up by name at each test: a name the grammar lacks is -1
// and matches no node.
bool isKind(Tree* node, const char* name) {
  return node != nullptr && node->type == getTypeID(name2id, name);
}

bool isKindOf(Tree* node, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (isKind(node, name)) return true;
  return false;
}

// The rules read children at fixed places; a node too short for the place
// has nothing there.
Tree* childAt(Tree* node, size_t position) {
  if (node == nullptr || position >= node->children.size()) return nullptr;
  return node->children[position];
}

const std::initializer_list<const char*> kControlTokens = {"T_IF",     "T_WHILE",   "T_DO", "T_FOR",
                                                          "T_SWITCH", "T_FOREACH", "T_TRY"};
const std::initializer_list<const char*> kLoopTokens = {"T_WHILE", "T_DO", "T_FOR", "T_FOREACH"};
const std::initializer_list<const char*> kElseifParts = {"elseif_list", "new_elseif_list"};

// A statement whose leading token is one of names.
bool isStatementLedBy(Tree* node, std::initializer_list<const char*> names) {
  return isKind(node, "unticked_statement") && isKindOf(childAt(node, 0), names);
}

bool isSwitch(Tree* context) { return isStatementLedBy(context, {"T_SWITCH"}); }

bool isIfLike(Tree* context) {
  return isStatementLedBy(context, {"T_IF", "T_SWITCH"}) || isKindOf(context, kElseifParts);
}

bool isLoop(Tree* context) { return isStatementLedBy(context, kLoopTokens); }

bool isException(Tree* context) {
  return isKind(context, "additional_catch") || isStatementLedBy(context, {"T_TRY"});
}

bool isControlConstruct(Tree* node) {
  return isStatementLedBy(node, kControlTokens) || isKindOf(node, kElseifParts);
}

// The middle part of a for header: its one expression, or the last of several.
Tree* forCondition(Tree* middle) {
  Tree* list = childAt(middle, 0);
  if (list == nullptr) return nullptr;
  return list->children.size() < 3 ? childAt(list, 0) : childAt(list, 2);
}

// A statement compares by its leading token.
Tree* comparedNode(Tree* context) {
  return isKind(context, "unticked_statement") ? childAt(context, 0) : context;
}

}  // namespace

bool ContextInconsistency_PHP::isContextConstruct(Tree* node) {
  if (!isContextual(node)) return false;
  return !isKind(node, "unticked_statement") || isKindOf(childAt(node, 0), kControlTokens);
}

_CloneContextT ContextInconsistency_PHP::getContext2(std::pair<long, long> range, std::string& file) {
  return searchContext(range, file, [this](Tree* node) { return isContextConstruct(node); });
}

Tree* ContextInconsistency_PHP::getContextNode(Tree* n) { return n; }

Tree* ContextInconsistency_PHP::getContextParent(Tree* n) {
  return enclosingContext(n, [this](Tree* node) { return isContextConstruct(node); });
}

Tree* ContextInconsistency_PHP::get_condition_within(Tree* n) {
  if (isKindOf(n, kElseifParts)) return childAt(n, 3);
  if (!isKind(n, "unticked_statement")) return nullptr;
  Tree* leading = childAt(n, 0);
  if (isKindOf(leading, {"T_IF", "T_WHILE", "T_SWITCH"})) return childAt(n, 2);
  if (isKind(leading, "T_DO")) return childAt(n, 4);
  if (isKind(leading, "T_FOR")) return forCondition(childAt(n, 4));
  return nullptr;
}

// Steps down through wrappers and parentheses in a loop rather than by
// recursion: parentheses can nest as deep as the parser allows.
Tree* ContextInconsistency_PHP::get_conditional_operator(Tree* n) {
  while (n != nullptr) {
    if (isKindOf(n, {"expr", "r_variable"})) {
      n = childAt(n, 0);
      continue;
    }
    if (!isKind(n, "expr_without_variable")) return n;
    Tree* first = childAt(n, 0);
    if (isKind(first, "T_LIST")) return childAt(n, 4);
    if (isKindOf(first, {"variable", "rw_variable", "expr"})) return childAt(n, 1);
    if (isKind(first, "internal_functions_in_yacc")) return childAt(first, 0);
    if (!isKind(first, "'('")) return first;
    n = childAt(n, 1);
  }
  return nullptr;
}

bool ContextInconsistency_PHP::isMainOperator(Tree*) { return false; }

bool ContextInconsistency_PHP::comparePHPContext2(_CloneContextT& a, _CloneContextT& b) {
  if (a.context_node_begin == nullptr) return b.context_node_begin == nullptr;
  if (b.context_node_begin == nullptr) return false;
  Tree* x = comparedNode(a.context_node_begin);
  Tree* y = comparedNode(b.context_node_begin);
  const std::initializer_list<const char*> ifLike = {"elseif_list", "new_elseif_list", "T_IF", "T_SWITCH"};
  const std::initializer_list<const char*> loops = {"T_WHILE", "T_DO", "T_FOR"};
  if (isKindOf(x, ifLike)) return isKindOf(y, ifLike);
  if (isKindOf(x, loops)) return isKindOf(y, loops);
  if (x == nullptr || y == nullptr) return x == y;
  return x->type == y->type;
}

bool ContextInconsistency_PHP::comparePHPConditions(_CloneContextT& a, _CloneContextT& b) {
  if (a.context_node_begin == nullptr) return b.context_node_begin == nullptr;
  if (b.context_node_begin == nullptr) return false;
  return compareTree(get_condition_within(a.context_node_begin), get_condition_within(b.context_node_begin));
}

bool ContextInconsistency_PHP::filter1() {
  return fallsIntoOneGroup([this](_CloneContextT& a, _CloneContextT& b) { return comparePHPContext2(a, b); });
}

bool ContextInconsistency_PHP::filter2() {
  return fallsIntoOneGroup([this](_CloneContextT& a, _CloneContextT& b) { return comparePHPConditions(a, b); });
}

namespace {

// How many of a cluster's contexts fall into each class.
struct ContextCounts {
  int ifLike = 0;       // A: ifs, elseifs and switches
  int switches = 0;     // E
  int nestedIfs = 0;    // C: ifs inside a control construct
  int ifsInLoops = 0;   // B: if-like contexts directly inside a loop
  int loops = 0;        // H
  int exceptions = 0;   // D
  int others = 0;       // G
};

void countContext(ContextCounts& counts, Tree* context, Tree* enclosing) {
  if (isIfLike(context)) {
    counts.ifLike++;
    if (isSwitch(context))
      counts.switches++;
    else if (isControlConstruct(enclosing))
      counts.nestedIfs++;
    if (isLoop(enclosing)) counts.ifsInLoops++;
  } else if (isLoop(context)) {
    counts.loops++;
  } else if (isException(context)) {
    counts.exceptions++;
  } else {
    counts.others++;
  }
}

int rankingCode(const ContextCounts& counts, int clones) {
  const int a = counts.ifLike, h = counts.loops, g = counts.others, d = counts.exceptions;
  if (d != 0 && d != clones) return 2;
  if (h == 0 && a > 0) {
    if (g == 0) return 4;
    bool ifsAccountedFor = a == counts.switches || counts.nestedIfs == a - counts.switches;
    return ifsAccountedFor ? -5 : 6;
  }
  if (h > 0 && a > 0) return g == 0 ? 1 : 0;
  if (h > 0) return g == 0 ? -2 : -4;
  return -8;
}

}  // namespace

int ContextInconsistency_PHP::buggy1() {
  ContextCounts counts;
  for (_ClonePointT& clone : clone_buffer) {
    Tree* context = contextOf(clone).context_node_begin;
    if (context == nullptr) continue;
    countContext(counts, context, getContextParent(context));
  }
  if (counts.loops > 0 && counts.ifLike > 0) buggy_scores[3] = counts.ifsInLoops;
  return rankingCode(counts, static_cast<int>(clone_buffer.size()));
}
