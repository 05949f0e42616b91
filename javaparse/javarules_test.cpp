// The Java rules of the bug filter on trees the Java front end parses.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bugfilter/scanjava.h"
#include "bugfilter/test_trees.h"
#include "javaparse/javafile.h"

namespace {

const JavaGrammar& rulesGrammar() { return javaGrammar(); }

const std::string& nameOf(Tree* node) { return javaKinds().id2name.at(node->type); }

void collect(Tree* node, const std::string& kind, std::vector<Tree*>& found) {
  if (nameOf(node) == kind) found.push_back(node);
  for (Tree* child : node->children) collect(child, kind, found);
}

struct JavaRulesOnParsedTrees : ::testing::Test {
  std::unique_ptr<TokenTreeMap_Java> java;
  void SetUp() override {
    rulesGrammar();
    TokenTreeMap::init_shared_data();
    java = std::make_unique<TokenTreeMap_Java>(javaKinds());
    ASSERT_FALSE(java->initNodes(javaCxtNodes));
  }
};

// testdata/java/Contexts.java, one clone (a call of cloneN) in each context:
//   if (a < b) {0}   if (c == d) {1}   while (e) { 2  if (f < g) {3} }
//   for (; h; ) {4}   do {5} while (i);   switch (j) {6}   synchronized (lock) {7}
//   try {8} catch (IllegalStateException problem) {9} finally {10}   throw 11;   12
struct ContextsFile : JavaRulesOnParsedTrees {
  std::string file = std::string(KINDRED_JAVA_TESTDATA) + "/Contexts.java";
  std::vector<Tree*> clones = std::vector<Tree*>(13);

  void SetUp() override {
    JavaRulesOnParsedTrees::SetUp();
    std::string error;
    ParseTree* tree = rulesGrammar().load(file, &error);
    ASSERT_NE(tree, nullptr) << error;
    std::vector<Tree*> calls;
    collect(tree->root, "method_invocation", calls);
    for (Tree* call : calls) {
      const std::string& callee = *call->children[0]->toTerminal()->value;
      if (callee.rfind("clone", 0) != 0) continue;
      // A call statement is the clone; the thrown call is one on its own.
      bool statement = nameOf(call->parent) == "expression_statement";
      clones.at(std::stoi(callee.substr(5))) = statement ? call->parent : call;
    }
    for (Tree* clone : clones) ASSERT_NE(clone, nullptr);
    java->parseCache().adopt(file, tree);
  }

