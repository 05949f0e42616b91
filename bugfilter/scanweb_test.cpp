/*
 * Tests the PHP rules at two levels. The first fixture feeds small trees written in a bracket
 * notation straight to single methods, including nodes too short to hold what a rule looks for.
 * The second takes marker assignments in parsed PHP files, turns them into clone lines and checks
 * contexts, filter masks, ranking codes and caching. Further tests compare the quick searches with
 * plain ones on each node of a parsed tree and walk a tree 100,000 levels deep. Both fixtures set
 * up the kinds and the shared data before they build an engine, and build a new one for each test.
 */
#include "bugfilter/scanweb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bugfilter/test_trees.h"
#include "languages/php.h"
#include "phpparse/frontend.h"
#include "testing/run_program.h"
#include "testing/registry.h"

namespace {

// Needs no PHP source: the kinds are registered by hand, and each test builds the trees it uses.
struct PhpRules : ::testing::Test {
  std::unique_ptr<ContextInconsistency_PHP> php;

  void SetUp() override {
    registerPhpKinds();
    TokenTreeMap::init_shared_data();
    php = std::make_unique<ContextInconsistency_PHP>(phpLanguage());
    // The contextual kinds come from the language description, and isContextConstruct depends on
    // them, so this has to precede the context searches.
    php->initNodes(phpLanguage().contextualKinds);
  }
};

// Each case is a tree whose root is the argument; the node marked "@" is the
// expected answer, and a tree without a mark expects null.
Tree* expected(const TreeNotation& t) { return t.marked.empty() ? nullptr : t.marked[0]; }

TEST_F(PhpRules, OperatorOfACondition) {
  // The row with nested parentheses shows the loop at work: it passes two '(' nodes by way of
  // their child 1, reaches the comparison, finds an expr in front and answers with the '<' at
  // index 1. A bare variable has no operator and is its own answer, as is a scalar.
  const char* cases[] = {
      "[expr [r_variable @[variable T_VARIABLE]]]",
      "[expr [expr_without_variable [expr [r_variable [variable T_VARIABLE]]] @T_IS_EQUAL [expr]]]",
      "[expr_without_variable [variable T_VARIABLE] @'=' [expr]]",
      "[expr_without_variable [rw_variable [variable T_VARIABLE]] @T_INC]",
      ("[expr [expr_without_variable '(' [expr [expr_without_variable '(' [expr [expr_without_variable"
       "  [expr [r_variable [variable T_VARIABLE]]] @'<' [expr]]] ')']] ')']]"),
      "[expr_without_variable T_LIST '(' [expr] ')' @'=' [expr]]",
      "[expr_without_variable [internal_functions_in_yacc @T_ISSET '(' [variable T_VARIABLE] ')']]",
      "[expr_without_variable @'!' [expr]]",
      "[expr_without_variable @[scalar T_LNUMBER]]",
      // Nodes shorter than the places the rule reads have nothing there.
      "[expr]",
      "[expr_without_variable]",
      "[expr_without_variable [variable T_VARIABLE]]",
      "[expr_without_variable T_LIST '(']",
      "[expr_without_variable '(']",
      "[expr_without_variable [internal_functions_in_yacc]]",
  };
  for (const char* text : cases) {
    TreeNotation t(text);
    EXPECT_EQ(php->get_conditional_operator(t.root), expected(t)) << text;
    // The test deletes the tree itself, so both pointers have to be compared before this point.
    delete t.root;
  }
  EXPECT_EQ(php->get_conditional_operator(nullptr), nullptr);
}

// Conditions of full-sized constructs are checked on parsed PHP; here, the
// short nodes a hand-made or damaged tree can hold.
TEST_F(PhpRules, ConditionOfAShortNodeIsNull) {
  // Each row stops short of the index its rule reads: 2 for if, 4 for do and for, 3 for both
  // elseif kinds. The last two for rows do reach index 4; there the middle part is empty, or its
  // list has no children.
  const char* cases[] = {
      "[unticked_statement]",
      "[unticked_statement T_IF '(']",
      "[unticked_statement T_DO [statement] T_WHILE '(']",
      "[unticked_statement T_FOR '(' [for_expr] ';']",
      "[unticked_statement T_FOR '(' [for_expr] ';' [for_expr] ';' [for_expr] ')' [statement]]",
      "[unticked_statement T_FOR '(' [for_expr] ';' [for_expr [non_empty_for_expr]] ';']",
      "[elseif_list]",
      "[elseif_list [elseif_list] T_ELSEIF '(']",
      "[new_elseif_list [new_elseif_list] T_ELSEIF]",
  };
  for (const char* text : cases) {
    TreeNotation t(text);
    EXPECT_EQ(php->get_condition_within(t.root), nullptr) << text;
    delete t.root;
  }
  EXPECT_EQ(php->get_condition_within(nullptr), nullptr);
}

// Pairs of contexts and whether they count as the same. An if matches an elseif, and a while
// matches a for, but a foreach matches only a foreach. A try and an additional_catch differ here
// although the ranking's exception test accepts both.
TEST_F(PhpRules, ContextClasses) {
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"[unticked_statement T_IF]", "[elseif_list]", true},
      {"[unticked_statement T_SWITCH]", "[new_elseif_list]", true},
      {"[unticked_statement T_IF]", "[unticked_statement T_FOREACH]", false},
      {"[unticked_statement T_WHILE]", "[unticked_statement T_FOR]", true},
      {"[unticked_statement T_DO]", "[unticked_statement T_WHILE]", true},
      {"[unticked_statement T_FOREACH]", "[unticked_statement T_WHILE]", false},
      {"[unticked_statement T_FOREACH]", "[unticked_statement T_FOREACH]", true},
      {"[unticked_function_declaration_statement]", "[unticked_function_declaration_statement]", true},
      {"[unticked_function_declaration_statement]", "[unticked_class_declaration_statement]", false},
      {"[unticked_statement T_TRY]", "[additional_catch]", false},
      {"[unticked_statement]", "[unticked_statement]", true},
      {"[unticked_statement]", "[unticked_statement T_TRY]", false},
  };
  for (const auto& c : cases) {
    TreeNotation a(c.a), b(c.b);
    // Only the first member is filled, as the comparison reads nothing but context_node_begin.
    _CloneContextT x{a.root, nullptr}, y{b.root, nullptr};
    EXPECT_EQ(php->comparePHPContext2(x, y), c.same) << c.a << " / " << c.b;
    // The swapped call checks that the answer does not depend on the order of the pair.
    EXPECT_EQ(php->comparePHPContext2(y, x), c.same) << c.b << " / " << c.a;
    delete a.root;
    delete b.root;
  }
  TreeNotation some("[unticked_statement T_IF]");
  _CloneContextT none{nullptr, nullptr}, context{some.root, nullptr};
  // Two clones without a context agree with each other, while one without a context differs from
  // one that has it.
  EXPECT_TRUE(php->comparePHPContext2(none, none));
  EXPECT_FALSE(php->comparePHPContext2(none, context));
  EXPECT_FALSE(php->comparePHPContext2(context, none));
  EXPECT_TRUE(php->comparePHPConditions(none, none));
  // The if here has no condition either, yet it does not compare equal to a missing context:
  // having no condition and having no context are different things.
  EXPECT_FALSE(php->comparePHPConditions(context, none));
  delete some.root;
}

