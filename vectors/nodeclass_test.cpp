/*
 * Checks that a configuration turns a tree's id lists into flags per node kind, and that counting
 * a node in and out keeps a vector's counters and variables in step. Each test builds its own
 * Classes, which registers five kinds, makes a root with two leaves and fills the id lists by
 * hand. Registration comes first because the nodes are made by kind name. The tests then take a
 * configuration from config() and ask it about those nodes.
 */
#include "vectors/nodeclass.h"

#include <gtest/gtest.h>

#include "testing/handtree.h"
#include "testing/registry.h"
#include "vectors/featcount.h"

namespace {

using Variables = std::unordered_map<std::string_view, int>;

struct Classes {
  Tree* root;
  ParseTree* tree;
  // A kind's place in the list is its id, and the expected flag vectors rely on that. The first
  // leaf takes kinds[1], so a test can swap the identifier kind and keep the tree's shape.
  Classes(std::vector<std::string> kinds = {"unticked_statement", "T_VARIABLE", "T_STRING", "expr",
                                            "top_statement"}) {
    registerNodeKinds(kinds);
    root = node("unticked_statement", {tok(kinds[1], "$a", 1), tok("T_STRING", "f", 1)});
    prepareTree(root);
    tree = new ParseTree(root, testKinds());
    tree->relevantNodeIds = {0, 1, 1, 77};  // twice, and an id the grammar lacks
    tree->atomicNodeIds = {3};
    tree->valParentNodeIds = {0};
  }
  ~Classes() { delete tree; }

  TraGenConfiguration config(int tokens = 30, int stride = 1, int lists = 3) {
    // The constructor reports the type count on standard error; capturing it checks the line and
    // keeps it out of the test output.
    testing::internal::CaptureStderr();
    TraGenConfiguration made(tree, tokens, stride, lists);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "typeCount after init() = 5\n");
    return made;
  }
};

TEST(TraGenConfiguration, ClassesComeFromTheIdLists) {
  Classes c;
  TraGenConfiguration config = c.config(40, 2, 5);
  EXPECT_EQ(config.mergeTokens, 40);
  EXPECT_EQ(config.mergeStride, 2);
  EXPECT_EQ(config.mergeLists, 5);
  // Ids 0 and 1 are set, the repeated 1 changes nothing, and 77 is dropped as it lies outside the
  // five flags.
  EXPECT_EQ(config.relevantKinds, (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(config.atomicKinds, (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(config.outputtableKinds, (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(config.mergeableKinds, std::vector<bool>(5, false));
  EXPECT_EQ(config.identifierTypeId, 1);
  Tree* unlisted = c.root->children[1];
  EXPECT_TRUE(config.isSkippable(unlisted));
  EXPECT_FALSE(config.isOutputtable(unlisted) || config.isAtomic(unlisted) || config.isMergeable(unlisted));
  EXPECT_FALSE(config.isSkippable(c.root));

  TraGenConfiguration parseOnly("no file");
  EXPECT_EQ(parseOnly.parseTree, nullptr);
  EXPECT_TRUE(parseOnly.relevantKinds.empty());
}

TEST(TraGenConfiguration, OnlyIdentifierTerminalsAreVariables) {
  Classes c;
  TraGenConfiguration config = c.config();
  TreeVector v(c.tree);
  for (Tree* n : {c.root, c.root->children[0], c.root->children[1]}) EXPECT_TRUE(config.increaseVecCounters(n, &v));
  EXPECT_EQ(v.variables, (Variables{{"$a", 1}}));
  EXPECT_EQ(v.counters, (std::vector<int>{1, 1, 1, 0, 0}));

  // A non-terminal of the identifier kind, as the graph mapper can build.
  Tree* mapped = node("T_VARIABLE", {});
  // This node never passes through prepareTree, so it gets its token range by hand before it is
  // counted.
  mapped->attributes[NODE_TOKEN_RANGE] = nodepool::newRecord<std::pair<long, long>>(1, 1);
  EXPECT_TRUE(config.increaseVecCounters(mapped, &v));
  EXPECT_EQ(v.variables, (Variables{{"$a", 1}}));
  config.decreaseVecCounters(mapped, &v);
  delete mapped;

  // Counting a node out takes back its kind and its variable.
  config.decreaseVecCounters(c.root->children[0], &v);
  // The counter of kind 1 went from 1 to 2 and back with the mapped node, and now drops to 0.
  EXPECT_TRUE(v.variables.empty());
  EXPECT_EQ(v.counters, (std::vector<int>{1, 0, 1, 0, 0}));

  // Too short for kind 1, so the count is refused and the vector stays empty.
  TreeVector shorter(1, 1, "f.php");
  EXPECT_FALSE(config.increaseVecCounters(c.root->children[0], &shorter));
  EXPECT_EQ(shorter.nNodesContained(), 0);
}

TEST(TraGenConfiguration, NoIdentifierKindNoVariables) {
  Classes c({"unticked_statement", "T_LNUMBER", "T_STRING", "expr", "top_statement"});
  TraGenConfiguration config = c.config();
  EXPECT_EQ(config.identifierTypeId, -1);
  TreeVector v(c.tree);
  EXPECT_TRUE(config.increaseVecCounters(c.root->children[0], &v));
  EXPECT_TRUE(v.variables.empty());
}

}  // namespace