  Tree* contextOf(int clone) { return java->getContext2(rangeOf(clones[clone]), file).context_node_begin; }
};

TEST_F(ContextsFile, ContextsOfClones) {
  const char* kinds[] = {"if_then_statement", "if_then_statement", "while_statement", "if_then_statement",
                         "for_statement", "do_statement", "switch_statement", "synchronized_statement",
                         "try_statement", "catch_clause", "finally", "throw_statement", "method_declaration"};
  for (size_t clone = 0; clone < clones.size(); clone++) EXPECT_EQ(nameOf(contextOf(clone)), kinds[clone]) << clone;
  EXPECT_EQ(java->getContextParent(contextOf(3)), contextOf(2));
  EXPECT_EQ(java->getContextParent(contextOf(9)), contextOf(12));  // above the try statement
  EXPECT_EQ(java->getContextNode(contextOf(9)), contextOf(8));      // a catch stands for its try
}

// The verdicts: contexts grouped (if against loop, catch with finally),
// conditions compared by operator, synchronized and exception contexts ranked.
TEST_F(ContextsFile, FiltersAndRankingCodes) {
  const struct {
    std::vector<int> clones;
    unsigned int mask;
    int code, ifsInLoops;
  } cases[] = {
      {{7, 7, 0}, 3, 3, 0},   // some but not all in synchronized blocks
      {{7, 7, 7}, 0, -8, 0},  // all of them: nothing conditional
      {{11, 2}, 3, 2, 0},     // a throw and a loop
      {{8, 0}, 3, 2, 0},      // a try block and an if
      {{9, 10}, 2, -8, 0},    // catch and finally: one class, but only catch has a condition
      {{0, 1}, 2, 4, 0},      // if (a < b) and if (c == d): the operators differ
      {{0, 3}, 0, 4, 0},      // two ifs on <
      {{2, 4}, 0, -2, 0},     // while and for: one class, conditions without operators
      {{5, 0}, 3, 1, 0},      // a do loop and an if
      {{3, 2}, 3, 1, 1},      // the if inside the while, and the while
      {{0, 2, 12}, 3, 0, 0},  // if, loop and plain code
      {{6, 6, 12}, 3, -5, 0}, // switches and plain code
      {{0, 12}, 3, 6, 0},
      {{4, 12}, 3, -4, 0},
      {{0, 6}, 2, 4, 0},      // an if and a switch: one class of contexts
      {{5, 2}, 1, -2, 0},     // a do loop is a class of its own
      {{8, 9}, 3, -8, 0},     // a try block and its catch: other contexts, all exceptions
      {{3, 12}, 3, -5, 0},    // an if nested in a loop, beside plain code
      {{}, 0, -8, 0},
  };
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

// A contextual declaration or handler stands for what holds it: a method
// for its class, a class or constructor for the body or file around it, a
// finally for its try. interface_body is not contextual, so it stands for
// itself. An interface at the top of a file lies right under the compilation
// unit: two levels up is past the root, and nothing is above it.
TEST_F(JavaRulesOnParsedTrees, ContextNodesOfDeclarations) {
  const char* source =
      "class Outer { Outer() { } void m() { try { } finally { } } class Inner { } }\n"
      "interface Shape { double area(); }\n";
  const struct {
    const char* kind;
    const char* standsFor;  ///< the kind getContextNode gives
  } cases[] = {
      {"class_declaration", "compilation_unit"},   {"constructor_declaration", "class_body"},
      {"method_declaration", "class_declaration"}, {"interface_declaration", "(none)"},
      {"abstract_method_declaration", "interface_declaration"}, {"interface_body", "interface_body"},
      {"finally", "try_statement"},
  };
  std::string error;
  Tree* root = rulesGrammar().parseText(source, "Outer.java", &error);
  ASSERT_NE(root, nullptr) << error;
  for (const auto& c : cases) {
    std::vector<Tree*> nodes;
    collect(root, c.kind, nodes);
    if (nodes.empty()) {
      ADD_FAILURE() << "no " << c.kind;
      continue;
    }
    Tree* context = java->getContextNode(nodes[0]);
    EXPECT_EQ(context == nullptr ? "(none)" : nameOf(context), c.standsFor) << c.kind;
  }
  std::vector<Tree*> inner;
  collect(root, "class_declaration", inner);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(nameOf(java->getContextNode(inner[1])), "class_body");  // a nested class: its class's body
  delete root;
}

// The condition of each construct and the operator the rules take from it.
TEST_F(JavaRulesOnParsedTrees, ConditionsAndTheirOperators) {
  const struct {
    const char* statement;
    const char* construct;
    const char* condition;  ///< the condition's kind
    const char* op;         ///< the operator's text, or its kind when not a token; null: none
  } cases[] = {
      {"if (a < b) x();", "if_then_statement", "expression", "<"},
      {"if ((a <= b)) x(); else y();", "if_then_else_statement", "expression", "<="},
      {"if (!done) x();", "if_then_statement", "expression", "!"},
      {"if (ok()) x();", "if_then_statement", "expression", "method_invocation"},
      {"if (a && b || c) x();", "if_then_statement", "expression", "||"},
      {"if (o instanceof String s) x();", "if_then_statement", "expression", "instanceof"},
      {"if (c ? a : b) x();", "if_then_statement", "expression", "?"},
      {"if (x += 1) x();", "if_then_statement", "expression", "+="},
      {"if (this) x();", "if_then_statement", "expression", "this"},
      {"while (i++ < n) x();", "while_statement", "expression", "<"},
      {"while (i++) x();", "while_statement", "expression", "++"},
      {"for (int i = 0; i != n; i++) x();", "for_statement", "expression", "!="},
      {"for (String s : names) x();", "for_statement", "expression", "names"},
      {"for (;;) x();", "for_statement", nullptr, nullptr},
      {"do x(); while (a & b);", "do_statement", "expression", "&"},
      {"switch (a + b) { default: }", "switch_statement", "expression", "+"},
      {"synchronized (lock) { }", "synchronized_statement", "expression", "lock"},
      {"throw problem;", "throw_statement", "expression", "problem"},
      {"try { } catch (IOException e) { }", "catch_clause", "formal_parameter", "formal_parameter"},
      {"try { } finally { }", "finally", nullptr, nullptr},
      {"if (a) if (b < c) x(); else y(); else z();", "if_then_else_statement_nsi", "expression", "<"},
      {"if (a) while (b > c) x(); else y();", "while_statement_nsi", "expression", ">"},
      {"if (a) for (; b >= c; ) x(); else y();", "for_statement_nsi", "expression", ">="},
      {"while (true) x();", "while_statement", "expression", "true"},
      {"while (++i) x();", "while_statement", "expression", "++"},
      {"while (i--) x();", "while_statement", "expression", "--"},
      {"if (-a) x();", "if_then_statement", "expression", "-"},
      {"if (~a) x();", "if_then_statement", "expression", "~"},
      {"if (a << 1) x();", "if_then_statement", "expression", "<<"},
      {"if (a * b) x();", "if_then_statement", "expression", "*"},
      {"if (a ^ b) x();", "if_then_statement", "expression", "^"},
      // An access or a class literal stands in the condition with no
      // primary_no_new_array around it, so the node itself is the operator.
      {"if (this.ok) x();", "if_then_statement", "expression", "field_access"},
      {"if (a.b) x();", "if_then_statement", "expression", "field_access"},
      {"if (flags[0]) x();", "if_then_statement", "expression", "array_access"},
      {"synchronized (new Object()) { }", "synchronized_statement", "expression",
       "class_instance_creation_expression"},
      {"synchronized (T.class) { }", "synchronized_statement", "expression", "type_literals"},
      // The operator of an array creation is the first child of its `new`: none.
      {"synchronized (new int[1]) { }", "synchronized_statement", "expression", nullptr},
  };
  for (const auto& c : cases) {
    std::string error;
    std::string source = std::string("class T { void m() { ") + c.statement + " } }";
    Tree* root = rulesGrammar().parseText(source, "T.java", &error);
    ASSERT_NE(root, nullptr) << c.statement << ": " << error;
    std::vector<Tree*> constructs;
    collect(root, c.construct, constructs);
    ASSERT_FALSE(constructs.empty()) << c.statement;
    Tree* condition = java->get_condition_within(constructs[0]);
    if (c.condition == nullptr) {
      EXPECT_EQ(condition, nullptr) << c.statement;
    } else {
      ASSERT_NE(condition, nullptr) << c.statement;
      EXPECT_EQ(nameOf(condition), c.condition) << c.statement;
      Tree* op = java->get_conditional_operator(condition);
      if (c.op == nullptr)
        EXPECT_EQ(op, nullptr) << c.statement;
      else if (op == nullptr)
        ADD_FAILURE() << c.statement << ": no operator";
      else
        EXPECT_EQ(op->isTerminal() ? *op->toTerminal()->value : nameOf(op), c.op) << c.statement;
    }
    delete root;
  }
}

}  // namespace
