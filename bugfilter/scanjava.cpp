/*
 * Reads Java syntax trees by node kind and child position to tell which construct a clone belongs
 * to, what that construct's condition is, and which node is the condition's operator. The
 * overrides supply the Java part, while grouping, ranking and the walk down to an operator are
 * left to shared helpers, which get a comparison, a table of kind tests or a step function. The
 * positions follow the shapes of one Java grammar, so a changed grammar rule needs its index and
 * size checks changed here as well. A construct that lacks the expected part yields null.
 */
#include "bugfilter/scanjava.h"

#include <initializer_list>

#include "bugfilter/kindtests.h"

namespace {

// Every kind the rules classify or lift. Interface bodies are left out: the
// interface declaration around one is the context already.
const char* javaContextualKinds[] = {
    "class_declaration", "interface_declaration", "constructor_declaration", "method_declaration",
    "abstract_method_declaration", "if_then_statement", "if_then_else_statement", "if_then_else_statement_nsi",
    "switch_statement", "while_statement", "while_statement_nsi", "for_statement", "for_statement_nsi",
    "do_statement", "synchronized_statement", "try_statement", "catch_clause", "finally", "throw_statement",
    nullptr};

const std::initializer_list<const char*> kIfLike = {"if_then_statement", "if_then_else_statement",
                                                   "if_then_else_statement_nsi", "switch_statement"};
// Without do_statement, a do loop agrees just with another do loop when contexts are compared,
// although isRankedLoop counts it as a loop. A do against a while therefore makes two context
// classes for filter1, but two loops for the ranking.
const std::initializer_list<const char*> kComparedLoops = {"for_statement", "for_statement_nsi", "while_statement",
                                                          "while_statement_nsi"};
const std::initializer_list<const char*> kHandlers = {"catch_clause", "finally"};

bool isIfLike(const NodeKinds& k, Tree* context) { return isKindOf(k, context, kIfLike); }
bool isSwitch(const NodeKinds& k, Tree* context) { return isKind(k, context, "switch_statement"); }
bool isRankedLoop(const NodeKinds& k, Tree* context) { return isKindOf(k, context, kComparedLoops) || isKind(k, context, "do_statement"); }
bool isControl(const NodeKinds& k, Tree* context) { return isIfLike(k, context) || isRankedLoop(k, context); }
bool isSynchronized(const NodeKinds& k, Tree* context) { return isKind(k, context, "synchronized_statement"); }
bool isRankedException(const NodeKinds& k, Tree* context) {
  return isKindOf(k, context, {"throw_statement", "try_statement", "catch_clause", "finally"});
}

// Filled by position: the six tests share one signature, so two of them swapped would still
// compile and change the ranking codes.
const ContextClasses kJavaClasses = {isIfLike, isSwitch, isControl, isRankedLoop, isSynchronized,
                                     isRankedException};

// Near the root the climb may run out of parents before levels reaches zero; the result is then
// null, as for a method_declaration that is itself the root.
Tree* ancestor(Tree* n, int levels) {
  for (; levels > 0; levels--) n = parentOf(n);
  return n;
}

// A catch clause always lies in a try statement; a hand-made tree may hold
// one without, and the clause then stands for itself.
Tree* enclosingTry(const NodeKinds& k, Tree* clause) {
  // The climb has no fixed depth because catches nodes nest: a later clause may sit under one
  // catches or several before the try statement is reached.
  for (Tree* n = clause->parent; n != nullptr; n = n->parent)
    if (isKind(k, n, "try_statement")) return n;
  return clause;
}

// Operators of the binary expression kinds stand between the first operand
// and the rest; those of the unary ones in front.
const std::initializer_list<const char*> kBinaryKinds = {
    "conditional_expression", "conditional_or_expression", "conditional_and_expression", "inclusive_or_expression",
    "exclusive_or_expression", "and_expression", "equality_expression", "relational_expression", "shift_expression",
    "additive_expression", "multiplicative_expression"};
const std::initializer_list<const char*> kUnaryKinds = {"unary_expression", "trap_overflow_corner_case",
                                                       "unary_expression_not_plus_minus"};

// A primary without parentheses and of one part: what that part is.
OperatorStep singlePrimaryStep(const NodeKinds& k, Tree* n, Tree* part) {
  // The literal's own child is the answer, so that conditions are told apart by the kind of
  // literal token and not merely by being literals.
  if (isKind(k, part, "literal")) return found(childAt(part, 0));
  if (isKindOf(k, part, {"THIS_TK", "class_instance_creation_expression", "method_invocation", "array_access"}))
    return found(part);
  // In both kinds the second child is taken; for a field access of the form primary, dot, name
  // that is the dot.
  if (isKindOf(k, part, {"field_access", "type_literals"})) return found(childAt(part, 1));
  return found(n);
}

// The parenthesis test must come before the size test: "( expression )" has three children too,
// and would otherwise answer with the expression node instead of the operator inside it.
OperatorStep primaryStep(const NodeKinds& k, Tree* n) {
  Tree* first = childAt(n, 0);
  if (isKind(k, first, "OP_TK")) return descend(childAt(n, 1));
  if (n->children.size() >= 2) return found(childAt(n, 1));
  return singlePrimaryStep(k, n, first);
}

// An operator kind with one child stands for that child.
OperatorStep listedKindStep(Tree* n, size_t operatorPlace) {
  // The grammar wraps a plain operand in a chain of one-child operator kinds. For "a < b" the
  // relational_expression has three children and place 1 gives the LT_TK; for a lone "a" the same
  // kind has one child and the walk goes on below it.
  return n->children.size() >= 2 ? found(childAt(n, operatorPlace)) : descend(childAt(n, 0));
}

// One step of the walk: descend continues with the given child, found ends with the given node.
// Either may be handed null when the child is not there, and the answer is then null.
OperatorStep javaOperatorStep(const NodeKinds& k, Tree* n) {
  if (isKindOf(k, n, {"expression", "assignment_expression", "postfix_expression", "name", "primary"}))
    return descend(childAt(n, 0));
  // The second child is the assignment_operator node, which the next step unwraps to its token,
  // going through assign_any if there is one.
  if (isKind(k, n, "assignment")) return descend(childAt(n, 1));
  if (isKind(k, n, "assignment_operator")) {
    Tree* op = childAt(n, 0);
    return found(isKind(k, op, "assign_any") ? childAt(op, 0) : op);
  }
  if (isKindOf(k, n, kBinaryKinds)) return listedKindStep(n, 1);
  if (isKindOf(k, n, kUnaryKinds)) return listedKindStep(n, 0);
  if (isKindOf(k, n, {"pre_increment_expression", "pre_decrement_expression"})) return found(childAt(n, 0));
  if (isKindOf(k, n, {"post_increment_expression", "post_decrement_expression", "qualified_name"}))
    return found(childAt(n, 1));
  if (isKind(k, n, "primary_no_new_array")) return primaryStep(k, n);
  if (isKind(k, n, "array_creation_expression")) return found(childAt(childAt(n, 0), 0));
  // Kinds without a rule, tokens among them, answer for themselves; this is how a condition that
  // is a bare name ends at its ID_TK.
  return found(n);
}

// The third child, when the node has at least minimum children.
Tree* thirdChildIfAtLeast(Tree* n, size_t minimum) { return n->children.size() >= minimum ? childAt(n, 2) : nullptr; }

// Two shapes occur: the head wrapped in a while_expression, or keyword, parentheses and condition
// directly under the statement. Both keep the condition in third place, but of different nodes.
Tree* whileCondition(const NodeKinds& k, Tree* n) {
  Tree* first = childAt(n, 0);
  if (isKind(k, first, "while_expression")) return childAt(first, 2);
  return thirdChildIfAtLeast(n, 4);
}

// A complete head has exactly four children: keyword, opening parenthesis, declaration, closing
// parenthesis.
Tree* caughtDeclaration(const NodeKinds& k, Tree* clause) {
  Tree* head = childAt(clause, 0);
  if (head == nullptr || head->children.size() != 4) return nullptr;
  Tree* parameter = childAt(head, 2);
  return isKind(k, parameter, "formal_parameter") ? parameter : nullptr;
}

}  // namespace

