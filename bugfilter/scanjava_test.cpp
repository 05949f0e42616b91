/*
 * Checks the Java rules on trees written out by hand in a bracket notation, so that no Java parser
 * is needed. The first half calls single rule methods on small trees, where an @ marks the node
 * that is expected or passed in. The second half builds one method holding a clone in each kind of
 * context, caches its tree under a file name, and runs whole clusters of those clones through
 * filters and ranking. The kinds have to be registered before any tree is written, which the
 * fixtures' SetUp takes care of.
 */
#include "bugfilter/scanjava.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bugfilter/test_trees.h"
#include "testing/registry.h"

namespace {

// The names used in the trees below and those the rules test for have to match these strings; a
// kind added to the rules needs its name here before a case can use it.
void registerJavaKinds() {
  registerNodeKinds(
      {"compilation_unit", "type_declarations", "class_declaration", "class_body", "class_body_declarations",
       "class_member_declaration", "constructor_declaration", "method_declaration", "method_header", "method_body",
       "interface_declaration", "interface_body", "abstract_method_declaration", "block", "block_statements",
       "statement", "expression_statement", "try_statement", "catches", "catch_clause", "catch_clause_parameter",
       "finally", "throw_statement", "formal_parameter", "if_then_statement", "if_then_else_statement",
       "if_then_else_statement_nsi", "switch_statement", "switch_expression", "switch_block", "while_statement",
       "while_statement_nsi", "while_expression", "for_statement", "for_statement_nsi", "for_begin", "do_statement",
       "synchronized_statement", "synchronized", "expression", "assignment_expression", "postfix_expression", "name",
       "primary", "assignment", "assignment_operator", "assign_any", "conditional_expression",
       "conditional_or_expression", "conditional_and_expression", "inclusive_or_expression",
       "exclusive_or_expression", "and_expression", "equality_expression", "relational_expression",
       "shift_expression", "additive_expression", "multiplicative_expression", "unary_expression",
       "trap_overflow_corner_case", "unary_expression_not_plus_minus", "pre_increment_expression",
       "pre_decrement_expression", "post_increment_expression", "post_decrement_expression", "qualified_name",
       "primary_no_new_array", "array_creation_expression", "literal", "class_instance_creation_expression",
       "method_invocation", "array_access", "field_access", "type_literals", "OP_TK", "CP_TK", "OCB_TK", "CCB_TK",
       "SC_TK", "DOT_TK", "ID_TK", "INT_LIT_TK", "THIS_TK", "NEW_TK", "IF_TK", "ELSE_TK", "WHILE_TK", "DO_TK",
       "FOR_TK", "SWITCH_TK", "TRY_TK", "CATCH_TK", "FINALLY_TK", "THROW_TK", "ASSIGN_TK", "ASSIGN_ANY_TK",
       "BOOL_OR_TK", "EQ_TK", "LT_TK", "NOT_TK", "INCR_TK", "DECR_TK", "PLUS_TK"});
}

// Each test gets its own rule object. The order in SetUp matters: the kinds are registered before
// testKinds() is handed to the constructor, and the contextual table is set last, on the finished
// object.
struct JavaRules : ::testing::Test {
  std::unique_ptr<TokenTreeMap_Java> java;
  void SetUp() override {
    registerJavaKinds();
    TokenTreeMap::init_shared_data();
    java = std::make_unique<TokenTreeMap_Java>(testKinds());
    // Without this table no kind would be marked as contextual from the Java list, and
    // getContextNode would have nothing to lift.
    java->initNodes(javaCxtNodes);
  }
};

// The first mark is the expected answer, the last the argument; one mark
// is both.
TEST_F(JavaRules, DeclarationsAndExceptionPartsStandForTheirConstruct) {
  // The lifts differ in height: two levels for a method, one for a class, a constructor or a
  // finally, and as many as needed for a catch clause, here through two nested catches.
  const char* cases[] = {
      "@[class_body [class_member_declaration @[method_declaration]]]",
      "[compilation_unit @[type_declarations @[class_declaration]]]",
      "[class_body @[class_body_declarations @[constructor_declaration]]]",
      "@[try_statement TRY_TK [block] [catches [catches @[catch_clause]]]]",
      "@[try_statement TRY_TK [block] @[finally FINALLY_TK [block]]]",
      "[block @[if_then_statement]]",
      "[catches @[catch_clause]]",  // no try above it
      "[class_body [class_member_declaration @[formal_parameter]]]",  // not contextual
  };
  for (const char* text : cases) {
    // Marks are kept in the order they appear in the text, so an outer node precedes the nodes
    // inside it. With a single mark, front and back are the same node, which states that nothing
    // is lifted.
    TreeNotation t(text);
    EXPECT_EQ(java->getContextNode(t.marked.back()), t.marked[0]) << text;
    delete t.root;
  }
  EXPECT_EQ(java->getContextNode(nullptr), nullptr);

  // Interface bodies lift three levels when a table marks them; a method
  // outside any table stands for itself.
  TreeNotation t("@[interface_declaration [class_body [class_body_declarations @[interface_body @[method_declaration]]]]]");
  const char* bodies[] = {"interface_body", nullptr};
  // This has to replace the table from SetUp, not add to it: were method_declaration still
  // contextual, the last expectation would get the node two levels up instead of the method
  // itself.
  java->initNodes(bodies);
  // The three levels are class_body_declarations, class_body and interface_declaration.
  EXPECT_EQ(java->getContextNode(t.marked[1]), t.marked[0]);
  EXPECT_EQ(java->getContextNode(t.marked[2]), t.marked[2]);
  delete t.root;
}

TEST_F(JavaRules, EnclosingContextStartsAboveTheLiftedNode) {
  // The clause sits two catches deep below a try statement that is itself inside a method, so a
  // search starting at the clause instead of the lifted node would stop at the try statement.
  TreeNotation t(
      "@[method_declaration [method_header] [method_body [block OCB_TK [block_statements @[try_statement TRY_TK"
      "  [block OCB_TK @[if_then_statement] CCB_TK] [catches @[catch_clause]]]] CCB_TK]]]");
  // The indices follow the order of the @ signs in the text above; a mark added in the middle
  // shifts the later ones.
  Tree *method = t.marked[0], *tryStatement = t.marked[1], *branch = t.marked[2], *clause = t.marked[3];
  EXPECT_EQ(java->getContextParent(branch), tryStatement);
  EXPECT_EQ(java->getContextParent(clause), method);  // from the try statement up
  EXPECT_EQ(java->getContextParent(method), nullptr);  // lifted past the root
  delete t.root;
}

TEST_F(JavaRules, ConditionOfEachConstruct) {
  // The mark is the expected condition, and a case without one expects null. Most constructs
  // appear both complete and cut short: an if with only three children has an expression in third
  // place, but is refused because at least four are required.
  const char* cases[] = {
      "[if_then_statement IF_TK OP_TK @[expression] CP_TK [statement]]",
      "[if_then_else_statement IF_TK OP_TK @[expression] CP_TK [statement] ELSE_TK [statement]]",
      "[if_then_else_statement_nsi IF_TK OP_TK @[expression] CP_TK [statement] ELSE_TK [statement]]",
      "[if_then_statement IF_TK OP_TK [expression]]",
      "[while_statement [while_expression WHILE_TK OP_TK @[expression] CP_TK] [statement]]",
      "[while_statement_nsi WHILE_TK OP_TK @[expression] CP_TK [statement]]",
      "[while_statement WHILE_TK OP_TK [expression]]",
      "[while_statement [while_expression WHILE_TK OP_TK]]",
      "[for_statement [for_begin] SC_TK @[expression] SC_TK [expression] CP_TK [statement]]",
      "[for_statement_nsi [for_begin] SC_TK @[expression] SC_TK [statement]]",
      "[for_statement [for_begin] SC_TK [expression] SC_TK CP_TK [statement]]",  // six parts: none
      "[switch_statement [switch_expression SWITCH_TK OP_TK @[expression] CP_TK] [switch_block]]",
      "[switch_statement [switch_expression SWITCH_TK OP_TK]]",
      "[switch_statement]",
      "[do_statement DO_TK [statement] WHILE_TK OP_TK @[expression] CP_TK SC_TK]",
      "[do_statement DO_TK [statement] WHILE_TK OP_TK]",
      "[synchronized_statement [synchronized] OP_TK @[expression] CP_TK [block]]",
      "[synchronized_statement [synchronized] OP_TK [expression] CP_TK]",
      "[throw_statement THROW_TK @[expression] SC_TK]",
      "[throw_statement THROW_TK [expression]]",
      "[catch_clause [catch_clause_parameter CATCH_TK OP_TK @[formal_parameter] CP_TK] [block]]",
      "[catch_clause [catch_clause_parameter CATCH_TK OP_TK [formal_parameter]] [block]]",
      "[catch_clause [catch_clause_parameter CATCH_TK OP_TK [expression] CP_TK] [block]]",
      "[catch_clause]",
      "[try_statement TRY_TK [block] [catches]]",
      "[method_declaration [method_header] [method_body]]",
  };
  for (const char* text : cases) {
    TreeNotation t(text);
    EXPECT_EQ(java->get_condition_within(t.root), markedOrNull(t)) << text;
    // The marks point into the tree, so it is deleted after the last comparison that uses them.
    delete t.root;
  }
  EXPECT_EQ(java->get_condition_within(nullptr), nullptr);
}

TEST_F(JavaRules, OperatorOfACondition) {
  // Cases with several levels check the walk and not just one step. In the parenthesised one,
  // primary leads to primary_no_new_array, the OP_TK there sends the walk to the second child, and
  // the relational_expression below, having three children, answers with its LT_TK.
  const char* cases[] = {
      ("[expression [assignment_expression [assignment [postfix_expression [name ID_TK]]"
       "  [assignment_operator @ASSIGN_TK] [expression]]]]"),
      "[assignment_operator [assign_any @ASSIGN_ANY_TK]]",
      "[expression [conditional_or_expression [conditional_or_expression] @BOOL_OR_TK [conditional_and_expression]]]",
      "[conditional_expression [conditional_or_expression [equality_expression [equality_expression] @EQ_TK [shift_expression]]]]",
      ("[primary [primary_no_new_array OP_TK [expression [relational_expression [relational_expression]"
       "  @LT_TK [shift_expression]]] CP_TK]]"),
      "[unary_expression_not_plus_minus @NOT_TK [unary_expression]]",
      "[unary_expression [trap_overflow_corner_case @PLUS_TK [unary_expression]]]",
      "[unary_expression [unary_expression_not_plus_minus [postfix_expression [name @ID_TK]]]]",
      "[pre_increment_expression @INCR_TK [unary_expression]]",
      "[pre_decrement_expression @DECR_TK [unary_expression]]",
      "[post_increment_expression [postfix_expression] @INCR_TK]",
      "[post_decrement_expression [postfix_expression] @DECR_TK]",
      "[name [qualified_name [name] @DOT_TK ID_TK]]",
      "[primary [primary_no_new_array @[method_invocation [name] OP_TK CP_TK]]]",
      "[primary_no_new_array [literal @INT_LIT_TK]]",
      "[primary_no_new_array [field_access [primary] @DOT_TK ID_TK]]",
      "[primary_no_new_array @THIS_TK]",
      "[primary_no_new_array [primary] @DOT_TK ID_TK]",
      "@[primary_no_new_array [name ID_TK]]",
      "[array_creation_expression [array_access @NEW_TK] [name]]",
      "@[literal INT_LIT_TK]",
      // Nodes shorter than the places the rules read have nothing there.
      "[expression]",
      "[assignment [name]]",
      "[assignment_operator]",
      "[relational_expression]",
      "[unary_expression]",
      "[pre_increment_expression]",
      "[qualified_name [name]]",
      "[primary_no_new_array OP_TK]",
      "[primary_no_new_array [literal]]",
      "[array_creation_expression]",
  };
  for (const char* text : cases) {
    TreeNotation t(text);
    // The walk starts at the root, which stands for the condition. A root that is marked itself,
    // such as the bare literal, is a kind with no rule or a primary whose single part has none.
    EXPECT_EQ(java->get_conditional_operator(t.root), markedOrNull(t)) << text;
    delete t.root;
  }
  EXPECT_EQ(java->get_conditional_operator(nullptr), nullptr);
  // The Java override ignores its argument, so null is as good as a node here.
  EXPECT_FALSE(java->isMainOperator(nullptr));
}

TEST_F(JavaRules, ContextClasses) {
  // Single nodes are enough, because the comparison goes by the kind of the context and not by
  // what lies below it.
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"[if_then_statement]", "[switch_statement]", true},
      {"[if_then_else_statement_nsi]", "[if_then_else_statement]", true},
      {"[while_statement_nsi]", "[for_statement]", true},
      {"[do_statement]", "[do_statement]", true},
      {"[do_statement]", "[while_statement]", false},
      {"[finally]", "[catch_clause]", true},
      {"[try_statement]", "[try_statement]", true},
      {"[try_statement]", "[catch_clause]", false},
      {"[synchronized_statement]", "[if_then_statement]", false},
      {"[method_declaration]", "[class_declaration]", false},
  };
  for (const auto& c : cases) {
    TreeNotation a(c.a), b(c.b);
    // The first member is context_node_begin, the one compareJContext2 reads; the second can stay
    // null.
    _CloneContextT x{a.root, nullptr}, y{b.root, nullptr};
    EXPECT_EQ(java->compareJContext2(x, y), c.same) << c.a << " / " << c.b;
    // The comparison is repeated with the sides exchanged, since grouping must not depend on the
    // order of the clones.
    EXPECT_EQ(java->compareJContext2(y, x), c.same) << c.b << " / " << c.a;
    delete a.root;
    delete b.root;
  }
  TreeNotation some("[throw_statement THROW_TK [expression] SC_TK]");
  // Two absent contexts agree, while an absent one differs from a present one. The expression in
  // this throw is empty and so has no operator, yet its context still has to agree with itself.
  _CloneContextT none{nullptr, nullptr}, context{some.root, nullptr};
  EXPECT_TRUE(java->compareJContext2(none, none));
  EXPECT_FALSE(java->compareJContext2(context, none));
  EXPECT_TRUE(java->compareJConditions(context, context));
  EXPECT_FALSE(java->compareJConditions(none, context));
  delete some.root;
}

