#include "vectors/emitwalk.h"

#include <gtest/gtest.h>

#include <memory>

#include "vectors/featwalk.h"
#include "vectors/testtrees.h"

namespace {

// Lines of the vectors written, in order.
std::vector<int> linesOf(const std::string& text) {
  std::vector<int> lines;
  for (size_t at = text.find("LINE:"); at != std::string::npos; at = text.find("LINE:", at + 1))
    lines.push_back(std::stoi(text.substr(at + 5)));
  return lines;
}

// outer( $a@1  s1( $b@2 $c@2 )  expr_without_variable( s2( $d@3 ) )  top_statement( s3( $e@4 $f@4 ) ) )
struct Nested : VecTree {
  Nested() {
    Tree* s1 = node("unticked_statement", {var("$b", 2), var("$c", 2)});
    Tree* s2 = node("unticked_statement", {var("$d", 3)});
    Tree* s3 = node("unticked_statement", {var("$e", 4), var("$f", 4)});
    adopt(node("unticked_statement", {var("$a", 1), s1, node("expr_without_variable", {s2}),
                                      node("top_statement", {s3})}));
  }
};

TEST(TraVecOutput, WritesOutputtableNodesParentFirstAndNothingInsideAtomicNodes) {
  const struct {
    int tokens;
    std::vector<int> lines;
  } cases[] = {{2, {1, 2, 4}}, {3, {1}}, {7, {}}};
  for (const auto& c : cases) {
    Nested t;
    TraGenConfiguration cfg = t.config(c.tokens);
    TraVecOutput out(cfg, nullptr);
    std::string text = writtenBy([&](FILE* f) {
      out.outFile = f;
      out.writeBasicVectors(t.tree->getRoot());
    });
    EXPECT_EQ(linesOf(text), c.lines) << c.tokens;
    EXPECT_EQ(out.nBasicVectors, static_cast<long>(c.lines.size()));
    EXPECT_EQ(out.nAllOutputedVectors(), out.nBasicVectors);
  }
}

// What writing each node's vector, counted for it alone, in pre-order gives.
std::string expectedRecords(Tree* root, TraGenConfiguration& cfg) {
  VecGenerator generator(cfg);
  return writtenBy([&](FILE* f) {
    std::vector<Tree*> pending{root};
    while (!pending.empty()) {
      Tree* n = pending.back();
      pending.pop_back();
      if (n->tokenCount >= cfg.mergeTokens && !cfg.isSkippable(n) && cfg.isOutputtable(n))
        std::unique_ptr<TreeVector>(generator.subtreeVector(n))->output(f);
      if (cfg.isAtomic(n)) continue;
      for (auto child = n->children.rbegin(); child != n->children.rend(); ++child) pending.push_back(*child);
    }
  });
}

std::string writtenRecords(TraVecOutput& out, Tree* root) {
  return writtenBy([&](FILE* f) {
    out.outFile = f;
    out.writeBasicVectors(root);
  });
}

// The heavy child sits between written light children, and a variable occurs
// in several of them: carrying the parent's vector down must count out
// exactly what is not the heavy child's.
TEST(TraVecOutput, CarriesVectorsDownAsCountingEachNodeAloneWould) {
  VecTree t;
  Tree* light1 = node("unticked_statement", {var("$a", 1), var("$b", 1)});
  Tree* inner = node("unticked_statement", {var("$a", 3), numbers(3, 3)});
  Tree* heavy = node("top_statement", {node("unticked_statement", {var("$c", 2), inner, var("$a", 4)})});
  Tree* light2 = node("unticked_statement", {var("$b", 5), var("$d", 5)});
  t.adopt(node("unticked_statement", {light1, heavy, tok("';'", ";", 5), light2}));
  TraGenConfiguration cfg = t.config(2);
  TraVecOutput out(cfg, nullptr);
  std::string text = writtenRecords(out, t.tree->getRoot());
  EXPECT_EQ(linesOf(text), (std::vector<int>{1, 1, 2, 3, 5}));
  EXPECT_EQ(text, expectedRecords(t.tree->getRoot(), cfg));
}

// A vector for every level would grow with the square of the depth.
TEST(TraVecOutput, NestingDeeplyTakesAFewWorkingVectors) {
  VecTree t;
  const int depth = 3000;
  Tree* inner = node("unticked_statement", {var("$x", depth), var("$y", depth)});
  for (int level = depth - 1; level > 0; level--)
    inner = node("unticked_statement", {var(level % 2 == 0 ? "$a" : "$b", level), inner});
  t.adopt(inner);
  TraGenConfiguration cfg = t.config(2);
  TraVecOutput out(cfg, nullptr);
  std::string text = writtenRecords(out, t.tree->getRoot());
  EXPECT_EQ(out.nBasicVectors, depth);
  EXPECT_LE(out.workingVectorsMade, 2);
  EXPECT_EQ(text, expectedRecords(t.tree->getRoot(), cfg));
}

// Five atomic expressions of 20 tokens each. Thresholds 30, 50 and 80 give
// windows of two, three and four expressions: 4, 3 and 2 windows, of which
// stride 2 writes 2, 2 and 1.
TEST(TraVecOutput, MultipleThresholds) {
  RunTree t([] {
    return std::vector<Tree*>{numbers(20, 1), numbers(20, 2), numbers(20, 3), numbers(20, 4), numbers(20, 5)};
  });
  TraGenConfiguration cfg = t.config(0, 1);
  RelevantNoAtomicParent_TreeSerializer serializer(cfg);
  serializer.traverse(t.statement, nullptr, PREORDER);
  VectorMergerOnTokens merger(serializer.serialized_tree, cfg);
  TraVecOutput out(cfg, nullptr);
  EXPECT_FALSE(out.addMerger(nullptr));
  EXPECT_EQ(out.multipleOutputMergedVectors(), 0);  // no merger yet
  EXPECT_TRUE(out.mergedCounts.empty());
  ASSERT_TRUE(out.addMerger(&merger));

  testing::internal::CaptureStderr();
  std::string text = writtenBy([&](FILE* f) {
    out.outFile = f;
    out.multipleWriteBasicVectors(t.statement);
    EXPECT_EQ(out.multipleOutputMergedVectors(), 5);
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Moved steps = 4, merged vectors = 2\n"
            "Moved steps = 3, merged vectors = 2\n"
            "Moved steps = 2, merged vectors = 1\n");
  EXPECT_EQ(out.mergedCounts, (std::vector<long>{2, 2, 1}));
  EXPECT_EQ(out.nBasicVectors, 1);  // the statement, at threshold 30
  EXPECT_EQ(out.nAllOutputedVectors(), 6);
  EXPECT_EQ(linesOf(text), (std::vector<int>{1, 1, 3, 1, 3, 1}));
  EXPECT_EQ(out.config.mergeTokens, 0);
  EXPECT_EQ(out.config.mergeStride, 1);
  EXPECT_EQ(merger.config.mergeTokens, 0);
  EXPECT_EQ(merger.config.mergeStride, 1);
}

}  // namespace
