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
TreeVector* VecGenerator::subtreeVector(Tree* node) {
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

namespace {

// A child vector the node may take over: one handed up by a skippable child
// that holds it. Others belong to their nodes (relevant children) or are
// passed through unowned.
bool ownedBySkippable(Tree* child, TraGenConfiguration& config) {
  return config.isSkippable(child) && child->attributes.count(NODE_VECTOR) == 1;
}

}  // namespace

TreeVector* VecGenerator::evaluateSynthesizedAttribute(Tree* astNode, Tree*, std::vector<TreeVector*>& children) {
  TreeVector* tv;
  if (countsInOneWalk(astNode)) {
    tv = subtreeVector(astNode);
  } else {
    tv = new TreeVector(vecGen_config.parseTree);
    count(astNode, tv);
    for (size_t i = 0; i < children.size(); i++) {
      if (children[i] == nullptr) continue;
      *tv += *children[i];
      if (ownedBySkippable(astNode->children[i], vecGen_config)) releaseVector(astNode->children[i]);
    }
  }
  tv->node = astNode;
  astNode->attributes.insert({NODE_VECTOR, tv});
  return tv;
}


// One child vector is passed up as it is, and stays with its owner; several
// are summed into a vector the node holds until its parent has taken it in.
TreeVector* VecGenerator::defaultSynthesizedAttribute(Tree* node, Tree*, std::vector<TreeVector*>& children) {
  if (node == nullptr) return nullptr;
  if (countsInOneWalk(node)) {
    TreeVector* tv = subtreeVector(node);
    if (tv != nullptr) node->attributes.insert({NODE_VECTOR, tv});
    return tv;
  }
  size_t withVector = 0, first = 0;
  for (size_t i = children.size(); i-- > 0;)
    if (children[i] != nullptr) withVector++, first = i;
  if (withVector <= 1) return withVector == 0 ? nullptr : children[first];
  Tree* firstChild = node->children[first];
  TreeVector* tv = children[first];
  if (ownedBySkippable(firstChild, vecGen_config))
    firstChild->attributes.erase(NODE_VECTOR);
  else
    tv = new TreeVector(*tv);
  for (size_t i = first + 1; i < children.size(); i++) {
    if (children[i] == nullptr) continue;
    *tv += *children[i];
    if (ownedBySkippable(node->children[i], vecGen_config)) releaseVector(node->children[i]);
  }
  node->attributes.insert({NODE_VECTOR, tv});
  return tv;
}