// A statement without children is contextual but leads with nothing: it is
// passed over like a plain statement.
TEST_F(PhpRules, EnclosingContextSkipsPlainAndEmptyStatements) {
  TreeNotation t(
      "@[start [top_statement_list [top_statement_list] [top_statement @[unticked_statement T_WHILE '('"
      "  [expr T_VARIABLE] ')' [statement [unticked_statement '{' [inner_statement_list"
      "  [inner_statement @[unticked_statement T_IF '(' [expr T_VARIABLE] ')' [statement"
      "  [unticked_statement [statement @[unticked_statement]]]]]] '}']]]]]]");
  // Marks are numbered in the order they appear in the text, from the outside in: the file, the
  // while, the if and the empty statement.
  Tree *root = t.marked[0], *loop = t.marked[1], *branch = t.marked[2], *inner = t.marked[3];
  // The braces around the if are an unticked_statement led by '{', so the climb passes them and
  // ends at the while.
  EXPECT_EQ(php->getContextParent(branch), loop);
  EXPECT_EQ(php->getContextParent(loop), root);
  // The search starts above the node it is given. Between the empty statement and the if lies one
  // more statement, led by a statement node and not by a control token, and it is skipped.
  EXPECT_EQ(php->getContextParent(inner), branch);
  // Nothing lies above the root, so the search ends with null.
  EXPECT_EQ(php->getContextParent(root), nullptr);
  EXPECT_EQ(php->getContextParent(nullptr), nullptr);
  delete root;
}

}  // namespace

