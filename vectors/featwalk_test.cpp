/*
 * Checks the subtree walk on small trees: which nodes are counted, what ranges and variables a
 * vector gets, and that removal reverses addition. Expected values are worked out by hand from the
 * shape of each tree. Vectors made by the generator sit in a unique_ptr, as the caller owns them.
 */
#include "vectors/featwalk.h"

#include <gtest/gtest.h>

#include <memory>

#include "vectors/testtrees.h"

namespace {

using Variables = std::unordered_map<std::string_view, int>;

int count(const TreeVector* v, const char* kind) { return v->counters[kindId(kind)]; }

std::vector<long> rangesOf(const TreeVector* v) { return {v->line, v->offset, v->tbid, v->teid}; }

TEST(VecGenerator, CountsTheRelevantNodesOfASubtree) {
  SmallTree t;
  TraGenConfiguration config = t.config();
  VecGenerator generator(config);
  std::unique_ptr<TreeVector> top(generator.subtreeVector(t.statement));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->node, t.statement);
  EXPECT_EQ(top->nNodesContained(), 5);  // statement, $a, $b, the expression, 7; not the skippable ones
  EXPECT_EQ(count(top.get(), "T_VARIABLE"), 2);
  EXPECT_EQ(count(top.get(), "top_statement"), 0);
  EXPECT_EQ(rangesOf(top.get()), (std::vector<long>{1, 3, 1, 4}));
  EXPECT_EQ(top->variables, (Variables{{"$a", 1}, {"$b", 1}}));

  // A skippable node's vector is named after its first relevant node.
  std::unique_ptr<TreeVector> group(generator.subtreeVector(t.group));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->node, t.a);
  EXPECT_EQ(group->nNodesContained(), 2);
  // The group reaches only over $a and $b, so offset and teid stop at 2, while the whole statement
  // gives 3 and 4.
  EXPECT_EQ(rangesOf(group.get()), (std::vector<long>{1, 2, 1, 2}));
  EXPECT_EQ(generator.subtreeVector(t.semicolon), nullptr);  // nothing relevant below
}

// A variable that occurs twice stays until both occurrences are taken back.
TEST(VecGenerator, RemovingASubtreeTakesBackWhatAddingCounted) {
  VecTree t;
  Tree* first = node("unticked_statement", {var("$a", 1), var("$b", 1)});
  Tree* second = node("top_statement", {var("$a", 2), numbers(2, 2)});
  Tree* both = node("top_statement_list", {first, second});
  t.adopt(both);
  TraGenConfiguration config = t.config();
  VecGenerator generator(config);
  TreeVector v(t.tree);
  // The list node is skippable, so the first node counted is its first child.
  EXPECT_EQ(generator.addSubtree(both, v), first);
  std::unique_ptr<TreeVector> ofFirst(generator.subtreeVector(first));
  generator.removeSubtree(second, v);
  // A fresh count of the first statement is the yardstick for what must be left.
  EXPECT_EQ(v.counters, ofFirst->counters);
  EXPECT_EQ(v.variables, (Variables{{"$a", 1}, {"$b", 1}}));
  generator.removeSubtree(first, v);
  EXPECT_EQ(v.nNodesContained(), 0);
  // A variable whose count falls to zero has to leave the map, not stay with a 0.
  EXPECT_TRUE(v.variables.empty());
}

}  // namespace