// The extern declaration in the header gives this external linkage; a const at namespace scope
// would otherwise be private to this file.
const char** const javaCxtNodes = javaContextualKinds;

Tree* TokenTreeMap_Java::getContextNode(Tree* n) {
  const NodeKinds& k = kinds();
  // Whether a kind is contextual depends on the table given to initNodes, so the lifts below apply
  // just to kinds in that table. The interface_body case needs a table other than javaCxtNodes.
  if (n == nullptr || !isContextual(n)) return n;
  if (isKindOf(k, n, {"class_declaration", "constructor_declaration", "finally"})) return n->parent;
  if (isKindOf(k, n, {"method_declaration", "interface_declaration", "abstract_method_declaration"}))
    return ancestor(n, 2);
  if (isKind(k, n, "interface_body")) return ancestor(n, 3);
  if (isKind(k, n, "catch_clause")) return enclosingTry(k, n);
  return n;
}

Tree* TokenTreeMap_Java::get_condition_within(Tree* n) {
  const NodeKinds& k = kinds();
  if (n == nullptr) return nullptr;
  size_t size = n->children.size();
  if (isKindOf(k, n, {"if_then_statement", "if_then_else_statement", "if_then_else_statement_nsi"}))
    return thirdChildIfAtLeast(n, 4);
  if (isKindOf(k, n, {"while_statement", "while_statement_nsi"})) return whileCondition(k, n);
  // Five parts are initializer, semicolon, condition, semicolon, body; seven add the update and
  // the closing parenthesis. With any other count the third child is not taken for a condition.
  if (isKindOf(k, n, {"for_statement", "for_statement_nsi"})) return size == 5 || size == 7 ? childAt(n, 2) : nullptr;
  if (isKind(k, n, "switch_statement")) {
    Tree* head = childAt(n, 0);
    return head == nullptr ? nullptr : thirdChildIfAtLeast(head, 4);
  }
  if (isKind(k, n, "do_statement")) return childAt(n, 4);
  if (isKind(k, n, "synchronized_statement")) return thirdChildIfAtLeast(n, 5);
  if (isKind(k, n, "throw_statement")) return size >= 3 ? childAt(n, 1) : nullptr;
  if (isKind(k, n, "catch_clause")) return caughtDeclaration(k, n);
  return nullptr;
}

// The lambda binds the node kinds by reference, which is enough because the walk ends before this
// call returns.
Tree* TokenTreeMap_Java::get_conditional_operator(Tree* n) {
  const NodeKinds& k = kinds();
  return operatorBelow(n, [&k](Tree* node) { return javaOperatorStep(k, node); });
}

bool TokenTreeMap_Java::isMainOperator(Tree*) { return false; }

bool TokenTreeMap_Java::compareJContext2(_CloneContextT& a, _CloneContextT& b) {
  const NodeKinds& k = kinds();
  // Each inner list is one class of interchangeable kinds. An if and a switch agree through the
  // first list, while two try statements, being in none, agree because their kinds are equal.
  return sameContextByTable(k, a.context_node_begin, b.context_node_begin, asItself, {kIfLike, kComparedLoops, kHandlers});
}

bool TokenTreeMap_Java::compareJConditions(_CloneContextT& a, _CloneContextT& b) { return compareConditions(a, b); }

bool TokenTreeMap_Java::filter1() {
  return fallsIntoOneGroup([this](_CloneContextT& a, _CloneContextT& b) { return compareJContext2(a, b); });
}

int TokenTreeMap_Java::buggy1() { return rankContexts(kJavaClasses); }
