#include "vectors/featwalk.h"

#include <gtest/gtest.h>

#include <memory>

#include "vectors/testtrees.h"

namespace {

TreeVector* vectorOf(Tree* t) {
  auto found = t->attributes.find(NODE_VECTOR);
  return found == t->attributes.end() ? nullptr : static_cast<TreeVector*>(found->second);
}

int count(const TreeVector* v, const char* kind) { return v->counters[kindId(kind)]; }

TEST(VecGenerator, RelevantNodesCountThemselvesAndTheRelevantNodesBelow) {
  SmallTree t;
  TraGenConfiguration config = t.config();
  VecGenerator generator(config);
  TreeVector* top = generator.traverse(t.statement, nullptr, PREORDER);
  ASSERT_EQ(top, vectorOf(t.statement));
  EXPECT_EQ(top->node, t.statement);
  EXPECT_EQ(top->nNodesContained(), 5);  // statement, $a, $b, the expression, 7; not the skippable ones
  EXPECT_EQ(count(top, "T_VARIABLE"), 2);
  EXPECT_EQ(count(top, "top_statement"), 0);
  EXPECT_EQ((std::vector<long>{top->line, top->offset, top->tbid, top->teid}), (std::vector<long>{1, 3, 1, 4}));
  EXPECT_EQ(top->varNames, (std::map<std::string, int>{{"$a", 1}, {"$b", 1}}));

  TreeVector* leaf = vectorOf(t.a);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->nNodesContained(), 1);
  EXPECT_EQ(count(leaf, "T_VARIABLE"), 1);
  EXPECT_EQ(leaf->varNames, (std::map<std::string, int>{{"$a", 1}}));
  EXPECT_EQ(vectorOf(t.semicolon), nullptr);  // nothing relevant below
  EXPECT_NE(vectorOf(t.number), nullptr);     // kept unless asked otherwise
}

TEST(VecGenerator, SkippableVectorsAreHandedUpAndRebuiltOnDemand) {
  SmallTree t;
  TraGenConfiguration config = t.config();
  VecGenerator generator(config);
  generator.traverse(t.statement, nullptr, PREORDER);
  EXPECT_EQ(vectorOf(t.group), nullptr);  // released once the statement took it in

  std::unique_ptr<TreeVector> group(generator.subtreeVector(t.group));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->node, t.a);  // the first vector's node, as a skippable node's vector has
  EXPECT_EQ(group->nNodesContained(), 2);
  EXPECT_EQ((std::vector<long>{group->line, group->offset, group->tbid, group->teid}),
            (std::vector<long>{1, 2, 1, 2}));
  EXPECT_EQ(group->varList.size(), 2u);
  EXPECT_EQ(generator.subtreeVector(t.semicolon), nullptr);
  std::unique_ptr<TreeVector> whole(generator.subtreeVector(t.statement));
  EXPECT_EQ(whole->node, t.statement);
  EXPECT_EQ(whole->counters, vectorOf(t.statement)->counters);
  EXPECT_EQ(whole->varNames, vectorOf(t.statement)->varNames);
}

TEST(VecGenerator, SkippableNodesPassOneVectorUpAndSumSeveral) {
  VecTree t;
  Tree* s1 = node("unticked_statement", {var("$a", 1)});
  Tree* s2 = node("unticked_statement", {var("$b", 2)});
  Tree* single = node("top_statement", {s1, tok("';'", ";", 1)});
  Tree* top = node("top_statement_list", {single, node("top_statement", {s2})});
  t.adopt(top);
  TraGenConfiguration config = t.config();
  VecGenerator generator(config);
  TreeVector* v = generator.traverse(top, nullptr, PREORDER);
  EXPECT_EQ(vectorOf(single), nullptr);  // it only passed s1's vector up
  ASSERT_EQ(v, vectorOf(top));           // a sum, kept at the top of the walk
  EXPECT_EQ(v->node, s1);
  EXPECT_EQ(count(v, "unticked_statement"), 2);
  EXPECT_EQ((std::vector<long>{v->line, v->offset, v->tbid, v->teid}), (std::vector<long>{1, 2, 1, 3}));
  EXPECT_EQ(vectorOf(s1)->nNodesContained(), 2);  // the parts keep theirs
  EXPECT_EQ(vectorOf(s2)->nNodesContained(), 2);
}

// KIND( top_statement( $a@2 expr_without_variable( $b@3 7@4 ) ) $a@5 ): an
// atomic expression with relevant nodes at several depths.
Tree* nestedExpression(const char* kind) {
  Tree* inner = node("expr_without_variable", {var("$b", 3), tok("T_LNUMBER", "7", 4)});
  return node(kind, {node("top_statement", {var("$a", 2), inner}), var("$a", 5)});
}

std::vector<std::string> variables(const TreeVector* v) {
  std::vector<std::string> names;
  for (const std::string* name : v->varList) names.push_back(*name);
  return names;
}

struct GeneratedExpression : VecTree {
  Tree* expr;
  TreeVector* vector;
  GeneratedExpression(const char* kind, bool keep) : expr(nestedExpression(kind)) {
    adopt(expr);
    TraGenConfiguration cfg = config();
    VecGenerator generator(cfg);
    generator.keepVectorsInsideAtomic = keep;
    vector = generator.traverse(expr, nullptr, PREORDER);
  }
};

TEST(VecGenerator, AtomicSubtreesCountedInOneWalkMatchTheSum) {
  for (const char* kind : {"expr", "expr_without_variable"}) {  // skippable and relevant
    GeneratedExpression summed(kind, true), walked(kind, false);
    TreeVector *s = summed.vector, *w = walked.vector;
    ASSERT_EQ(w, vectorOf(walked.expr));
    EXPECT_NE(vectorOf(summed.expr->children[0]->children[1]), nullptr);
    EXPECT_EQ(vectorOf(walked.expr->children[0]->children[1]), nullptr);
    EXPECT_EQ((std::vector<int>{w->node->type, w->node->min}), (std::vector<int>{s->node->type, s->node->min}));
    EXPECT_EQ(w->counters, s->counters);
    EXPECT_EQ((std::vector<long>{w->line, w->offset, w->tbid, w->teid}),
              (std::vector<long>{s->line, s->offset, s->tbid, s->teid}));
    EXPECT_EQ(w->varNames, s->varNames);
    EXPECT_EQ(variables(w), variables(s));
    EXPECT_EQ(variables(w), (std::vector<std::string>{"$a", "$b", "$a"}));
  }
}

}  // namespace