namespace {

// The rules on parsed PHP: the fixture's marker assignments, one per kind of
// context.
struct PhpFixture : ::testing::Test {
  std::unique_ptr<ContextInconsistency_PHP> php;
  // Not constant, because one test points it at a copy of the file before it reads its cluster.
  std::string contexts = fixturePath("contexts.php");

  void SetUp() override {
    id_init();
    TokenTreeMap::init_shared_data();
    php = std::make_unique<ContextInconsistency_PHP>(phpLanguage());
    php->initNodes(phpLanguage().contextualKinds);
  }

  // Goes the way a real cluster line goes: the marker becomes a clone line, the line is parsed
  // into a clone point, and the clone's token range and file are handed to the context search.
  _CloneContextT contextOfMarker(const std::string& marker) {
    std::string line = markerClone(*php, contexts, marker);
    // The parser takes a writable buffer, so the line is a local string whose contents may change.
    _ClonePointT clone;
    php->parseClonePoint(line.data(), &clone);
    return php->getContext2({clone.tbid, clone.teid}, clone.file);
  }

  // Entries that start with '$' are looked up as markers; others are taken as finished clone
  // lines, which lets a test name a file that does not exist. An empty list gives an empty
  // cluster.
  void readCluster(const std::vector<std::string>& markers) {
    std::string cluster;
    for (const std::string& marker : markers)
      cluster += (marker[0] == '$' ? markerClone(*php, contexts, marker) : marker) + "\n";
    std::istringstream in(cluster);
    php->readCluster(in);
  }
};

// Joins the tokens below a node with single spaces, so the condition of if ($a > 1) reads "$a >
// 1". The node must not be null.
std::string tokensOf(Tree* node) {
  std::string text;
  std::vector<Tree*> pending{node};
  while (!pending.empty()) {
    Tree* next = pending.back();
    pending.pop_back();
    if (next->isTerminal()) text += (text.empty() ? "" : " ") + *next->toTerminal()->value;
    // Children are pushed last to first, so the leftmost is popped next and the text keeps source
    // order.
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child) pending.push_back(*child);
  }
  return text;
}

// "leading token or kind | condition's tokens | operator's kind"
std::string describe(ContextInconsistency_PHP& php, Tree* context) {
  if (context == nullptr) return "none";
  bool statement = testKinds().id2name[context->type] == "unticked_statement";
  // Reading children[0] unchecked relies on getContext2 and getContextParent: they stop at a
  // statement only if it leads with a control token, so it has a first child.
  std::string text = testKinds().id2name[(statement ? context->children[0] : context)->type];
  Tree* condition = php.get_condition_within(context);
  // Without a condition the text ends after the first field, which is why an endless for reads
  // just "T_FOR".
  if (condition == nullptr) return text;
  Tree* op = php.get_conditional_operator(condition);
  return text + " | " + tokensOf(condition) + " | " + (op == nullptr ? "none" : testKinds().id2name[op->type]);
}

