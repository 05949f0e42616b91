/*
 * Counts the relevant nodes of a subtree into a vector or takes them out again. Adding and
 * removing share one walk, so a removal meets the same nodes as the earlier addition did. The walk
 * only reads the tree, and the vector is the caller's to keep between calls.
 */
#include "vectors/featwalk.h"

#include <cassert>
#include <vector>

VecGenerator::VecGenerator(TraGenConfiguration& cfg) : vecGen_config(cfg) {}

// Pre-order, with its stack on the heap: the trees are as deep as a file is long.
template <typename Visit>
void VecGenerator::forEachRelevantNode(Tree* node, Visit visit) {
  std::vector<Tree*> pending{node};
  while (!pending.empty()) {
    Tree* next = pending.back();
    pending.pop_back();
    if (next == nullptr) continue;
    assert(next->type >= 0 && next->type < vecGen_config.nodekinds);
    if (!vecGen_config.isSkippable(next)) visit(next);
    // Pushed last to first, so the first child is popped next: children a, b are visited a, then
    // b.
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child) pending.push_back(*child);
  }
}

Tree* VecGenerator::addSubtree(Tree* node, TreeVector& tv) {
  Tree* first = nullptr;
  forEachRelevantNode(node, [&](Tree* relevant) {
    bool counted = vecGen_config.increaseVecCounters(relevant, &tv);
    assert(counted && "a node kind outside the vector");
    (void)counted;
    if (first == nullptr) first = relevant;
  });
  return first;
}

void VecGenerator::removeSubtree(Tree* node, TreeVector& tv) {
  forEachRelevantNode(node, [&](Tree* relevant) { vecGen_config.decreaseVecCounters(relevant, &tv); });
}

TreeVector* VecGenerator::subtreeVector(Tree* node) {
  auto* tv = new TreeVector(vecGen_config.parseTree);
  tv->node = addSubtree(node, *tv);
  if (tv->node != nullptr) return tv;
  delete tv;
  return nullptr;
}
