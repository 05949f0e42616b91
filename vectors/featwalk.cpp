#include "vectors/featwalk.h"

#include <cassert>

VecGenerator::VecGenerator(TraGenConfiguration& cfg) : vecGen_config(cfg) {}

bool VecGenerator::skipNode(Tree* node, Tree*) { return vecGen_config.isSkippable(node); }

bool VecGenerator::countsInOneWalk(Tree* node) {
  return !keepVectorsInsideAtomic && vecGen_config.isAtomic(node);
}

bool VecGenerator::skipSubTree(Tree* node, Tree*) { return countsInOneWalk(node); }

Tree* VecGenerator::evaluateInheritedAttribute(Tree* node, Tree*) { return node; }

namespace {

TreeVector* storedVector(Tree* node) {
  auto found = node->attributes.find(NODE_VECTOR);
  return found == node->attributes.end() ? nullptr : static_cast<TreeVector*>(found->second);
}

void releaseVector(Tree* node) {
  delete storedVector(node);
  node->attributes.erase(NODE_VECTOR);
}

}  // namespace

void VecGenerator::count(Tree* astNode, TreeVector* tv) {
  assert(astNode->type>=0 && astNode->type<vecGen_config.nodekinds);
  bool counted = vecGen_config.increaseVecCounters(astNode, tv);
  assert(counted && "vecGen_config.increaseVecCounters(astNode, tv)==true");
}

// Pre-order, as the sum of the children's vectors would order the variables;
// the first node counted is the one the summed vector would name.
TreeVector* VecGenerator::countSubtree(Tree* node) {
  TreeVector* tv = nullptr;
  std::vector<Tree*> pending{node};
  while (!pending.empty()) {
    Tree* next = pending.back();
    pending.pop_back();
    if (next == nullptr) continue;
    if (!vecGen_config.isSkippable(next)) {
      if (tv == nullptr) {
        tv = new TreeVector(vecGen_config.parseTree);
        tv->node = next;
      }
      count(next, tv);
    }
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child) pending.push_back(*child);
  }
  return tv;
}

TreeVector* VecGenerator::evaluateSynthesizedAttribute(Tree* astNode, Tree*, std::vector<TreeVector*>& children) {
  TreeVector* tv;
  if (countsInOneWalk(astNode)) {
    tv = countSubtree(astNode);
  } else {
    tv = new TreeVector(vecGen_config.parseTree);
    count(astNode, tv);
    for (size_t i = 0; i < children.size(); i++) {
      if (children[i] == nullptr) continue;
      *tv += *children[i];
      if (vecGen_config.isSkippable(astNode->children[i])) releaseVector(astNode->children[i]);
    }
  }
  tv->node = astNode;
  astNode->attributes.insert({NODE_VECTOR, tv});
  return tv;
}

// The first child vector is taken over when it is a skippable child's (it
// would be released anyway) and copied otherwise; the others are added.
TreeVector* VecGenerator::defaultSynthesizedAttribute(Tree* node, Tree*, std::vector<TreeVector*>& children) {
  if (node == nullptr) return nullptr;
  TreeVector* tv = countsInOneWalk(node) ? countSubtree(node) : nullptr;
  for (size_t i = 0; i < children.size(); i++) {
    if (children[i] == nullptr) continue;
    Tree* child = node->children[i];
    bool transient = vecGen_config.isSkippable(child);
    if (tv == nullptr && transient) {
      tv = children[i];
      child->attributes.erase(NODE_VECTOR);
      continue;
    }
    if (tv == nullptr)
      tv = new TreeVector(*children[i]);
    else
      *tv += *children[i];
    if (transient) releaseVector(child);
  }
  if (tv != nullptr) node->attributes.insert({NODE_VECTOR, tv});
  return tv;
}

// Pre-order: a node with a vector is taken whole and not entered.
TreeVector* VecGenerator::assembleVector(Tree* node) {
  TreeVector* sum = nullptr;
  std::vector<Tree*> pending{node};
  while (!pending.empty()) {
    Tree* next = pending.back();
    pending.pop_back();
    if (next == nullptr) continue;
    TreeVector* own = storedVector(next);
    if (own == nullptr) {
      for (auto child = next->children.rbegin(); child != next->children.rend(); ++child)
        pending.push_back(*child);
    } else if (sum == nullptr) {
      sum = new TreeVector(*own);
    } else {
      *sum += *own;
    }
  }
  return sum;
}
