#include <utility>

#include "phpparse/frontend.h"

TokenCounter::TokenCounter(TraGenConfiguration&) {}

bool TokenCounter::skipNode(Tree*, Tree*) { return false; }

bool TokenCounter::skipSubTree(Tree*, Tree*) { return false; }

Tree* TokenCounter::evaluateInheritedAttribute(Tree* node, Tree*) { return node; }

long TokenCounter::evaluateSynthesizedAttribute(Tree* node, Tree*, std::vector<long>& childResults) {
  long tokens = node->isTerminal() ? 1 : 0;
  for (long childTokens : childResults) tokens += childTokens;
  node->tokenCount = tokens;
  return tokens;
}

// Both counters skip nothing and pass nothing down, so in pre-order their
// walk needs none of the framework's five virtual calls per node. These walks
// keep the framework's order and results; a parsed file has millions of nodes.
long TokenCounter::traverse(Tree* node, Tree* inh, t_traverseOrder order) {
  if (node == nullptr || order != PREORDER) return ParseTreeTraversal::traverse(node, inh, order);
  struct Pending {
    Tree* node;
    size_t next;
  };
  std::vector<Pending> stack{{node, 0}};
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next < top.node->children.size()) {
      Tree* child = top.node->children[top.next++];
      if (child != nullptr) stack.push_back({child, 0});
      continue;
    }
    long tokens = top.node->isTerminal() ? 1 : 0;
    for (Tree* child : top.node->children)
      if (child != nullptr) tokens += child->tokenCount;
    top.node->tokenCount = static_cast<int>(tokens);
    stack.pop_back();
  }
  return node->tokenCount;
}

TokenRangeCounter::TokenRangeCounter(TraGenConfiguration&) {}

void TokenRangeCounter::reinit() { nextToken = 1; }

bool TokenRangeCounter::skipNode(Tree*, Tree*) { return false; }

bool TokenRangeCounter::skipSubTree(Tree*, Tree*) { return false; }

namespace {

std::pair<long, long>& tokenRangeOf(Tree* node) {
  void*& slot = node->attributes[NODE_TOKEN_RANGE];
  if (slot == nullptr) slot = nodepool::newRecordNear<std::pair<long, long>>(node);
  return *static_cast<std::pair<long, long>*>(slot);
}

}  // namespace

long TokenRangeCounter::traverse(Tree* node, Tree* inh, t_traverseOrder order) {
  if (node == nullptr || order != PREORDER) return ParseTreeTraversal::traverse(node, inh, order);
  walkSubtree(
      node,
      [&](Tree* entered) {
        std::pair<long, long>* range = &tokenRangeOf(entered);
        range->first = nextToken;
        if (entered->isTerminal()) nextToken++;
        return range;
      },
      [&](std::pair<long, long>* range) { range->second = nextToken - 1; });
  return nextToken - 1;
}

// A node's first token is the one numbered next when the walk enters it...
Tree* TokenRangeCounter::evaluateInheritedAttribute(Tree* node, Tree*) {
  std::pair<long, long>& range = tokenRangeOf(node);
  range.first = nextToken;
  if (node->isTerminal()) nextToken++;
  return node;
}

// ...and its last one the one numbered last when the walk leaves it.
long TokenRangeCounter::evaluateSynthesizedAttribute(Tree* node, Tree*, std::vector<long>&) {
  tokenRangeOf(node).second = nextToken - 1;
  return nextToken - 1;
}
