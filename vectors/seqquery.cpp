#include "vectors/seqquery.h"

#include <cassert>
#include <utility>

#include "vectors/slidejoin.h"

namespace {

void* attribute(Tree* t, NodeAttributeName_t key) {
  auto found = t->attributes.find(key);
  assert(found != t->attributes.end() && "node lacks the attribute of an earlier pass");
  return found->second;
}

std::pair<Tree*, Tree*>& neighbors(Tree* t) {
  return *static_cast<std::pair<Tree*, Tree*>*>(attribute(t, NODE_SERIALIZED_NEIGHBOR));
}

std::pair<long, long>& ids(Tree* t) {
  return *static_cast<std::pair<long, long>*>(attribute(t, NODE_SERIALIZED_ID));
}

}  // namespace

Tree* TreeAccessor::get_serialized_next_neighbor(Tree* t) { return neighbors(t).second; }

Tree* TreeAccessor::get_serialized_previous_neighbor(Tree* t) { return neighbors(t).first; }

long TreeAccessor::get_serialized_id(Tree* t) { return ids(t).first; }

long TreeAccessor::get_serialized_low_id(Tree* t) { return ids(t).second; }

bool TreeAccessor::is_tree_in_subtree(Tree* t, Tree* p) {
  long id = get_serialized_id(t);
  return get_serialized_low_id(p) <= id && id <= get_serialized_id(p);
}

bool TreeAccessor::is_tree_node_in_range(Tree* t, VectorMerger& vm) {
  if (t == nullptr) return false;
  long id = get_serialized_id(t);
  if (id < get_serialized_id(vm.front)) return false;
  return vm.tail == nullptr || id <= get_serialized_id(vm.tail);
}

// An atomic node whose subtree begins before front counts as complete only
// while the window has a tail.
bool TreeAccessor::is_tree_inrange_complete(Tree* t, VectorMerger& vm) {
  if (!is_tree_node_in_range(t, vm)) return false;
  bool startsInWindow = get_serialized_low_id(t) >= get_serialized_id(vm.front);
  if (vm.tail == nullptr || startsInWindow) return startsInWindow;
  return vm.config.isAtomic(t);
}

// Only relevant nodes are asked whether they lie in the window (skippable
// ones need keep no ids): ids grow from a node to its ancestors, so the
// first relevant ancestor past the tail ends the chain where a skippable
// one before it would have.
std::list<Tree*> TreeAccessor::relevantAncestors(Tree* t, TraGenConfiguration& config, VectorMerger* window) {
  std::list<Tree*> chain;
  for (Tree* n = t; n != nullptr; n = n->parent) {
    if (config.isSkippable(n)) continue;
    if (window != nullptr && !is_tree_node_in_range(n, *window)) break;
    chain.push_front(n);
  }
  return chain;
}

Tree* TreeAccessor::firstAtomic(const std::list<Tree*>& chain, TraGenConfiguration& config) {
  for (Tree* n : chain)
    if (config.isAtomic(n)) return n;
  return nullptr;
}

std::list<Tree*> TreeAccessor::get_all_relevant_ancestors_inrange(Tree* t, VectorMerger& vm) {
  return relevantAncestors(t, vm.config, &vm);
}

Tree* TreeAccessor::get_greatest_relevant_ancestor_inrange(Tree* t, VectorMerger& vm) {
  std::list<Tree*> chain = get_all_relevant_ancestors_inrange(t, vm);
  return chain.empty() ? nullptr : chain.front();
}

Tree* TreeAccessor::get_greatest_atomic_relevant_ancestor_inrange(Tree* t, VectorMerger& vm) {
  return firstAtomic(get_all_relevant_ancestors_inrange(t, vm), vm.config);
}

std::list<Tree*> TreeAccessor::get_all_relevant_ancestors_in_parsetree(Tree* t, TraGenConfiguration& config) {
  return relevantAncestors(t, config, nullptr);
}

Tree* TreeAccessor::get_greatest_atomic_relevant_ancestor_in_parsetree(Tree* t, TraGenConfiguration& config) {
  return firstAtomic(get_all_relevant_ancestors_in_parsetree(t, config), config);
}

// Walks back from the end of the window; ids grow along the sequence, so the
// first node found whose subtree starts between front and t is the outermost.
Tree* TreeAccessor::get_greatest_complete_ancestor_inrange(Tree* t, VectorMerger& vm) {
  if (t == nullptr || vm.front == nullptr) return nullptr;
  long frontId = get_serialized_id(vm.front);
  long lowOfT = get_serialized_low_id(t);
  Tree* c = vm.tail == nullptr ? vm.last_node : get_serialized_previous_neighbor(vm.tail);
  for (; c != nullptr && c != vm.front; c = get_serialized_previous_neighbor(c)) {
    long low = get_serialized_low_id(c);
    if (frontId <= low && low <= lowOfT) return c;
  }
  if (c == nullptr) return nullptr;
  return t == vm.front && lowOfT >= frontId ? t : nullptr;
}

Tree* TreeAccessor::get_greatest_mergeable_ancestor_inrange(Tree* t, VectorMerger& vm) {
  for (Tree* n : get_all_relevant_ancestors_inrange(t, vm))
    if (vm.config.isAtomic(n) || is_tree_inrange_complete(n, vm)) return n;
  return nullptr;
}

// The list merger steps back over a statement from here: stepping back from
// the statement itself would walk into the statements nested in it. The nodes
// of t's subtree in the sequence are the ones from low(t) up to t, so the walk
// back from t stops at the first node below low(t).
Tree* TreeAccessor::get_youngest_unskippable_child(Tree* t, VectorMerger&) {
  if (t == nullptr) return nullptr;
  long low = get_serialized_low_id(t);
  Tree* first = t;
  for (Tree* previous = get_serialized_previous_neighbor(t);
       previous != nullptr && get_serialized_id(previous) >= low;
       previous = get_serialized_previous_neighbor(previous))
    first = previous;
  return first;
}
