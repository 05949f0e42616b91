// Queries on the serialized sequence: the one reader of the id and neighbour
// attributes, and the window tests of the mergers.
#pragma once

#include <list>

#include "parsetree/synmodel.h"
#include "vectors/nodeclass.h"

class VectorMerger;

/// Static queries only. id(x) and low(x) below are a node's serialized id and
/// low id; the window of a merger runs from front to tail, both inclusive, and
/// to the end of the sequence when tail is null.
class TreeAccessor {
 public:
  TreeAccessor() = delete;

  static Tree* get_serialized_next_neighbor(Tree* t);
  static Tree* get_serialized_previous_neighbor(Tree* t);
  static long get_serialized_id(Tree* t);
  static long get_serialized_low_id(Tree* t);

  /// low(p) <= id(t) <= id(p).
  static bool is_tree_in_subtree(Tree* t, Tree* p);
  static bool is_tree_node_in_range(Tree* t, VectorMerger& vm);
  /// Whether the whole subtree of t lies in the window.
  static bool is_tree_inrange_complete(Tree* t, VectorMerger& vm);

  static Tree* get_greatest_relevant_ancestor_inrange(Tree* t, VectorMerger& vm);
  /// The relevant ancestors-or-self of t up to the first relevant one outside
  /// the window, outermost first (skippable nodes keep no ids to ask).
  static std::list<Tree*> get_all_relevant_ancestors_inrange(Tree* t, VectorMerger& vm);
  static Tree* get_greatest_atomic_relevant_ancestor_inrange(Tree* t, VectorMerger& vm);
  /// The relevant ancestors-or-self of t up to the root, outermost first.
  static std::list<Tree*> get_all_relevant_ancestors_in_parsetree(Tree* t, TraGenConfiguration& config);
  static Tree* get_greatest_atomic_relevant_ancestor_in_parsetree(Tree* t, TraGenConfiguration& config);
  /// The outermost ancestor-or-self of t whose subtree lies in the window
  /// before tail; null when there is none.
  static Tree* get_greatest_complete_ancestor_inrange(Tree* t, VectorMerger& vm);
  static Tree* get_greatest_mergeable_ancestor_inrange(Tree* t, VectorMerger& vm);
  /// The first node of t's subtree in the sequence (t itself when no node of
  /// the sequence lies below it), so that its previous neighbour is the node
  /// just before t's subtree. t must be a node of the sequence.
  static Tree* get_youngest_unskippable_child(Tree* t, VectorMerger& vm);

 private:
  static std::list<Tree*> relevantAncestors(Tree* t, TraGenConfiguration& config, VectorMerger* window);
  static Tree* firstAtomic(const std::list<Tree*>& chain, TraGenConfiguration& config);
};
