#include "vectors/slidejoin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vectors/featwalk.h"
#include "vectors/testtrees.h"

namespace {

// The tree with its vectors and its sequence, and a token merger over it.
struct Merging {
  VecTree& t;
  TraGenConfiguration cfg;
  RelevantNoAtomicParent_TreeSerializer serializer{cfg};
  std::unique_ptr<VectorMergerOnTokens> merger;

  Merging(VecTree& tree, int tokens, int stride) : t(tree), cfg(tree.config(tokens, stride)) {
    VecGenerator generator(cfg);
    generator.traverse(t.tree->getRoot(), nullptr, PREORDER);
    serializer.traverse(t.tree->getRoot(), nullptr, PREORDER);
    merger = std::make_unique<VectorMergerOnTokens>(serializer.serialized_tree, cfg);
  }

  /// The merged vectors written, with the report line and the count returned.
  std::string output(long expectedCount, const std::string& report) {
    testing::internal::CaptureStderr();
    long written = -1;
    std::string text = writtenBy([&](FILE* f) { written = merger->outputAllMergedVectors(f); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), report);
    EXPECT_EQ(written, expectedCount);
    return text;
  }
};

std::string header(int line, int offset, int nodes, long tbid, long teid, int vars) {
  return "# FILE:t.php, LINE:" + std::to_string(line) + ", OFFSET:" + std::to_string(offset) +
         ", NODE_KIND:0, CONTEXT_KIND:0, NEIGHBOR_KIND:0, NUM_NODE:" + std::to_string(nodes) +
         ", NUM_DECL:0, NUM_STMT:0, NUM_EXPR:0, TBID:" + std::to_string(tbid) + ", TEID:" + std::to_string(teid) +
         ", VARs:{}" + std::to_string(vars) + ", \n";
}

// Counts line of the test kinds: start, top_statement_list, top_statement,
// unticked_statement, expr_without_variable, T_VARIABLE, T_LNUMBER, ';', expr.
std::string counts(int expressions, int variables, int numbers) {
  return "0 0 0 0 " + std::to_string(expressions) + " " + std::to_string(variables) + " " +
         std::to_string(numbers) + " 0 0 \n";
}

/// Variables $v1 to $v5, one token each, on lines 1 to 5.
struct FiveVariables : RunTree {
  FiveVariables()
      : RunTree([] {
          return std::vector<Tree*>{var("$v1", 1), var("$v2", 2), var("$v3", 3), var("$v4", 4), var("$v5", 5)};
        }) {}
};

/// The merged vector of variables first to last (tokens and lines alike).
std::string variables(int first, int last) {
  int n = last - first + 1;
  return header(first, last, n, first, last, n) + counts(0, n, 0);
}

TEST(VectorMergerOnTokens, SlidesOverALeafRun) {
  const std::string wholeStatement = header(1, 5, 6, 1, 5, 5) + "0 0 0 1 0 5 0 0 0 \n";
  const struct {
    int tokens, stride;
    std::vector<std::pair<int, int>> windows;
    const char* report;
  } cases[] = {
      {2, 1, {{1, 2}, {2, 3}, {3, 4}, {4, 5}}, "Moved steps = 4, merged vectors = 4\n"},
      {2, 3, {{1, 2}, {4, 5}}, "Moved steps = 4, merged vectors = 2\n"},  // steps 0 and 3
      {3, 1, {{1, 3}, {2, 4}, {3, 5}}, "Moved steps = 3, merged vectors = 3\n"},
      // Once the window runs to the end it takes in the statement around it.
      {5, 1, {{0, 0}}, "Moved steps = 1, merged vectors = 1\n"},
      {6, 1, {}, "Moved steps = 1, merged vectors = 0\n"},
      // Every window that covers something is big enough; the front's own
      // leaf is the whole window once the tail cannot stay ahead of it.
      {0, 1, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, "Moved steps = 5, merged vectors = 5\n"},
  };
  for (const auto& c : cases) {
    FiveVariables t;
    Merging m(t, c.tokens, c.stride);
    std::string expected;
    for (auto [first, last] : c.windows)
      expected += first == 0 ? wholeStatement : variables(first, last);
    EXPECT_EQ(m.output(c.windows.size(), c.report), expected) << c.tokens << "/" << c.stride;
  }
}

// Sequence $a $b expr statement: the skippable pair around $a and $b is not
// in it, and the statement begins before every later front.
TEST(VectorMergerOnTokens, CoversTheLargestSubtreesInTheWindow) {
  SmallTree t;
  Merging m(t, 2, 1);
  EXPECT_EQ(m.output(2, "Moved steps = 2, merged vectors = 2\n"),
            header(1, 2, 2, 1, 2, 2) + counts(0, 2, 0) + header(2, 3, 3, 2, 3, 1) + counts(1, 1, 1));
}

TEST(VectorMergerOnTokens, SequenceOfOneNode) {
  for (int tokens : {3, 4}) {
    VecTree t;
    t.adopt(numbers(3, 7));
    Merging m(t, tokens, 1);
    EXPECT_EQ(m.merger->tail, nullptr);
    std::string expected = tokens == 3 ? header(7, 7, 4, 1, 3, 0) + counts(1, 0, 3) : "";
    EXPECT_EQ(m.output(tokens == 3 ? 1 : 0, tokens == 3 ? "Moved steps = 1, merged vectors = 1\n"
                                                        : "Moved steps = 1, merged vectors = 0\n"),
              expected);
  }
}

TEST(VectorMergerOnTokens, EmptySequence) {
  VecTree t;
  t.adopt(node("top_statement", {tok("';'", ";", 1)}));
  Merging m(t, 1, 1);
  EXPECT_EQ(m.merger->front, nullptr);
  EXPECT_EQ(m.merger->tail, nullptr);
  EXPECT_EQ(m.output(0, "Moved steps = 1, merged vectors = 0\n"), "");
}

TEST(VectorMergerOnTokens, ResetStartsOverWithTheNewThreshold) {
  FiveVariables t;
  Merging m(t, 2, 1);
  m.output(4, "Moved steps = 4, merged vectors = 4\n");
  EXPECT_EQ(m.output(0, "Moved steps = 1, merged vectors = 0\n"), "");  // exhausted
  m.merger->config.mergeTokens = 4;
  EXPECT_TRUE(m.merger->reset());
  EXPECT_EQ(m.merger->merge_threshold, 4);
  EXPECT_EQ(m.output(2, "Moved steps = 2, merged vectors = 2\n"), variables(1, 4) + variables(2, 5));
}

// Not used by the output, but a merger can widen its window backward.
TEST(VectorMergerOnTokens, MoveBackwardWidensOverTerminals) {
  FiveVariables t;
  Merging m(t, 2, 1);
  VectorMergerOnTokens& w = *m.merger;
  std::vector<Tree*>& leaves = t.statement->children;
  w.front = leaves[2];
  w.tail = leaves[3];  // one token, one short
  EXPECT_TRUE(w.moveBackward());
  EXPECT_EQ(w.front, leaves[1]);
  EXPECT_TRUE(w.is_enough);
  EXPECT_TRUE(w.moveBackward());  // big enough already: the front stays on its terminal
  EXPECT_EQ(w.front, leaves[1]);
  w.front = leaves[0];
  w.tail = leaves[1];
  w.merge_threshold = 3;
  EXPECT_FALSE(w.moveBackward());  // two short, and nothing before the first node
  EXPECT_EQ(w.front, leaves[0]);
  EXPECT_FALSE(w.is_enough);
  Tree* front = w.front;
  EXPECT_FALSE(w.moveBackwardOneStep(front));
}

}  // namespace
