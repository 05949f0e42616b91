/*
 * Checks that a node's token count and token range come out the same whichever way they are
 * computed. A small tree built by hand fixes the expected numbers, a parsed source compares the
 * counters' own walks with the framework's, and a file loaded from disk compares what the parser
 * stored with what the walks write over it. The last two take a snapshot of the values first,
 * since each walk overwrites them in place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "phpparse/frontend.h"
#include "phpparse/parse_test_support.h"
#include "phpparse/phpfile.h"
#include "testing/run_program.h"

namespace {

using Range = std::pair<long, long>;

// The node must have been numbered before. The cast has to name the same pair type that the
// counter stores in the slot, and the result is a copy, so it outlives a later renumbering.
Range rangeOf(Tree* node) { return *static_cast<Range*>(node->attributes.at(NODE_TOKEN_RANGE)); }

// Links both ways and returns the parent, so calls can be nested to build a tree in one
// expression.
Tree* adopt(Tree* parent, std::initializer_list<Tree*> children) {
  for (Tree* child : children) {
    parent->addChild(child);
    child->parent = parent;
  }
  return parent;
}

Tree* token(const char* text) { return new Terminal(1, new std::string(text), 1); }

// ( a ( ) ( b c ) ): tokens a, b, c; an empty node between a and b.
struct SmallTree {
  // Members are initialised in the order they are declared, so root has to come after empty and
  // pair, which it takes as children.
  Tree* empty = new NonTerminal(0);
  Tree* pair = adopt(new NonTerminal(0), {token("b"), token("c")});
  Tree* root = adopt(new NonTerminal(0), {token("a"), empty, pair});
  ~SmallTree() { delete root; }
};

TEST(TokenCounters, CountAndNumberTokensInSourceOrder) {
  SmallTree tree;
  TokenCounter counter;
  EXPECT_EQ(counter.traverse(tree.root, nullptr, PREORDER), 3);
  EXPECT_EQ(tree.root->tokenCount, 3);
  EXPECT_EQ(tree.pair->tokenCount, 2);
  EXPECT_EQ(tree.empty->tokenCount, 0);

  TokenRangeCounter numbering;
  numbering.traverse(tree.root, nullptr, PREORDER);
  EXPECT_EQ(rangeOf(tree.root), Range(1, 3));
  EXPECT_EQ(rangeOf(tree.root->children[0]), Range(1, 1));
  // Token a took number 1, so the next number is 2 on entering this node and still 2 on leaving
  // it. That gives first 2 and last 2 - 1 = 1: a range whose first exceeds its last holds no
  // token.
  EXPECT_EQ(rangeOf(tree.empty), Range(2, 1));
  EXPECT_EQ(rangeOf(tree.pair), Range(2, 3));

  // Without reinit() the numbering goes on; with it, it starts afresh.
  numbering.traverse(tree.root, nullptr, PREORDER);
  EXPECT_EQ(rangeOf(tree.root), Range(4, 6));
  numbering.reinit();
  numbering.traverse(tree.root, nullptr, PREORDER);
  EXPECT_EQ(rangeOf(tree.root), Range(1, 3));
}

// The counters' own pre-order walks must agree with the traversal framework
// driving the same hooks, on a tree with every kind of node and a null child.
TEST(TokenCounters, OwnWalksAgreeWithTheFramework) {
  ParsedPhp parsed = parsePhp("<?php\nif ($a) { f($b, [1, 2]); } else {}\nfunction g() {}\n");
  ASSERT_NE(parsed.root, nullptr);
  parsed.root->children.push_back(nullptr);
  std::vector<Tree*> nodes;
  std::vector<Tree*> pending{parsed.root};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    nodes.push_back(node);
    for (Tree* child : node->children)
      if (child != nullptr) pending.push_back(child);
  }
  // Reads the nodes in the fixed order of the list, so entries of two snapshots can be compared
  // one by one.
  auto snapshot = [&] {
    std::vector<std::pair<int, Range>> values;
    for (Tree* node : nodes) values.push_back({node->tokenCount, rangeOf(node)});
    return values;
  };
  TokenCounter counter;
  TokenRangeCounter numbering;
  long ownCount = counter.traverse(parsed.root, nullptr, PREORDER);
  long ownLast = numbering.traverse(parsed.root, nullptr, PREORDER);
  auto own = snapshot();
  // Overwrites the counts, so that a node the framework's walk failed to reach would show up as
  // -1.
  for (Tree* node : nodes) node->tokenCount = -1;
  // Without this the second numbering would start at 27 and end at 52.
  numbering.reinit();
  // Were traverse() virtual, a call through these base references would land in the counters' own
  // walks again and compare them with themselves.
  ParseTreeTraversal<Tree*, long>& countingFramework = counter;
  ParseTreeTraversal<Tree*, long>& numberingFramework = numbering;
  EXPECT_EQ(countingFramework.traverse(parsed.root, nullptr, PREORDER), ownCount);
  EXPECT_EQ(numberingFramework.traverse(parsed.root, nullptr, PREORDER), ownLast);
  EXPECT_EQ(snapshot(), own);
  // The if statement up to its closing brace has 17 tokens, the else branch 3 and the function 6;
  // the open tag has none.
  EXPECT_EQ(ownLast, 26);
}

// The parser sets every node's line range, token count and (in the whole
// load of a file) token range as it reduces it; lineRange(), TokenCounter
// and TokenRangeCounter, run on the loaded tree, change nothing.
TEST(TokenCounters, TheLoadedTreeAlreadyHoldsWhatTheWalksGive) {
  std::string dir = makeTempDir();
  std::string path = dir + "/counted.php";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(path) << "<p>\n<?php\nnamespace A;\nfunction f($a, ...$b) {\n  if ($a): ?>\n  x <?= $b ?>\n"
                         "  <?php endif;\n  $s = \"a $b[0] {$c->d}\";\n  return [,, $e] = <<<E\n  t\n  E;\n}\n"
                         "class C { use T { a as b; } public function g(): static|null {} }\nfor (;;) {}\n";
  id_init();
  std::string error;
  ParseTree* loaded = loadPhpFile(path, &error);
  ASSERT_NE(loaded, nullptr) << error;
  struct Counts {
    int min, max, tokens;
    Range range;
    bool operator==(const Counts&) const = default;
  };
  // The root is pushed and popped first, so entry 0 describes the whole tree. Children are
  // followed without a null check, so the tree must hold no null child.
  auto countsOf = [](Tree* tree) {
    std::vector<Counts> counts;
    std::vector<Tree*> pending{tree};
    while (!pending.empty()) {
      Tree* node = pending.back();
      pending.pop_back();
      counts.push_back({node->min, node->max, node->tokenCount, rangeOf(node)});
      for (Tree* child : node->children) pending.push_back(child);
    }
    return counts;
  };
  std::vector<Counts> reduced = countsOf(loaded->root);
  loaded->root->lineRange();
  TokenCounter().traverse(loaded->root, nullptr, PREORDER);
  // A new counter starts at 1, as the numbering of a loaded file does, so equal ranges are to be
  // expected.
  TokenRangeCounter().traverse(loaded->root, nullptr, PREORDER);
  EXPECT_TRUE(countsOf(loaded->root) == reduced);
  // Makes sure the comparison above covered a tree of real size.
  EXPECT_GT(reduced[0].tokens, 40);
  EXPECT_EQ(findFirst(loaded->root, "parameter_list")->min, 4);
  delete loaded;
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
