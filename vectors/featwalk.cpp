#include "vectors/featwalk.h"

#include <cassert>

VecGenerator::VecGenerator(TraGenConfiguration& cfg) : vecGen_config(cfg) {}

bool VecGenerator::skipNode(Tree* node, Tree*) { return vecGen_config.isSkippable(node); }

bool VecGenerator::skipSubTree(Tree*, Tree*) { return false; }

void VecGenerator::enter(Tree* node) {
  if (node != nullptr && vecGen_config.isAtomic(node)) openAtomicNodes++;
}

Tree* VecGenerator::evaluateInheritedAttribute(Tree* node, Tree*) {
  enter(node);
  return node;
}

Tree* VecGenerator::defaultInheritedAttribute(Tree* node, Tree* inh) {
  enter(node);
  return inh;
}

namespace {

TreeVector* storedVector(Tree* node) {
  auto found = node->attributes.find(NODE_VECTOR);
  return found == node->attributes.end() ? nullptr : static_cast<TreeVector*>(found->second);
}

}  // namespace

// Called as a node is left, before it counts as closed: children of an atomic
// node, or of any node inside one, lie inside an atomic subtree.
bool VecGenerator::childVectorsAreReleased(Tree* parent) {
  bool insideAtomic = openAtomicNodes > 0;
  if (vecGen_config.isAtomic(parent)) openAtomicNodes--;
  return insideAtomic && !keepVectorsInsideAtomic;
}

void VecGenerator::releaseChildVector(Tree* child) {
  delete storedVector(child);
  child->attributes.erase(NODE_VECTOR);
}

TreeVector* VecGenerator::evaluateSynthesizedAttribute(Tree* astNode, Tree*,
                                                       std::vector<TreeVector*>& children) {
  assert(astNode->type>=0 && astNode->type<vecGen_config.nodekinds);
  bool releaseAll = childVectorsAreReleased(astNode);
  auto* tv = new TreeVector(vecGen_config.parseTree);
  bool counted = vecGen_config.increaseVecCounters(astNode, tv);
  assert(counted && "vecGen_config.increaseVecCounters(astNode, tv)==true");
  for (size_t i = 0; i < children.size(); i++) {
    if (children[i] == nullptr) continue;
    *tv += *children[i];
    Tree* child = astNode->children[i];
    if (releaseAll || vecGen_config.isSkippable(child)) releaseChildVector(child);
  }
  tv->node = astNode;
  astNode->attributes.insert({NODE_VECTOR, tv});
  return tv;
}

// The first child vector is taken over when it is a skippable child's (it
// would be released anyway) and copied otherwise; the others are added.
TreeVector* VecGenerator::defaultSynthesizedAttribute(Tree* node, Tree*,
                                                      std::vector<TreeVector*>& children) {
  if (node == nullptr) return nullptr;
  bool releaseAll = childVectorsAreReleased(node);
  TreeVector* tv = nullptr;
  for (size_t i = 0; i < children.size(); i++) {
    if (children[i] == nullptr) continue;
    Tree* child = node->children[i];
    bool release = releaseAll || vecGen_config.isSkippable(child);
    if (tv == nullptr && release) {
      tv = children[i];
      child->attributes.erase(NODE_VECTOR);
      continue;
    }
    if (tv == nullptr) {
      tv = new TreeVector(*children[i]);
    } else {
      *tv += *children[i];
    }
    if (release) releaseChildVector(child);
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
