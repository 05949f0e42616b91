// Node tests shared by the rule sets. Kinds are looked up by name in the
// rules' registry at each test: a name the grammar lacks is -1 and matches
// no node.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "parsetree/synmodel.h"

inline bool isKind(const NodeKinds& kinds, Tree* node, const char* name) {
  return node != nullptr && node->type == kinds.id(name);
}

inline bool isKindOf(const NodeKinds& kinds, Tree* node, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (isKind(kinds, node, name)) return true;
  return false;
}

/// Whether the node is of a kind the null-terminated table names (a null table names none).
inline bool isKindIn(const NodeKinds& kinds, Tree* node, const char* const* names) {
  for (const char* const* name = names; node != nullptr && name != nullptr && *name != nullptr; name++)
    if (isKind(kinds, node, *name)) return true;
  return false;
}

/// The rules read children at fixed places; a node too short for the place
/// (or no node at all) has nothing there.
inline Tree* childAt(Tree* node, size_t position) {
  if (node == nullptr || position >= node->children.size()) return nullptr;
  return node->children[position];
}

/// The rule shared by every comparison of two contexts: a clone without a
/// context matches only another one without. decided is set when either is null.
inline bool bothOrNeitherNull(const void* a, const void* b, bool& decided) {
  decided = a == nullptr || b == nullptr;
  return a == nullptr && b == nullptr;
}

/// A list of kind classes: the first class that holds a context's kind
/// must hold the other's; kinds in none match only themselves.
using ContextClassTable = std::initializer_list<std::initializer_list<const char*>>;

inline Tree* asItself(const NodeKinds&, Tree* context) { return context; }

/// The comparison of two contexts every rule set makes, each with its own
/// table: a clone without a context matches only another one without; else
/// each context node is replaced by the node the language compares (a
/// statement by its leading token or part, compared(node)) and the two must
/// fall into one class of classes. A replacement that finds nothing matches
/// only another that finds nothing.
inline bool sameContextByTable(const NodeKinds& kinds, Tree* a, Tree* b, Tree* (*compared)(const NodeKinds&, Tree*),
                               ContextClassTable classes) {
  bool decided = false;
  bool same = bothOrNeitherNull(a, b, decided);
  if (decided) return same;
  Tree* x = compared(kinds, a);
  Tree* y = compared(kinds, b);
  same = bothOrNeitherNull(x, y, decided);
  if (decided) return same;
  for (const auto& kindNames : classes)
    if (isKindOf(kinds, x, kindNames)) return isKindOf(kinds, y, kindNames);
  return x->type == y->type;
}

inline Tree* parentOf(Tree* node) { return node == nullptr ? nullptr : node->parent; }

/// One step down an expression towards its operator: the operator found,
/// or the node to look at next.
struct OperatorStep {
  Tree* node;
  bool isOperator;
};

inline OperatorStep found(Tree* node) { return {node, true}; }
inline OperatorStep descend(Tree* node) { return {node, false}; }

/// Takes steps down from n until one finds the operator; null when a step
/// leads to a missing child. A loop, not recursion: parentheses nest as deep
/// as the parser allows.
template <typename Step>
Tree* operatorBelow(Tree* n, Step step) {
  while (n != nullptr) {
    OperatorStep next = step(n);
    if (next.isOperator) return next.node;
    n = next.node;
  }
  return nullptr;
}
