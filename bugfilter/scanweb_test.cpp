#include "bugfilter/scanweb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bugfilter/test_trees.h"

namespace {

struct PhpRules : ::testing::Test {
  std::unique_ptr<ContextInconsistency_PHP> php;

  void SetUp() override {
    registerPhpKinds();
    TokenTreeMap::init_shared_data();
    php = std::make_unique<ContextInconsistency_PHP>();
    php->initNodes(cxtNodes);
  }
};

// Each case is a tree whose root is the argument; the node marked "@" is the
// expected answer, and a tree without a mark expects null.
Tree* expected(const TreeNotation& t) { return t.marked.empty() ? nullptr : t.marked[0]; }

TEST_F(PhpRules, OperatorOfACondition) {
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
    delete t.root;
  }
  EXPECT_EQ(php->get_conditional_operator(nullptr), nullptr);
}

// Conditions of full-sized constructs are checked on parsed PHP; here, the
// short nodes a hand-made or damaged tree can hold.
TEST_F(PhpRules, ConditionOfAShortNodeIsNull) {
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
    _CloneContextT x{a.root, nullptr}, y{b.root, nullptr};
    EXPECT_EQ(php->comparePHPContext2(x, y), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(php->comparePHPContext2(y, x), c.same) << c.b << " / " << c.a;
    delete a.root;
    delete b.root;
  }
  TreeNotation some("[unticked_statement T_IF]");
  _CloneContextT none{nullptr, nullptr}, context{some.root, nullptr};
  EXPECT_TRUE(php->comparePHPContext2(none, none));
  EXPECT_FALSE(php->comparePHPContext2(none, context));
  EXPECT_FALSE(php->comparePHPContext2(context, none));
  EXPECT_TRUE(php->comparePHPConditions(none, none));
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
  Tree *root = t.marked[0], *loop = t.marked[1], *branch = t.marked[2], *inner = t.marked[3];
  EXPECT_EQ(php->getContextParent(branch), loop);
  EXPECT_EQ(php->getContextParent(loop), root);
  EXPECT_EQ(php->getContextParent(inner), branch);
  EXPECT_EQ(php->getContextParent(root), nullptr);
  EXPECT_EQ(php->getContextParent(nullptr), nullptr);
  delete root;
}

}  // namespace
