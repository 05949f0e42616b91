/*
 * Counts subtrees into vectors and back out through one shared pre-order walk, so both directions
 * select the same nodes.
 */
#include "vectors/featwalk.h"

#include <cassert>
#include <vector>

#include "parsetree/traversal.h"

VecGenerator::VecGenerator(TraGenConfiguration& cfg) : vecGen_config(cfg) {}

// Pre-order, with its stack on the heap: the trees are as deep as a file is long.
template <typename Visit>
void VecGenerator::forEachRelevantNode(Tree* node, Visit visit) {
  if (node == nullptr) return;
  walkSubtree(
      node,
      [&](Tree* next) {
        // The kind must be in range before the configuration is asked about it. A skippable node
        // is not visited but is still returned to the walk like the others, so relevant nodes
        // beneath it are counted.
        assert(next->type >= 0 && next->type < vecGen_config.nodekinds);
        if (!vecGen_config.isSkippable(next)) visit(next);
        return next;
      },
      [](Tree*) {});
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
  // Without a relevant node nothing was counted, so the vector is freed here.
  if (tv->node != nullptr) return tv;
  delete tv;
  return nullptr;
}
