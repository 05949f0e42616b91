#include "vectors/slidejoin.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "vectors/featwalk.h"
#include "vectors/seqquery.h"
#include "vectors/testtrees.h"

namespace {

// The tree with its sequence, and a token merger over it.
struct Merging {
  VecTree& t;
  TraGenConfiguration cfg;
  RelevantNoAtomicParent_TreeSerializer serializer{cfg};
  std::unique_ptr<VectorMergerOnTokens> merger;

  Merging(VecTree& tree, int tokens, int stride) : t(tree), cfg(tree.config(tokens, stride)) {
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
  auto& leaves = t.statement->children;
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

// ---------------------------------------------------------------- windows of statements

/// A statement of `tokens` tokens on line: variables and a closing ';'.
Tree* statement(int tokens, int line) {
  std::vector<Tree*> parts;
  for (int i = 1; i < tokens; i++) parts.push_back(var("$s", line));
  parts.push_back(tok("';'", ";", line));
  return node("unticked_statement", parts);
}

/// A loop statement: its variable, then its body of statements.
Tree* loop(int line, std::vector<Tree*> body) {
  return node("unticked_statement", {var("$l", line), node("top_statement_list", body)});
}

/// A file of statements, each with a name, serialized with the generator's
/// serializer, or with the one that links every node (whose sequence, unlike
/// the generator's, holds nodes inside atomic subtrees).
struct StatementFile : VecTree {
  std::map<Tree*, std::string> names;
  TraGenConfiguration cfg{static_cast<const char*>(nullptr)};
  std::unique_ptr<TreeSerializer> serializer;
  std::unique_ptr<VectorMergerOnLists> merger;

  explicit StatementFile(std::vector<std::pair<std::string, Tree*>> statements) {
    std::vector<Tree*> roots;
    for (auto& [name, tree] : statements) {
      names[tree] = name;
      if (tree->parent == nullptr) roots.push_back(tree);
    }
    adopt(node("top_statement_list", roots));
  }

  /// Serializes with the statement kinds mergeable and makes the merger.
  VectorMergerOnLists& merge(int lists, int tokens, std::vector<const char*> mergeable = {"unticked_statement"},
                             bool linkEveryNode = false) {
    for (const char* kind : mergeable) tree->mergeableNodeIds.push_back(kindId(kind));
    cfg = config(tokens, 1);
    cfg.mergeLists = lists;
    if (linkEveryNode)
      serializer = std::make_unique<TreeSerializer>(cfg);
    else
      serializer = std::make_unique<RelevantNoAtomicParent_TreeSerializer>(cfg);
    serializer->traverse(tree->getRoot(), nullptr, PREORDER);
    merger = std::make_unique<VectorMergerOnLists>(serializer->serialized_tree, cfg);
    return *merger;
  }

  std::string listed(const std::list<Tree*>& statements) {
    std::string text;
    for (Tree* s : statements) text += (text.empty() ? "" : " ") + (names.count(s) ? names[s] : "?");
    return text;
  }

  /// The statements of every window reached, "|" between windows.
  std::string windows() {
    std::string text;
    while (merger->moveForward()) text += (text.empty() ? "" : " | ") + listed(merger->merge_list);
    return text;
  }
};

// Statements are made before their file: the kinds must be registered first.
struct ListMerger : ::testing::Test {
  void SetUp() override { registerNodeKinds(kVectorKinds); }
};

/// Statements s0 to s4 of two tokens each, one per line.
StatementFile fiveStatements() {
  return StatementFile({{"s0", statement(2, 1)}, {"s1", statement(2, 2)}, {"s2", statement(2, 3)},
                        {"s3", statement(2, 4)}, {"s4", statement(2, 5)}});
}

TEST_F(ListMerger, WindowsNeedEnoughStatementsAndTokens) {
  const struct {
    int lists, tokens;
    const char* windows;
  } cases[] = {
      {3, 6, "s0 s1 s2 | s1 s2 s3 | s2 s3 s4"},
      // Three statements hold too few tokens: windows take a fourth; after a
      // written window the oldest statement goes.
      {3, 8, "s0 s1 s2 s3 | s1 s2 s3 s4"},
      {1, 1, "s0 | s1 | s2 | s3 | s4"},
      // No threshold at all: still one statement per window, never an empty one.
      {0, 0, "s0 | s1 | s2 | s3 | s4"},
      {-2, 3, "s0 s1 | s1 s2 | s2 s3 | s3 s4"},
  };
  for (const auto& c : cases) {
    StatementFile f = fiveStatements();
    f.merge(c.lists, c.tokens);
    EXPECT_EQ(f.windows(), c.windows) << c.lists << "/" << c.tokens;
    EXPECT_EQ(f.merger->front, nullptr);
  }
}

// Statements of a lone ';' have nothing of the sequence below them, so the
// first of them is the sequence's first node, taken at construction. Each
// window then takes the next one, never the first a second time.
TEST_F(ListMerger, FirstNodeOfTheSequenceIsTakenOnce) {
  StatementFile f({{"s0", statement(1, 1)}, {"s1", statement(1, 2)}, {"s2", statement(1, 3)}});
  VectorMergerOnLists& m = f.merge(1, 1);
  EXPECT_EQ(f.listed(m.merge_list), "s0");
  EXPECT_EQ(f.windows(), "s0 | s1 | s2");
}

// s0 has 8 tokens, s1 and s2 one each, the loop 3 (its variable and its
// body b1, b2), s3 8. The loop follows its body in the sequence: taking it
// replaces b1 and b2. The window is then longer than mergeLists, so it
// takes the statement before it back in.
TEST_F(ListMerger, LoopReplacesTheStatementsOfItsBody) {
  Tree* b1 = statement(1, 4);
  Tree* b2 = statement(1, 5);
  StatementFile f({{"s0", statement(8, 1)}, {"s1", statement(1, 2)}, {"s2", statement(1, 3)}, {"b1", b1},
                   {"b2", b2}, {"L", loop(4, {b1, b2})}, {"s3", statement(8, 6)}});
  f.merge(2, 10);
  EXPECT_EQ(f.windows(), "s0 s1 s2 | s0 s1 s2 L | s1 s2 L s3 | s2 L s3 | L s3");
}

// A backward step over a statement goes to the one before it, never into
// the statements nested in it.
TEST_F(ListMerger, BackwardWalksStepOverWholeStatements) {
  Tree* b1 = statement(2, 3);
  Tree* L = loop(2, {b1});
  Tree* s3 = statement(2, 4);
  StatementFile f({{"s0", statement(2, 1)}, {"b1", b1}, {"L", L}, {"s3", s3}});
  VectorMergerOnLists& m = f.merge(3, 1);
  std::list<Tree*> found;
  EXPECT_EQ(m.add_mergeable_nodes_before(s3, 5, found), 3);
  EXPECT_EQ(f.listed(found), "s0 L s3");
  EXPECT_EQ(m.add_mergeable_nodes_before(nullptr, 1, found), -1);
  EXPECT_EQ(m.add_mergeable_nodes_before(s3, 0, found), -1);
  EXPECT_EQ(m.get_previous_mergeable_node(s3->children[0]), L);
  EXPECT_EQ(m.get_next_mergeable_node(L->children[0]), b1);
  EXPECT_EQ(m.get_next_mergeable_node(TreeAccessor::get_serialized_next_neighbor(s3)), nullptr);

  // Backward moves never report a move: moveBackward leaves everything as it
  // is, moveBackwardOneStep refills the list from the statement at or before t.
  EXPECT_EQ(f.windows(), "s0 L s3");
  std::list<Tree*> before = m.merge_list;
  EXPECT_FALSE(m.moveBackward());
  EXPECT_EQ(m.merge_list, before);
  m.is_enough = true;
  Tree* t = s3->children[0];
  EXPECT_FALSE(m.moveBackwardOneStep(t));
  EXPECT_EQ(t, L);
  EXPECT_EQ(f.listed(m.merge_list), "s0 L");  // b1 lies inside L
}

// The generator's sequence never enters an atomic node; the one that links
// every node does, and a statement found inside an atomic expression stands
// for the expression, or is passed over with it when it is not mergeable.
TEST_F(ListMerger, StatementInsideAnAtomicNodeIsLifted) {
  for (bool expressionMergeable : {true, false}) {
    Tree* inner = statement(2, 2);
    StatementFile f({{"s0", statement(2, 1)}, {"inner", inner},
                     {"E", node("expr_without_variable", {inner})}, {"s2", statement(2, 3)}});
    std::vector<const char*> mergeable = {"unticked_statement"};
    if (expressionMergeable) mergeable.push_back("expr_without_variable");
    f.merge(2, 1, mergeable, true);
    EXPECT_EQ(f.windows(), expressionMergeable ? "s0 E | E s2" : "s0 s2");
  }
}

TEST_F(ListMerger, WritesWhatTheScanTookWhenNoWindowIsFull) {
  StatementFile f({{"s0", statement(2, 1)}, {"s1", statement(3, 2)}});
  f.merge(3, 1);
  testing::internal::CaptureStderr();
  std::string text = writtenBy([&](FILE* out) { EXPECT_EQ(f.merger->outputAllMergedVectors(out), 1); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Moved steps = 1, merged vectors = 1\n");
  EXPECT_EQ(text, header(1, 2, 5, 1, 5, 1) + "0 0 0 2 0 3 0 0 0 \n");
}

// The generator's own configuration has no mergeable kinds: nothing is
// written, as for an empty sequence.
TEST_F(ListMerger, WithoutMergeableKindsOrStatementsNothingIsWritten) {
  for (bool emptySequence : {true, false}) {
    StatementFile f = emptySequence ? StatementFile({{"none", node("top_statement", {tok("';'", ";", 1)})}})
                                    : fiveStatements();
    f.merge(1, 1, emptySequence ? std::vector<const char*>{"unticked_statement"} : std::vector<const char*>{});
    testing::internal::CaptureStderr();
    std::string text = writtenBy([&](FILE* out) { EXPECT_EQ(f.merger->outputAllMergedVectors(out), 0); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Moved steps = 1, merged vectors = 0\n");
    EXPECT_EQ(text, "");
  }
}

TEST_F(ListMerger, ResetStartsOverWithTheNewThreshold) {
  StatementFile f = fiveStatements();
  f.merge(3, 1);
  EXPECT_EQ(f.windows(), "s0 s1 s2 | s1 s2 s3 | s2 s3 s4");
  f.merger->config.mergeLists = 4;
  EXPECT_TRUE(f.merger->reset());
  EXPECT_EQ(f.merger->merge_threshold, 4);
  EXPECT_EQ(f.windows(), "s0 s1 s2 s3 | s1 s2 s3 s4");
}

}  // namespace