// The first catch is part of the try statement, so its clone reports T_TRY, while a second catch
// has a node of its own. Code in an else belongs to the if and reports that if's condition. A
// clone that covers a whole if, or sits in a bare block, gets the file as its context. Some
// markers carry " =" because the bare name also begins another one: "$inFor" begins "$inForeach".
TEST_F(PhpFixture, ContextConditionAndOperatorOfEveryConstruct) {
  const struct {
    const char *marker, *context;
  } cases[] = {
      {"$atTopLevel", "start"},
      {"$inIf", "T_IF | $a > 1 | '>'"},
      {"$inElseif", "elseif_list | $b == 2 | T_IS_EQUAL"},
      {"$inElse =", "T_IF | $a > 1 | '>'"},
      {"$inColonIf", "T_IF | $a > 1 | '>'"},
      {"$inColonElseif", "new_elseif_list | $b == 2 | T_IS_EQUAL"},
      {"$inWhile", "T_WHILE | $c < 3 | '<'"},
      {"$inDo", "T_DO | $d != 4 | T_IS_NOT_EQUAL"},
      {"$inFor =", "T_FOR | $i < 5 | '<'"},
      {"$inForWithTwoTests", "T_FOR | $j < 6 | '<'"},
      {"$inEndlessFor", "T_FOR"},
      {"$inSwitch", "T_SWITCH | $e | variable"},
      {"$inForeach", "T_FOREACH"},
      {"$inTry", "T_TRY"},
      {"$inCatch", "T_TRY"},
      {"$inSecondCatch", "additional_catch"},
      {"$inFunction", "unticked_function_declaration_statement"},
      {"$inMethod", "unticked_class_declaration_statement"},
      {"$inBlock", "start"},
      {"$ifInLoop", "T_IF | $m | variable"},
      {"$wholeIf", "start"},
      {"$underParentheses", "T_IF | ( $p && $q ) | T_BOOLEAN_AND"},
      {"$underNegation", "T_IF | ! $n | '!'"},
      {"$underIsset", "T_IF | isset ( $s ) | T_ISSET"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(*php, contextOfMarker(c.marker).context_node_begin), c.context) << c.marker;
  // Climbing on from the if has to reach the loop around it, not the if again.
  Tree* loop = php->getContextParent(contextOfMarker("$ifInLoop").context_node_begin);
  EXPECT_EQ(describe(*php, loop), "T_WHILE | $k | variable");
}

// Runs whole clusters through the filters and the ranking. In the mask, 1 stands for contexts of
// different classes and 2 for conditions of different shape. An if with an elseif gives 2: the
// class is the same, but $a > 1 and $b == 2 differ in operator. A try with a second catch gives 1,
// since neither has a condition. A while with a for gives 0, since $c < 3 and $i < 5 have the same
// shape.
TEST_F(PhpFixture, FiltersAndRankingCodes) {
  // A clone line in the usual layout whose file cannot be read. Such a clone has no context, so
  // together with an if it sets both bits of the mask.
  const std::string missing = "9\t\tFILE /nonexistent/kindred.php LINE:1:1 nVARs:1 TBID:1 TEID:2";
  const struct {
    std::vector<std::string> markers;
    unsigned int mask;
    int code, ifsInLoops;
  } cases[] = {
      {{"$inIf", "$inElseif"}, 2, 4, 0},
      {{"$inIf", "$inWhile"}, 3, 1, 0},
      {{"$ifInLoop", "$inWhile"}, 3, 1, 1},
      {{"$inIf", "$inWhile", "$inFunction"}, 3, 0, 0},
      {{"$inSwitch", "$inSwitch", "$inFunction"}, 3, -5, 0},
      {{"$ifInLoop", "$inFunction"}, 3, -5, 0},
      {{"$inIf", "$inFunction"}, 3, 6, 0},
      {{"$inTry", "$inIf"}, 3, 2, 0},
      {{"$inTry", "$inSecondCatch"}, 1, -8, 0},
      {{"$inWhile", "$inFor ="}, 0, -2, 0},
      {{"$inWhile", "$inFunction"}, 3, -4, 0},
      {{"$inFunction", "$inOtherFunction"}, 0, -8, 0},
      {{missing, "$inIf"}, 3, 4, 0},
      {{}, 0, -8, 0},
  };
  for (const auto& c : cases) {
    // The same engine serves each row, so a row also checks that nothing of the cluster before it
    // leaks into its results.
    readCluster(c.markers);
    ::testing::internal::CaptureStderr();
    php->runRules();
    ::testing::internal::GetCapturedStderr();
    std::string name = c.markers.empty() ? "empty" : c.markers[0] + " " + c.markers.back();
    // Score 0 is the ranking code; score 3 is 1 only in the row that pairs an if inside a loop
    // with a while.
    EXPECT_EQ(php->filterMask(), c.mask) << name;
    EXPECT_EQ(php->buggyScores()[0], c.code) << name;
    EXPECT_EQ(php->buggyScores()[3], c.ifsInLoops) << name;
  }
}

// Lists a node before its descendants and its last child's subtree before its first. Read
// backwards, the list gives children before parents, from left to right.
std::vector<Tree*> nodesOf(Tree* root) {
  std::vector<Tree*> nodes, pending{root};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    nodes.push_back(node);
    pending.insert(pending.end(), node->children.begin(), node->children.end());
  }
  return nodes;
}

