/*
 * Supplies the PHP side of comparing the code around clones. A clone's token range leads to the
 * nearest context construct; get_condition_within picks that construct's condition by a fixed
 * child position, and get_conditional_operator steps down to the node that heads it. The two
 * filters pass pairwise comparisons to the inherited grouping, and the ranking passes on a table
 * of class tests. Nodes are told apart by kind name and first child, so the child positions used
 * here have to match the grammar's rules.
 */
#include "bugfilter/scanweb.h"

#include <initializer_list>

#include "bugfilter/kindtests.h"

namespace {

// A statement led by one of these counts as a context, and the loop list below is a subset. A
// further catch is a node kind of its own, so it is not covered here.
const std::initializer_list<const char*> kControlTokens = {"T_IF",     "T_WHILE",   "T_DO", "T_FOR",
                                                          "T_SWITCH", "T_FOREACH", "T_TRY"};
const std::initializer_list<const char*> kLoopTokens = {"T_WHILE", "T_DO", "T_FOR", "T_FOREACH"};
const std::initializer_list<const char*> kElseifParts = {"elseif_list", "new_elseif_list"};

// A statement whose leading token is one of names.
bool isStatementLedBy(const NodeKinds& k, Tree* node, std::initializer_list<const char*> names) {
  return isKind(k, node, "unticked_statement") && isKindOf(k, childAt(node, 0), names);
}

bool isSwitch(const NodeKinds& k, Tree* context) { return isStatementLedBy(k, context, {"T_SWITCH"}); }

// A switch passes both this test and isSwitch, so the two classes overlap.
bool isIfLike(const NodeKinds& k, Tree* context) {
  return isStatementLedBy(k, context, {"T_IF", "T_SWITCH"}) || isKindOf(k, context, kElseifParts);
}

bool isLoop(const NodeKinds& k, Tree* context) { return isStatementLedBy(k, context, kLoopTokens); }

bool isException(const NodeKinds& k, Tree* context) {
  return isKind(k, context, "additional_catch") || isStatementLedBy(k, context, {"T_TRY"});
}

// A try passes here and in isException; an additional_catch passes only there.
bool isControlConstruct(const NodeKinds& k, Tree* node) {
  return isStatementLedBy(k, node, kControlTokens) || isKindOf(k, node, kElseifParts);
}

// The tests are matched by position, so their order matters. The fifth place holds no test for
// PHP.
const ContextClasses kPhpClasses = {isIfLike, isSwitch, isControlConstruct, isLoop, nullptr, isException};

// The middle part of a for header: its one expression, or the last of several.
Tree* forCondition(Tree* middle) {
  // For a middle part of $i < 5, $j < 6 the list holds an inner list, a comma and $j < 6, so index
  // 2 is the last test; a single test sits at index 0. An empty middle part has no list, and the
  // null return must come before its children are counted.
  Tree* list = childAt(middle, 0);
  if (list == nullptr) return nullptr;
  return list->children.size() < 3 ? childAt(list, 0) : childAt(list, 2);
}

// A statement compares by its leading token.
Tree* comparedNode(const NodeKinds& k, Tree* context) {
  return isKind(k, context, "unticked_statement") ? childAt(context, 0) : context;
}

}  // namespace

bool ContextInconsistency_PHP::isContextConstruct(Tree* node) {
  const NodeKinds& k = kinds();
  if (!isContextual(node)) return false;
  // Kinds other than unticked_statement need only be contextual. A statement must also lead with a
  // control token, which rules out blocks, assignments and statements without children.
  return !isKind(k, node, "unticked_statement") || isKindOf(k, childAt(node, 0), kControlTokens);
}

_CloneContextT ContextInconsistency_PHP::getContext2(std::pair<long, long> range, std::string& file) {
  return searchContext(range, file, [this](Tree* node) { return isContextConstruct(node); });
}

Tree* ContextInconsistency_PHP::getContextNode(Tree* n) { return n; }

Tree* ContextInconsistency_PHP::getContextParent(Tree* n) {
  return enclosingContext(n, [this](Tree* node) { return isContextConstruct(node); });
}

Tree* ContextInconsistency_PHP::get_condition_within(Tree* n) {
  const NodeKinds& k = kinds();
  // The earlier list, T_ELSEIF and '(' come first, which puts the condition at index 3.
  if (isKindOf(k, n, kElseifParts)) return childAt(n, 3);
  if (!isKind(k, n, "unticked_statement")) return nullptr;
  Tree* leading = childAt(n, 0);
  if (isKindOf(k, leading, {"T_IF", "T_WHILE", "T_SWITCH"})) return childAt(n, 2);
  // The body stands before the condition: T_DO, body, T_WHILE, '(' and then index 4.
  if (isKind(k, leading, "T_DO")) return childAt(n, 4);
  if (isKind(k, leading, "T_FOR")) return forCondition(childAt(n, 4));
  return nullptr;
}

// Steps down through wrappers and parentheses in a loop rather than by
// recursion: parentheses can nest as deep as the parser allows.
Tree* ContextInconsistency_PHP::get_conditional_operator(Tree* n) {
  const NodeKinds& k = kinds();
  while (n != nullptr) {
    if (isKindOf(k, n, {"expr", "r_variable"})) {
      n = childAt(n, 0);
      continue;
    }
    if (!isKind(k, n, "expr_without_variable")) return n;
    Tree* first = childAt(n, 0);
    if (isKind(k, first, "T_LIST")) return childAt(n, 4);
    // A leading operand means that the operator follows it, as '<' does in $a < 1 or T_INC in
    // $a++.
    if (isKindOf(k, first, {"variable", "rw_variable", "expr"})) return childAt(n, 1);
    if (isKind(k, first, "internal_functions_in_yacc")) return childAt(first, 0);
    // Anything else in front is the answer itself, such as the '!' of !$n or a lone scalar. Only
    // an opening parenthesis sends the loop on to what it encloses.
    if (!isKind(k, first, "'('")) return first;
    n = childAt(n, 1);
  }
  return nullptr;
}

bool ContextInconsistency_PHP::isMainOperator(Tree*) { return false; }

bool ContextInconsistency_PHP::comparePHPContext2(_CloneContextT& a, _CloneContextT& b) {
  const NodeKinds& k = kinds();
  // T_FOREACH is in neither group, so a foreach matches another foreach but not a while.
  return sameContextByTable(k, a.context_node_begin, b.context_node_begin, comparedNode,
                            {{"elseif_list", "new_elseif_list", "T_IF", "T_SWITCH"}, {"T_WHILE", "T_DO", "T_FOR"}});
}

bool ContextInconsistency_PHP::comparePHPConditions(_CloneContextT& a, _CloneContextT& b) {
  return compareConditions(a, b);
}

bool ContextInconsistency_PHP::filter1() {
  return fallsIntoOneGroup([this](_CloneContextT& a, _CloneContextT& b) { return comparePHPContext2(a, b); });
}

bool ContextInconsistency_PHP::filter2() {
  return fallsIntoOneGroup([this](_CloneContextT& a, _CloneContextT& b) { return comparePHPConditions(a, b); });
}

int ContextInconsistency_PHP::buggy1() { return rankContexts(kPhpClasses); }