// Pieces of Java, in the shapes the rules read.
const std::string kClone = "@[statement [expression_statement [expression [name ID_TK]] SC_TK]]";
// As a condition this ends at its ID_TK, so constructs that use it have operators of the same kind
// and differ by context alone.
const std::string kVariable = "[expression [name ID_TK]]";
// Three children are needed: the operator is read from second place only when
// relational_expression has at least two, and a shorter node would be walked through instead.
std::string comparison(const char* op) {
  return std::string("[expression [relational_expression [relational_expression] ") + op + " [shift_expression]]]";
}
std::string block(const std::string& statements) {
  return "[block OCB_TK [block_statements " + statements + "] CCB_TK]";
}
// The condition is the third of five children, which satisfies the rule that asks for at least
// four.
std::string ifStatement(const std::string& condition, const std::string& body) {
  return "[if_then_statement IF_TK OP_TK " + condition + " CP_TK [statement " + body + "]]";
}
// Uses the wrapped form, in which the condition is found inside while_expression and not directly
// under the statement.
std::string whileStatement(const std::string& body) {
  return "[while_statement [while_expression WHILE_TK OP_TK " + kVariable + " CP_TK] [statement " + body + "]]";
}

// One method with a clone (a marked statement) in each kind of context:
//   if (a < b) {X0}   if (c == d) {X1}   while (e) { X2  if (f < g) {X3} }
//   for (; h ;) {X4}   do {X5} while (i);   switch (j) {X6}   synchronized (k) {X7}
//   try {X8} catch (E e) {X9} finally {X10}   throw X11;   X12
struct JavaFile : JavaRules {
  // The name under which SetUp caches the tree and contextOf asks for it; both have to use the
  // same one.
  std::string file = "A.java";
  // Index n is Xn in the sketch above. The order is that of the marks in the text, so a clone
  // inserted in the middle renumbers the expectations of both tests below.
  std::vector<Tree*> clones;