// A parsed file is mapped upwards from the clone's first token and its
// context searches share their climbs; the answers are those of the descent
// from the root and of an engine that has searched nothing yet.
TEST_F(PhpFixture, ShortcutsOnParsedTreesGiveTheSameAnswers) {
  // Taken by value because getContext2 wants a string it may modify, not a constant one.
  for (std::string file : {contexts, fixturePath("copies.php")}) {
    // The range does not matter here: the call is made to bring the file into the parse cache,
    // from which the next line takes the tree.
    php->getContext2({1, 1}, file);
    ParseTree* tree = php->parseCache().treeOf(file);
    // The upward mapping starts at a token, so without a token list the comparison below would not
    // test it.
    ASSERT_NE(php->parseCache().tokensOf(tree), nullptr) << file;
    long tokens = rangeOf(tree->getRoot()).second;
    // The bounds go past both ends of the file, and last starts two below first, so reversed and
    // outside ranges have to agree as well. Steps of three keep the number of pairs down.
    for (long first = -1; first <= tokens + 2; first++)
      for (long last = first - 2; last <= tokens + 2; last += 3)
        ASSERT_EQ(php->tokenRange2Tree2({first, last}, tree), tree->tokenRange2Tree(first, last))
            << file << " " << first << "-" << last;
    std::vector<Tree*> nodes = nodesOf(tree->getRoot());
    // Going from the leaves to the root lets the shared engine meet nodes above paths it has
    // already climbed, which is where a wrongly kept answer would show.
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
      ContextInconsistency_PHP fresh(phpLanguage());
      fresh.initNodes(phpLanguage().contextualKinds);
      // Both engines work on the same tree object, so their answers can be compared as pointers.
      fresh.parseCache().adopt(file, tree);
      EXPECT_EQ(php->getContext2(rangeOf(*node), file).context_node_begin,
                fresh.getContext2(rangeOf(*node), file).context_node_begin)
          << file << " " << rangeOf(*node).first << "-" << rangeOf(*node).second;
    }
  }
}

// Three clones from one file must leave a single cache entry, and a second run must get by without
// the file.
TEST_F(PhpFixture, EachFileIsParsedOnce) {
  std::string dir = makeTempDir();
  std::string copy = dir + "/contexts.php";
  std::ofstream(copy) << readFile(contexts);
  // Must come before readCluster, which builds the clone lines from this path.
  contexts = copy;
  readCluster({"$inIf", "$inWhile", "$ifInLoop"});
  ::testing::internal::CaptureStderr();
  php->runRules();
  unsigned int mask = php->filterMask();
  // Kept to show at the end that the second run did not replace the tree.
  ParseTree* cached = php->parseCache().treeOf(copy);
  // Gone from disk, the file is still known: a second cluster reads the cache.
  std::remove(copy.c_str());
  // rmdir removes only an empty directory, so the file has to go first.
  rmdir(dir.c_str());
  php->runRules();
  // The capture spans both runs, so a complaint about the deleted file would show up here.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(php->filterMask(), mask);
  EXPECT_EQ(php->parseCache().size(), 1u);
  EXPECT_EQ(php->parseCache().treeOf(copy), cached);
}

}  // namespace

namespace {

// 100,000 statements in PHP's left-recursive list: the first statement lies
// 100,000 levels down. Every walk from it or to it is a loop.
TEST_F(PhpRules, DeepTreesAreWalkedWithoutRecursion) {
  const int statements = 100000;
  Tree* list = node("top_statement_list", {});
  Tree* first = nullptr;
  for (int i = 0; i < statements; i++) {
    Tree* statement = node("unticked_statement", {tok("T_VARIABLE", "$a", i + 1), tok("';'", ";", i + 1)});
    if (first == nullptr) first = statement;
    // Each round wraps the list so far as the first child of a new one, which pushes the first
    // statement one level further down.
    list = node("top_statement_list", {list, node("top_statement", {statement})});
  }
  Tree* root = node("start", {list});
  // Runs once on the finished tree, before the ranges and parent links are used below.
  prepareTree(root);
  cacheTree(*php, "deep.php", root);
  std::string file = "deep.php";
  EXPECT_EQ(php->getContext2(rangeOf(first), file).context_node_begin, root);
  // The ";" of the first statement lies strictly inside every list above the
  // innermost one, which ends with it.
  EXPECT_EQ(php->tokenRange2Tree1({2, 2}, php->parseCache().treeOf(file)), first->parent->parent);
  EXPECT_EQ(php->getContextParent(first), root);
}

}  // namespace
