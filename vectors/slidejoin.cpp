#include "vectors/slidejoin.h"

#include <cassert>
#include <climits>

#include "vectors/seqquery.h"

using TA = TreeAccessor;

namespace {

Tree* nextOf(Tree* t) { return t == nullptr ? nullptr : TA::get_serialized_next_neighbor(t); }

}  // namespace

VectorMerger::VectorMerger(SerializedTree& sequence, TraGenConfiguration& cfg)
    : first_node(sequence.first_node),
      last_node(sequence.last_node),
      front(sequence.first_node),
      tail(nextOf(sequence.first_node)),
      config(cfg) {}

bool VectorMerger::reset() {
  front = first_node;
  tail = nextOf(first_node);
  is_enough = false;
  return true;
}

// The maximal subtrees lying wholly in the window are the nodes whose subtree
// starts at or after front and which lie inside no later such node. Walking
// back from the end of the window finds each of them in one pass: a node is
// inside the last one taken exactly when its id reaches that one's low id.
// Forward from front, asking for each node its greatest complete ancestor,
// finds the same subtrees but costs a walk from the tail per subtree.
template <typename Visit>
void VectorMerger::forEachCoveredSubtree(Visit visit) {
  if (front == nullptr) return;
  long frontId = TA::get_serialized_id(front);
  long insideFrom = LONG_MAX;
  Tree* n = tail == nullptr ? last_node : TA::get_serialized_previous_neighbor(tail);
  for (; n != nullptr; n = TA::get_serialized_previous_neighbor(n)) {
    long id = TA::get_serialized_id(n);
    if (id < frontId) return;
    long low = TA::get_serialized_low_id(n);
    if (id < insideFrom && low >= frontId) {
      if (!visit(n)) return;
      insideFrom = low;
    }
    if (n == front) return;
  }
}

void VectorMerger::writeMerged(TreeVector& merged, FILE* out, long& written) {
  if (merged.output(out))
    written++;
  else
    fprintf(stderr, "Warning: non-empty vector but output failed for merged vector.\n");
}

long VectorMerger::outputAllMergedVectors(FILE* out) {
  TreeVector merged(config.parseTree);
  long steps = 0, written = 0;
  if (!moveForward()) {
    if (mergeTreeVectors(&merged)) writeMerged(merged, out, written);
    steps = 1;
  } else {
    do {
      if (steps % config.mergeStride == 0) {
        merged.clearVector();
        if (mergeTreeVectors(&merged)) writeMerged(merged, out, written);
      }
      steps++;
    } while (moveForward());
  }
  fprintf(stderr, "Moved steps = %ld, merged vectors = %ld\n", steps, written);
  return written;
}

VectorMergerOnTokens::VectorMergerOnTokens(SerializedTree& sequence, TraGenConfiguration& cfg)
    : VectorMerger(sequence, cfg) {
  merge_threshold = config.mergeTokens;
}

bool VectorMergerOnTokens::reset() {
  VectorMerger::reset();
  merge_threshold = config.mergeTokens;
  return true;
}

// Computed in long: a negative threshold far below zero must not overflow.
int VectorMergerOnTokens::enoughForMerge() {
  long tokens = 0;
  is_enough = false;
  forEachCoveredSubtree([&](Tree* covered) {
    tokens += covered->tokenCount;
    is_enough = tokens >= merge_threshold;
    return !is_enough;
  });
  long surplus = tokens - merge_threshold;
  return static_cast<int>(surplus > INT_MAX ? INT_MAX : surplus);
}

bool VectorMergerOnTokens::mergeTreeVectors(TreeVector* mv) {
  assert(mv != nullptr);
  if (!is_enough) return false;
  forEachCoveredSubtree([&](Tree* covered) {
    *mv += *TA::get_node_vector(covered);
    return true;
  });
  return true;
}

// The front moves from token-bearing leaf (or atomic node) to the next one.
bool VectorMergerOnTokens::stepFront(Tree*& t) {
  for (Tree* n = TA::get_serialized_next_neighbor(t); n != nullptr; n = TA::get_serialized_next_neighbor(n)) {
    if (n->tokenCount > 0 && (config.isAtomic(n) || n->children.empty())) {
      t = n;
      return true;
    }
  }
  t = nullptr;
  return false;
}

// The tail moves to the start of the next subtree, passing over the old
// tail's ancestors and over token-less nodes.
bool VectorMergerOnTokens::stepTail(Tree*& t) {
  long oldId = TA::get_serialized_id(t);
  for (Tree* n = TA::get_serialized_next_neighbor(t); n != nullptr; n = TA::get_serialized_next_neighbor(n)) {
    if (n->tokenCount > 0 && (config.isAtomic(n) || TA::get_serialized_low_id(n) > oldId)) {
      t = n;
      return true;
    }
  }
  Tree* old = t;
  t = nullptr;
  return old->tokenCount > 0 && (config.isAtomic(old) || old->isTerminal());
}

bool VectorMergerOnTokens::keepWindowNonEmpty(bool moved) {
  if (tail == nullptr) return moved;
  if (front == nullptr) {
    tail = nullptr;
    return false;
  }
  if (TA::get_serialized_id(front) < TA::get_serialized_id(tail)) return moved;
  tail = TA::get_serialized_next_neighbor(front);
  return true;
}

bool VectorMergerOnTokens::moveForwardOneStep(Tree*& t) {
  if (t == nullptr) return false;
  bool moved = t == front ? stepFront(t) : stepTail(t);
  return keepWindowNonEmpty(moved);
}

bool VectorMergerOnTokens::moveBackwardOneStep(Tree*&) { return false; }

bool VectorMergerOnTokens::moveForward() {
  if (is_enough) moveForwardOneStep(front);
  for (;;) {
    if (enoughForMerge() >= 0) return is_enough;
    if (!moveForwardOneStep(tail)) return false;
  }
}

// Widens the window backward over terminals until it holds need more tokens.
bool VectorMergerOnTokens::frontBackOverTokens(long need) {
  long count = 0;
  for (Tree* n = front; n != nullptr;) {
    Tree* previous = TA::get_serialized_previous_neighbor(n);
    if (!config.isSkippable(n) && n->isTerminal() && ++count >= need && previous != nullptr) {
      front = previous;
      is_enough = true;
      return true;
    }
    n = previous;
  }
  front = first_node;
  is_enough = need <= count;
  return is_enough;
}

bool VectorMergerOnTokens::moveBackward() {
  int surplus = enoughForMerge();
  if (surplus < 0) {
    if (front != nullptr) return frontBackOverTokens(-static_cast<long>(surplus));
    front = first_node;
    is_enough = false;
    return false;
  }
  Tree* n = front;
  while (n != nullptr && (config.isSkippable(n) || n->isNonTerminal())) n = TA::get_serialized_previous_neighbor(n);
  is_enough = n != nullptr;
  if (n != nullptr) front = n;
  return is_enough;
}