  void SetUp() override {
    // Comes first because the kinds and the rule object have to exist before the tree is written
    // and cached.
    JavaRules::SetUp();
    // Ten statements give thirteen clones: the while holds two, its own and that of the if inside
    // it, and the try holds three, one in each of its blocks. The throw marks its expression
    // instead of using kClone.
    std::string statements[] = {
        ifStatement(comparison("LT_TK"), block(kClone)),
        ifStatement(comparison("EQ_TK"), block(kClone)),
        whileStatement(block(kClone + " " + ifStatement(comparison("LT_TK"), block(kClone)))),
        "[for_statement [for_begin] SC_TK " + kVariable + " SC_TK [statement " + block(kClone) + "]]",
        "[do_statement DO_TK [statement " + block(kClone) + "] WHILE_TK OP_TK " + kVariable + " CP_TK SC_TK]",
        "[switch_statement [switch_expression SWITCH_TK OP_TK " + kVariable + " CP_TK] [switch_block " + kClone + "]]",
        "[synchronized_statement [synchronized] OP_TK " + kVariable + " CP_TK " + block(kClone) + "]",
        ("[try_statement TRY_TK " + block(kClone) + " [catches [catch_clause [catch_clause_parameter CATCH_TK OP_TK"
         " [formal_parameter ID_TK ID_TK] CP_TK] " + block(kClone) + "]] [finally FINALLY_TK " + block(kClone) + "]]"),
        "[throw_statement THROW_TK @[expression [name ID_TK]] SC_TK]",
        kClone,
    };
    std::string body;
    for (const std::string& statement : statements) body += (body.empty() ? "" : " ") + statement;
    TreeNotation t("[compilation_unit [type_declarations [class_declaration ID_TK [class_body OCB_TK"
                   " [class_body_declarations [class_member_declaration [method_declaration [method_header]"
                   " [method_body " + block(body) + "]]]] CCB_TK]]]]");
    // The root is not deleted here, unlike in the tests above, because the clones point into it
    // for the rest of the test.
    clones = t.marked;
    cacheTree(*java, file, t.root);
  }

