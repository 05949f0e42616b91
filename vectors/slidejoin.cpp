#include "vectors/slidejoin.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "vectors/genlog.h"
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
      config(cfg),
      counter(cfg) {}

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
  generatorProgress("Moved steps = %ld, merged vectors = %ld\n", steps, written);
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
    counter.addSubtree(covered, *mv);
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

namespace {

int clampToInt(long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

VectorMergerOnLists::VectorMergerOnLists(SerializedTree& sequence, TraGenConfiguration& cfg)
    : VectorMerger(sequence, cfg) {
  merge_threshold = config.mergeLists;
  takeFirstNodeIfStatement();
}

bool VectorMergerOnLists::reset() {
  merge_list.clear();
  VectorMerger::reset();
  merge_threshold = config.mergeLists;
  takeFirstNodeIfStatement();
  return true;
}

bool VectorMergerOnLists::isStatement(Tree* n) { return config.isMergeable(n) && !config.isSkippable(n); }

void VectorMergerOnLists::takeFirstNodeIfStatement() {
  if (front != nullptr && isStatement(front)) merge_list.push_back(front);
}

Tree* VectorMergerOnLists::nodeBefore(Tree* x) {
  return TA::get_serialized_previous_neighbor(TA::get_youngest_unskippable_child(x, *this));
}

Tree* VectorMergerOnLists::stepBack(Tree* n) {
  if (isStatement(n) || config.isAtomic(n)) return nodeBefore(n);
  return TA::get_serialized_previous_neighbor(n);
}

// A window without a statement is never enough, whatever the thresholds: a
// threshold of 0 or below would otherwise make the empty window enough
// again and again without the scan moving on. Not enough is always negative.
int VectorMergerOnLists::enoughForMerge() {
  is_enough = false;
  long size = static_cast<long>(merge_list.size());
  if (size < merge_threshold) return clampToInt(size - merge_threshold);
  if (merge_list.empty()) return -1;
  long tokens = 0;
  for (Tree* statement : merge_list) tokens += statement->tokenCount;
  if (config.mergeTokens > tokens) return clampToInt(-std::max(merge_threshold, 0) - 1L);
  is_enough = true;
  return clampToInt(size - merge_threshold);
}

// The statements left when the scan ran off the end are merged as they are.
bool VectorMergerOnLists::mergeTreeVectors(TreeVector* mv) {
  assert(mv != nullptr);
  if (!is_enough && (front != nullptr || merge_list.empty())) return false;
  for (Tree* statement : merge_list) counter.addSubtree(statement, *mv);
  return true;
}

bool VectorMergerOnLists::moveForward() {
  if (is_enough && !merge_list.empty()) merge_list.pop_front();
  for (;;) {
    if (enoughForMerge() >= 0) return is_enough;
    if (!moveForwardOneStep(front)) return false;
  }
}

bool VectorMergerOnLists::takeStatement(Tree* n) {
  auto enclosed = std::find_if(merge_list.begin(), merge_list.end(),
                               [n](Tree* listed) { return TA::is_tree_in_subtree(listed, n); });
  bool replacedSmaller = false;
  if (enclosed != merge_list.end()) {
    replacedSmaller = (*enclosed)->tokenCount < n->tokenCount;
    merge_list.erase(enclosed, merge_list.end());
  }
  merge_list.push_back(n);
  return replacedSmaller;
}

// The scan starts after t even on the very first step: the constructor took
// the first node when it is a statement, and any other node is passed over.
// (Scanning from the first node once the list has emptied would take it a
// second time, and again after every window.)
bool VectorMergerOnLists::moveForwardOneStep(Tree*& t) {
  if (t == nullptr) return false;
  Tree* found = get_next_mergeable_node(TA::get_serialized_next_neighbor(t));
  if (found == nullptr) {
    t = nullptr;
    tail = nullptr;
    return false;
  }
  bool replacedSmaller = takeStatement(found);
  t = found;
  tail = found;
  long surplus = static_cast<long>(merge_list.size()) - merge_threshold;
  if (surplus > 0 && replacedSmaller)
    add_mergeable_nodes_before(nodeBefore(merge_list.front()), clampToInt(surplus), merge_list);
  return true;
}

bool VectorMergerOnLists::moveBackwardOneStep(Tree*& t) {
  if (t == nullptr) {
    t = last_node;
    if (is_enough) return false;
  }
  if (!is_enough) {
    if (merge_list.empty()) return false;
    long shortfall = std::max(static_cast<long>(merge_threshold) - static_cast<long>(merge_list.size()), 1L);
    add_mergeable_nodes_before(nodeBefore(merge_list.front()), clampToInt(shortfall), merge_list);
    return false;
  }
  Tree* statement = get_previous_mergeable_node(t);
  if (statement == nullptr) return false;
  merge_list.clear();
  add_mergeable_nodes_before(statement, merge_threshold, merge_list);
  t = statement;
  return false;
}

bool VectorMergerOnLists::moveBackward() { return false; }

Tree* VectorMergerOnLists::get_next_mergeable_node(Tree* t) {
  for (Tree* n = t; n != nullptr; n = TA::get_serialized_next_neighbor(n)) {
    if (!isStatement(n)) continue;
    Tree* lifted = TA::get_greatest_atomic_relevant_ancestor_in_parsetree(n, config);
    if (lifted == nullptr || lifted == n) return n;
    if (config.isMergeable(lifted)) return lifted;
    n = lifted;
  }
  return nullptr;
}

Tree* VectorMergerOnLists::get_previous_mergeable_node(Tree* t) {
  Tree* n = t;
  while (n != nullptr && !isStatement(n)) n = stepBack(n);
  return n;
}

int VectorMergerOnLists::add_mergeable_nodes_before(Tree* t, int n, std::list<Tree*>& l) {
  if (t == nullptr || n <= 0) return -1;
  int count = 0;
  for (Tree* s = get_previous_mergeable_node(t); s != nullptr; s = get_previous_mergeable_node(stepBack(s))) {
    l.push_front(s);
    if (++count == n) break;
  }
  return count;
}
