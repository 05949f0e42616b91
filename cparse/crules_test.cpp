// The C rules of the bug filter on trees the C front end parses.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bugfilter/scanbase.h"
#include "bugfilter/test_trees.h"
#include "cparse/cfile.h"

namespace {

const std::string& nameOf(Tree* node) { return cKinds().id2name.at(node->type); }

void collect(Tree* node, const std::string& kind, std::vector<Tree*>& found) {
  if (nameOf(node) == kind) found.push_back(node);
  for (Tree* child : node->children) collect(child, kind, found);
}

struct CRulesOnParsedTrees : ::testing::Test {
  std::unique_ptr<TokenTreeMap> c;
  void SetUp() override {
    TokenTreeMap::init_shared_data();
    c = std::make_unique<TokenTreeMap>(cKinds());
    ASSERT_FALSE(c->initNodes(cCxtNodes));
  }
};

// testdata/c/contexts.c, one clone (a call statement of cloneN) in each context:
//   if (a < b) {0}   if (c == d) {1}   while (e) { 2  if (a < d) {3} }   for (; b; ) {4}
//   do {5} while (c);   switch (d) {6}   7 in the function   list_for_each(p, head) {8}
struct ContextsFile : CRulesOnParsedTrees {
  std::string file = std::string(KINDRED_C_TESTDATA) + "/contexts.c";
  std::vector<Tree*> clones = std::vector<Tree*>(9);

  void SetUp() override {
    CRulesOnParsedTrees::SetUp();
    std::string error;
    ParseTree* tree = loadCFile(file, &error);
    ASSERT_NE(tree, nullptr) << error;
    std::vector<Tree*> calls;
    collect(tree->root, "primary", calls);
    for (Tree* call : calls) {
      Terminal* callee = call->children[0]->toTerminal();
      if (callee == nullptr || callee->value->rfind("clone", 0) != 0) continue;
      clones.at(std::stoi(callee->value->substr(5))) = call->parent;
    }
    for (Tree* clone : clones) ASSERT_NE(clone, nullptr);
    c->parseCache().adopt(file, tree);
  }

  Tree* contextOf(int clone) { return c->getContext2(rangeOf(clones[clone]), file).context_node_begin; }
  std::string leadingOf(int clone) {
    Tree* context = contextOf(clone);
    return nameOf(nameOf(context) == "select_or_iter_stmt" ? context->children[0] : context);
  }
};

TEST_F(ContextsFile, ContextsOfClones) {
  const char* kinds[] = {"simple_if", "simple_if", "WHILE", "simple_if", "FOR",
                         "do_stmt_start", "SWITCH", "fndef", "WHILE"};
  for (size_t clone = 0; clone < clones.size(); clone++) EXPECT_EQ(leadingOf(clone), kinds[clone]) << clone;
  EXPECT_EQ(c->getContextParent(contextOf(3)), contextOf(2));
  EXPECT_EQ(c->getContextParent(contextOf(0)), contextOf(7));
  // The leading token of a while names the same condition as its statement.
  Tree* loop = contextOf(2);
  EXPECT_EQ(c->get_condition_within(loop->children[0]), c->get_condition_within(loop));
}

// The verdicts: contexts grouped (if with switch, while with for), conditions
// compared by operator, and the ranking's codes.
TEST_F(ContextsFile, FiltersAndRankingCodes) {
  const struct {
    std::vector<int> clones;
    unsigned int mask;
    int code, ifsInLoops;
  } cases[] = {
      {{0, 3}, 0, 4, 0},      // two ifs on <, one of them in a loop
      {{0, 1}, 2, 4, 0},      // if (a < b) and if (c == d): the operators differ
      {{2, 4}, 0, -2, 0},     // while and for: one class, conditions without operators
      {{5, 0}, 3, 1, 0},      // a do loop and an if
      {{3, 2}, 3, 1, 1},      // the if inside the while, and the while
      {{0, 7}, 3, 6, 0},      // an if and plain code
      {{6, 6, 7}, 3, -5, 0},  // switches and plain code
      {{4, 7}, 3, -4, 0},     // a loop and plain code
      {{8, 2}, 2, -2, 0},     // the macro's loop (its arguments a comma list) and a while
      {{7, 7}, 0, -8, 0},     // nothing conditional
      {{}, 0, -8, 0},
  };
  for (const auto& one : cases) {
    std::string lines;
    for (int clone : one.clones) lines += cloneLine(file, rangeOf(clones[clone])) + "\n";
    std::istringstream in(lines);
    c->readCluster(in);
    c->runRules();
    std::string name = ::testing::PrintToString(one.clones);
    EXPECT_EQ(c->filterMask(), one.mask) << name;
    EXPECT_EQ(c->buggyScores()[0], one.code) << name;
    EXPECT_EQ(c->buggyScores()[3], one.ifsInLoops) << name;
  }
}

// The condition of each construct and the operator the rules take from it.
TEST_F(CRulesOnParsedTrees, ConditionsAndTheirOperators) {
  const struct {
    const char* statement;
    const char* op;  ///< the operator's text, or the kind of what stands for it; "" for no condition
  } cases[] = {
      {"if (a < b) x();", "<"},
      {"if ((a <= b)) x(); else y();", "<="},
      {"if (!done) x();", "!"},
      {"if (-n) x();", "-"},
      {"if (&n) x();", "&"},
      {"while (*p) p++;", "*"},
      {"while (n--) x();", "primary"},
      {"if (a, b) x();", ","},
      {"if ((x = f()) != 0) g();", "!="},
      {"if (a ? b : c) x();", "?"},
      {"if (sizeof(x) > 4) f();", ">"},
      {"if (__extension__ (a && b)) f();", "&&"},
      {"switch ((int) c) { }", "c"},
      {"for (i = 0; i < n; i++) x();", "<"},
      {"for (;;) x();", ""},
      {"do x(); while (p != q);", "!="},
      {"if (ready) x();", "ready"},
  };
  for (const auto& one : cases) {
    std::string error;
    Tree* root = parseCText(std::string("void f(void) { ") + one.statement + " }", "t.c", &error);
    ASSERT_NE(root, nullptr) << error;
    std::vector<Tree*> statements;
    collect(root, "select_or_iter_stmt", statements);
    ASSERT_FALSE(statements.empty()) << one.statement;
    Tree* condition = c->get_condition_within(statements[0]);
    Tree* op = condition == nullptr ? nullptr : c->get_conditional_operator(condition);
    std::string found = op == nullptr ? "" : op->toTerminal() != nullptr ? *op->toTerminal()->value : nameOf(op);
    EXPECT_EQ(found, one.op) << one.statement;
    delete root;
  }
}

}  // namespace