  // Goes from a clone's token range and file name to its context, the way a clone is given,
  // instead of climbing from the node directly.
  Tree* contextOf(int clone) { return java->getContext2(rangeOf(clones[clone]), file).context_node_begin; }
};

TEST_F(JavaFile, ContextsOfClones) {
  // Listed by clone index. The catch clause and the finally are reported as themselves; lifting
  // them to the try statement happens only when the context above them is sought.
  const char* kinds[] = {"if_then_statement", "if_then_statement", "while_statement", "if_then_statement",
                         "for_statement", "do_statement", "switch_statement", "synchronized_statement",
                         "try_statement", "catch_clause", "finally", "throw_statement", "method_declaration"};
  for (size_t clone = 0; clone < clones.size(); clone++)
    EXPECT_EQ(testKinds().id2name[contextOf(clone)->type], kinds[clone]) << clone;
  // The if lies in the body of the while, which makes the while the next context up; the ranking
  // case with clones 3 and 2 relies on this nesting.
  EXPECT_EQ(java->getContextParent(contextOf(3)), contextOf(2));
  EXPECT_EQ(java->getContextParent(contextOf(9)), contextOf(12));  // above the try statement
}

TEST_F(JavaFile, FiltersAndRankingCodes) {
  const struct {
    // Indices into clones; a repeated index puts the same clone into the cluster more than once.
    std::vector<int> clones;
    // Bit 1 is set when the contexts fall into different classes, bit 2 when the conditions'
    // operators differ. Clones 11 and 2 give 1: a throw against a while, but both conditions are
    // plain names. Clones 0 and 1 give 2: two ifs, one with < and one with ==.
    unsigned int mask;
    // The code is the first of the scores and ifsInLoops the fourth. The code does not follow from
    // the mask: clones 0 and 3, both ifs with <, have mask 0 and still code 4.
    int code, ifsInLoops;
  } cases[] = {
      {{7, 7, 0}, 3, 3, 0},     // some but not all in synchronized blocks
      {{7, 7, 7}, 0, -8, 0},    // all of them: nothing conditional
      {{11, 2}, 1, 2, 0},       // a throw and a loop, with conditions alike
      {{8, 0}, 3, 2, 0},        // a try block and an if
      {{9, 10}, 2, -8, 0},      // catch and finally: one class, but only catch has a condition
      {{0, 1}, 2, 4, 0},        // < and ==
      {{0, 3}, 0, 4, 0},
      {{2, 4}, 0, -2, 0},       // while and for
      {{5, 0}, 3, 1, 0},        // a do loop and an if
      {{3, 2}, 3, 1, 1},        // the if inside the while
      {{0, 2, 12}, 3, 0, 0},
      {{6, 6, 12}, 3, -5, 0},
      {{0, 12}, 3, 6, 0},
      {{4, 12}, 3, -4, 0},
      {{}, 0, -8, 0},
  };
  // All clusters run on one rule object, so results of one must not leak into the next. The empty
  // cluster at the end shows this: it follows one with mask 3 and code -4 and has to give 0 and
  // -8.
  for (const auto& c : cases) {
    std::vector<Tree*> cluster;
    for (int clone : c.clones) cluster.push_back(clones[clone]);
    judgeClones(*java, file, cluster);
    std::string name = ::testing::PrintToString(c.clones);
    EXPECT_EQ(java->filterMask(), c.mask) << name;
    EXPECT_EQ(java->buggyScores()[0], c.code) << name;
    EXPECT_EQ(java->buggyScores()[3], c.ifsInLoops) << name;
  }
}

}  // namespace
