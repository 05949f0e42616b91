#include <utility>

#include "parsetree/frontend.h"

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

TokenRangeCounter::TokenRangeCounter(TraGenConfiguration&) {}

void TokenRangeCounter::reinit() { nextToken = 1; }

bool TokenRangeCounter::skipNode(Tree*, Tree*) { return false; }

bool TokenRangeCounter::skipSubTree(Tree*, Tree*) { return false; }

namespace {

std::pair<long, long>& tokenRangeOf(Tree* node) {
  void*& slot = node->attributes[NODE_TOKEN_RANGE];
  if (slot == nullptr) slot = nodepool::newRecord<std::pair<long, long>>();
  return *static_cast<std::pair<long, long>*>(slot);
}

}  // namespace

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
