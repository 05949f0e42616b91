#include "vectors/seqquery.h"

#include <gtest/gtest.h>

#include "vectors/slidejoin.h"
#include "vectors/testtrees.h"

namespace {

using TA = TreeAccessor;
using Chain = std::list<Tree*>;

// The small tree serialized, with a merger whose window the tests set:
// sequence $a(0) $b(1) expr(3) statement(5); top_statement, numbered 2, keeps no ids.
struct Window : SmallTree {
  TraGenConfiguration cfg = config();
  RelevantNoAtomicParent_TreeSerializer serializer{cfg};
  VectorMergerOnTokens* merger;
  Window() {
    serializer.traverse(statement, nullptr, PREORDER);
    merger = new VectorMergerOnTokens(serializer.serialized_tree, cfg);
  }
  ~Window() { delete merger; }
  VectorMerger& set(Tree* front, Tree* tail) {
    merger->front = front;
    merger->tail = tail;
    return *merger;
  }
};

TEST(TreeAccessor, ReadsTheAttributesOfEarlierPasses) {
  Window w;
  EXPECT_EQ(TA::get_serialized_next_neighbor(w.b), w.expr);
  EXPECT_EQ(TA::get_serialized_previous_neighbor(w.a), nullptr);
  EXPECT_EQ(TA::get_serialized_next_neighbor(w.statement), nullptr);
  EXPECT_EQ(TA::get_serialized_id(w.expr), 3);
  EXPECT_EQ(TA::get_serialized_low_id(w.statement), 0);  // through the skippable group
}

TEST(TreeAccessor, SubtreesAndWindowMembership) {
  Window w;
  EXPECT_TRUE(TA::is_tree_in_subtree(w.a, w.a));
  EXPECT_TRUE(TA::is_tree_in_subtree(w.b, w.statement));
  EXPECT_FALSE(TA::is_tree_in_subtree(w.b, w.expr));  // id 1 just before [3, 3]
  EXPECT_FALSE(TA::is_tree_in_subtree(w.statement, w.expr));
  EXPECT_TRUE(TA::is_tree_in_subtree(w.expr, w.statement));

  VectorMerger& m = w.set(w.b, w.expr);
  EXPECT_FALSE(TA::is_tree_node_in_range(w.a, m));
  EXPECT_TRUE(TA::is_tree_node_in_range(w.b, m));
  EXPECT_TRUE(TA::is_tree_node_in_range(w.expr, m));  // the tail is in range
  EXPECT_FALSE(TA::is_tree_node_in_range(w.statement, m));
  EXPECT_FALSE(TA::is_tree_node_in_range(nullptr, m));
  EXPECT_TRUE(TA::is_tree_inrange_complete(w.b, m));
  EXPECT_TRUE(TA::is_tree_inrange_complete(w.expr, m));
  EXPECT_FALSE(TA::is_tree_inrange_complete(w.statement, m));

  w.set(w.b, nullptr);  // to the end: in range from front on, complete when it starts there
  EXPECT_TRUE(TA::is_tree_node_in_range(w.statement, m));
  EXPECT_FALSE(TA::is_tree_inrange_complete(w.statement, m));
  w.set(w.a, nullptr);
  EXPECT_TRUE(TA::is_tree_inrange_complete(w.statement, m));
}

TEST(TreeAccessor, GreatestCompleteAncestorStaysBeforeTheTail) {
  Window w;
  VectorMerger& m = w.set(w.a, w.statement);
  EXPECT_EQ(TA::get_greatest_complete_ancestor_inrange(w.a, m), w.a);
  EXPECT_EQ(TA::get_greatest_complete_ancestor_inrange(w.b, m), w.b);
  EXPECT_EQ(TA::get_greatest_complete_ancestor_inrange(w.expr, m), w.expr);
  w.set(w.a, w.b);
  EXPECT_EQ(TA::get_greatest_complete_ancestor_inrange(w.a, m), w.a);  // never the tail
  w.set(w.a, nullptr);
  EXPECT_EQ(TA::get_greatest_complete_ancestor_inrange(w.a, m), w.statement);  // from last_node
  EXPECT_EQ(TA::get_greatest_complete_ancestor_inrange(w.b, m), w.statement);
  w.set(w.b, nullptr);
  EXPECT_EQ(TA::get_greatest_complete_ancestor_inrange(w.b, m), w.b);
  w.set(w.statement, nullptr);  // the front's subtree starts before it
  EXPECT_EQ(TA::get_greatest_complete_ancestor_inrange(w.statement, m), nullptr);
  EXPECT_EQ(TA::get_greatest_complete_ancestor_inrange(nullptr, m), nullptr);
}

TEST(TreeAccessor, AncestorChains) {
  Window w;
  TraGenConfiguration& config = w.cfg;
  EXPECT_EQ(TA::get_all_relevant_ancestors_in_parsetree(w.a, config), (Chain{w.statement, w.a}));
  EXPECT_EQ(TA::get_greatest_atomic_relevant_ancestor_in_parsetree(w.expr, config), w.expr);
  EXPECT_EQ(TA::get_greatest_atomic_relevant_ancestor_in_parsetree(w.a, config), nullptr);
  EXPECT_TRUE(TA::get_all_relevant_ancestors_in_parsetree(nullptr, config).empty());

  VectorMerger& m = w.set(w.a, w.expr);
  EXPECT_EQ(TA::get_all_relevant_ancestors_inrange(w.a, m), Chain{w.a});  // the statement lies after the tail
  EXPECT_EQ(TA::get_greatest_relevant_ancestor_inrange(w.a, m), w.a);
  EXPECT_EQ(TA::get_greatest_mergeable_ancestor_inrange(w.a, m), w.a);
  EXPECT_EQ(TA::get_greatest_atomic_relevant_ancestor_inrange(w.expr, m), w.expr);
  EXPECT_EQ(TA::get_greatest_atomic_relevant_ancestor_inrange(w.a, m), nullptr);
  w.set(w.a, nullptr);
  EXPECT_EQ(TA::get_all_relevant_ancestors_inrange(w.b, m), (Chain{w.statement, w.b}));
  EXPECT_EQ(TA::get_greatest_mergeable_ancestor_inrange(w.b, m), w.statement);
  w.set(w.b, nullptr);
  EXPECT_EQ(TA::get_greatest_mergeable_ancestor_inrange(w.b, m), w.b);  // the statement starts before b
  EXPECT_EQ(TA::get_greatest_relevant_ancestor_inrange(nullptr, m), nullptr);
  EXPECT_TRUE(TA::get_all_relevant_ancestors_inrange(nullptr, m).empty());
}

// The node from which a backward walk steps over t: the first node of t's
// subtree in the sequence.
TEST(TreeAccessor, YoungestUnskippableChildStartsTheSubtree) {
  Window w;
  VectorMerger& m = w.set(w.a, nullptr);
  EXPECT_EQ(TA::get_youngest_unskippable_child(w.statement, m), w.a);
  EXPECT_EQ(TA::get_youngest_unskippable_child(w.expr, m), w.expr);  // atomic: nothing below it
  EXPECT_EQ(TA::get_youngest_unskippable_child(w.b, m), w.b);
  EXPECT_EQ(TA::get_youngest_unskippable_child(nullptr, m), nullptr);
}

}  // namespace
