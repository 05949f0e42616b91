/*
 * Checks the lookups of ParseTree and the helpers KindSet and compareTree on a small PHP-like tree
 * built by hand. QueryTree registers the kinds, builds the nodes bottom-up, prepares them and
 * keeps pointers to the interesting ones, so that tests compare results by node identity. The
 * statement lists are left-recursive: l4 holds l3 and s4, and so on down to the empty l0, which
 * puts the earliest statement deepest. The kind registry is shared between tests, so each one that
 * needs particular kinds registers them first, directly or through QueryTree.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "phpparse/frontend.h"
#include "parsetree/synmodel.h"
#include "testing/handtree.h"
#include "testing/registry.h"

namespace {

// A name's position becomes its id: the setNodeIDs test expects T_VARIABLE to be listed as 4. The
// names in kContextual must all occur here, because one test expects none of them to be unknown.
const std::vector<std::string> kKinds = {
    "start", "top_statement_list", "top_statement", "unticked_statement", "T_VARIABLE", "'='",
    "T_LNUMBER", "';'", "T_IF", "'('", "')'", "unticked_function_declaration_statement",
    "unticked_class_declaration_statement", "elseif_list", "new_elseif_list", "additional_catch"};

// The contextual kinds of the PHP front end.
const char* const kContextual[] = {"start",       "unticked_statement", "unticked_function_declaration_statement",
                                   "unticked_class_declaration_statement", "elseif_list", "new_elseif_list",
                                   "additional_catch", nullptr};

// Lines and tokens (numbered):
//   1  $a = 1 ;               tokens 1-4    statement S1
//   3  if ( $b )              tokens 5-8    statement S2, with inner statement U3
//   5     $c ;                tokens 9-10
//   7  $d ; $e ;              tokens 11-14  statements S3 and S4 on one line
struct QueryTree {
  Tree *u1, *s1, *u3, *u2, *s2, *s3, *s4, *l0, *l1, *l2, *l3, *l4, *c;
  ParseTree* tree;
  KindSet contextual;

  QueryTree() {
    registerNodeKinds(kKinds);
    // Must follow the registration, since a KindSet sizes its flags by the registry as it stands
    // and does not follow later changes.
    contextual = KindSet(testKinds(), kContextual);
    u1 = node("unticked_statement",
              {tok("T_VARIABLE", "$a", 1), tok("'='", "=", 1), tok("T_LNUMBER", "1", 1), tok("';'", ";", 1)});
    s1 = node("top_statement", {u1});
    c = tok("T_VARIABLE", "$c", 5);
    u3 = node("unticked_statement", {c, tok("';'", ";", 5)});
    u2 = node("unticked_statement", {tok("T_IF", "if", 3), tok("'('", "(", 3), tok("T_VARIABLE", "$b", 3),
                                     tok("')'", ")", 3), u3});
    s2 = node("top_statement", {u2});
    s3 = node("top_statement", {node("unticked_statement", {tok("T_VARIABLE", "$d", 7), tok("';'", ";", 7)})});
    s4 = node("top_statement", {node("unticked_statement", {tok("T_VARIABLE", "$e", 7), tok("';'", ";", 7)})});
    l0 = node("top_statement_list", {});
    l1 = node("top_statement_list", {l0, s1});
    l2 = node("top_statement_list", {l1, s2});
    l3 = node("top_statement_list", {l2, s3});
    l4 = node("top_statement_list", {l3, s4});
    Tree* root = node("start", {l4});
    // Runs once the tree is complete and before any query: the token lookups assert that the nodes
    // they visit carry a NODE_TOKEN_RANGE.
    prepareTree(root);
    tree = new ParseTree(root, kKinds.size(), &testKinds().id2name, &testKinds().name2id);
  }
  ~QueryTree() { delete tree; }
};

TEST(TreeQueries, LineToSmallestCoveringTree) {
  QueryTree q;
  Tree* root = q.tree->getRoot();
  const struct {
    int start, end;
    Tree* expected;
  } cases[] = {
      {0, 0, root},      {0, 9, root},     {-1, -1, nullptr}, {5, 3, nullptr}, {-1, 4, nullptr},
      {100, 100, nullptr},
      {1, 1, q.u1},      // all four tokens share the line: the statement is the answer
      {7, 7, q.l4},      // two sibling statements on the line: their parent
      {4, 4, q.u2},      // between the condition and the inner statement
      {5, 5, q.u3},      {3, 5, q.u2}, {1, 3, q.l2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(q.tree->line2Tree(c.start, c.end), c.expected) << c.start << "-" << c.end;
    // The one-argument overload must agree with a range of a single line.
    if (c.start == c.end) {
      EXPECT_EQ(q.tree->line2Tree(c.start), c.expected) << c.start;
    }
  }
}

TEST(TreeQueries, TokenChainsAndEnclosingNodes) {
  QueryTree q;
  Tree* root = q.tree->getRoot();
  std::list<Tree*>* chain = q.tree->root2Token(9);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(*chain, (std::list<Tree*>{root, q.l4, q.l3, q.l2, q.s2, q.u2, q.u3, q.c}));
  // The caller owns the list. For token 15, past the last token 14, the result is null and there
  // is nothing to free.
  delete chain;
  EXPECT_EQ(q.tree->root2Token(15), nullptr);

  // Tokens 7 ($b) and 10 (the inner semicolon) part below u2, and swapping them changes nothing.
  // Tokens 1 and 14 part at l4, between l3 and s4. If either token lies outside the root's range,
  // as 99 and 0 do, the root is the answer.
  const struct {
    long first, last;
    Tree* expected;
  } cases[] = {
      {9, 9, q.c}, {7, 10, q.u2}, {10, 7, q.u2}, {1, 14, q.l4}, {1, 99, root}, {0, 3, root},
  };
  for (const auto& c : cases)
    EXPECT_EQ(q.tree->tokenRange2Tree(c.first, c.last), c.expected) << c.first << "-" << c.last;
}

TEST(TreeQueries, ContextualNodeIsAProperAncestor) {
  QueryTree q;
  Tree* root = q.tree->getRoot();
  EXPECT_EQ(q.tree->getContextualNode(q.u3, q.contextual), q.u2);  // never the statement itself
  EXPECT_EQ(q.tree->getContextualNode(q.u2, q.contextual), root);
  EXPECT_EQ(q.tree->getContextualNode(q.l4, q.contextual), root);
  EXPECT_EQ(q.tree->getContextualNode(nullptr, q.contextual), root);
  // Tokens 9 and 10 meet in u3, and the search starts at its parent, giving u2; token 9 alone is
  // the leaf c, whose parent u3 already qualifies.
  EXPECT_EQ(q.tree->getContextualNode(9, 10, q.contextual), q.u2);  // tokens of the whole inner statement
  EXPECT_EQ(q.tree->getContextualNode(9, 9, q.contextual), q.u3);
  EXPECT_TRUE(q.contextual.contains(q.u1));
  EXPECT_FALSE(q.contextual.contains(q.s1));
  // A default KindSet has no flags, so the climb runs off the top and falls back to the root.
  EXPECT_EQ(q.tree->getContextualNode(q.u3, KindSet()), root);  // no kinds named: nothing is contextual
}

TEST(TreeQueries, ContextualKindsMissingFromTheGrammarAreReported) {
  registerNodeKinds({"start", "unticked_statement"});
  testing::internal::CaptureStderr();
  KindSet partly(testKinds(), kContextual);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(partly.unknown());
  EXPECT_NE(err.find("ERROR: KindSet: unknown node type name: elseif_list\n"), std::string::npos);
  // Only the two registered kinds have flags, and both are contextual; the unknown names are
  // reported without adding any.
  EXPECT_EQ(partly.flags(), (std::vector<bool>{true, true}));
  registerNodeKinds(kKinds);
  EXPECT_FALSE(KindSet(testKinds(), kContextual).unknown());
}

TEST(TreeQueries, PreorderSerialNumbers) {
  QueryTree q;
  EXPECT_EQ(q.tree->tree2sn(q.tree->getRoot()), 1);
  EXPECT_EQ(q.tree->tree2sn(q.l4), 2);
  EXPECT_EQ(q.tree->tree2sn(q.l3), 3);
  // The first child is numbered before its siblings: after l3 come l2 as 4, l1 as 5, the empty l0
  // as 6 and then s1 as 7.
  EXPECT_EQ(q.tree->tree2sn(q.l0), 6);
  EXPECT_EQ(q.tree->tree2sn(q.s1), 7);
  EXPECT_EQ(q.tree->tree2sn(nullptr), -1);
  // It has the same kind id as the root, 0, yet is not found, because the search compares node
  // addresses.
  Tree stranger(0);
  EXPECT_EQ(q.tree->tree2sn(&stranger), -1);
}

TEST(TreeQueries, CompareTreeByShapeAndKindOnly) {
  QueryTree q;
  Tree* leafA = tok("T_VARIABLE", "$x", 1);
  Tree* leafB = tok("T_VARIABLE", "$y", 9);
  EXPECT_TRUE(compareTree(nullptr, nullptr));
  EXPECT_FALSE(compareTree(q.s1, nullptr));
  EXPECT_FALSE(compareTree(nullptr, q.s1));
  EXPECT_TRUE(compareTree(leafA, leafB));
  EXPECT_TRUE(compareTree(q.s3, q.s4));  // different variables
  // Both are top_statement nodes with one child; the difference shows one level down, where u1 has
  // four tokens and the other statement two.
  EXPECT_FALSE(compareTree(q.s1, q.s3));
  EXPECT_FALSE(compareTree(q.u1, leafA));
  // These leaves were never attached to the query tree, so the test frees them itself.
  delete leafA;
  delete leafB;
}

TEST(TreeQueries, SetNodeIdsSkipsAndReportsUnknownNames) {
  registerNodeKinds(kKinds);
  ParseTree tree(nullptr, testKinds());
  // The initial 99 shows that ids are appended and existing entries kept.
  std::vector<int> ids{99};
  testing::internal::CaptureStderr();
  EXPECT_EQ(tree.setNodeIDs(ids, {"T_VARIABLE", "no_such_kind", "start"}), 2);
  std::string err = testing::internal::GetCapturedStderr();
  // The names arrive in a std::set, so ids follow its order, in which the capital T sorts before
  // the lower-case names.
  EXPECT_EQ(ids, (std::vector<int>{99, kindId("T_VARIABLE"), kindId("start")}));
  EXPECT_EQ(err.rfind("ERROR: ParseTree::setNodeIDs: unknown node type name: no_such_kind\n", 0), 0u);
  EXPECT_NE(err.find("T_VARIABLE\t4\n"), std::string::npos);
}

// A left-recursive list as long as the longest files make it.
TEST(TreeQueries, SurviveVeryDeepTrees) {
  registerNodeKinds(kKinds);
  KindSet contextual(testKinds(), kContextual);
  const int statements = 300000;
  Tree* list = node("top_statement_list", {});
  Tree* deepest = list;
  for (int line = 1; line <= statements; line++)
    list = node("top_statement_list", {list, node("top_statement", {tok("T_VARIABLE", "$v", line)})});
  Tree* root = node("start", {list});
  prepareTree(root);
  ParseTree tree(root, kKinds.size(), &testKinds().id2name, &testKinds().name2id);
  EXPECT_EQ(tree.line2Tree(1)->type, kindId("T_VARIABLE"));
  EXPECT_EQ(tree.tokenRange2Tree(1, 1)->type, kindId("T_VARIABLE"));
  // The root is 1 and the 300000 lists above the empty one take 2 to 300001, which leaves 300002.
  EXPECT_EQ(tree.tree2sn(deepest), statements + 2);
  EXPECT_EQ(tree.getContextualNode(deepest, contextual), root);
  // compareTree has no shortcut for identical pointers, so this walks the whole tree.
  EXPECT_TRUE(compareTree(root, root));
}

}  // namespace
