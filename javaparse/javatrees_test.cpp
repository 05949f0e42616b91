/*
 * Parses small Java sources through the shared grammar and checks the trees, token numbers, line
 * spans and error texts that come back. Most tests run a table of cases: each source goes into a
 * Parsed, firstOfKind picks a node by kind, and notation turns its subtree into text to compare
 * with the expected shape. The remaining tests look at node fields directly, load files from a
 * test data directory, or query the kind registry. Nodes found this way belong to the tree, so
 * they are usable only while their Parsed is in scope.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "javaparse/javafile.h"

namespace {

const JavaGrammar& java() { return javaGrammar(); }

const std::string& nameOf(Tree* node) { return java().kinds().id2name.at(node->type); }

// "[kind child ...]", a token as its kind alone.
std::string notation(Tree* node) {
  // A token ends the recursion and prints without brackets, while an inner node with no children
  // keeps them. So the empty parts of "for (;;) ;" show as "[for_init]" and "[for_update]" and
  // can't be mistaken for tokens.
  if (node->isTerminal()) return nameOf(node);
  std::string text = "[" + nameOf(node);
  for (Tree* child : node->children) text += " " + notation(child);
  return text + "]";
}

// Searches depth first, the node itself before its children and the children left to right, so the
// outermost and earliest match wins. The name must match in full: asking for "method_declaration"
// does not accept an "abstract_method_declaration". Returns null when the subtree holds no such
// node.
Tree* firstOfKind(Tree* node, const std::string& kind) {
  if (nameOf(node) == kind) return node;
  for (Tree* child : node->children)
    if (Tree* found = firstOfKind(child, kind)) return found;
  return nullptr;
}

// The attribute is stored as an untyped pointer, so the cast is right only while the parser stores
// exactly a pair of longs under this key. The pair is copied out, first and last token number,
// both inclusive.
std::pair<long, long> rangeOf(Tree* node) {
  return *static_cast<std::pair<long, long>*>(node->attributes.at(NODE_TOKEN_RANGE));
}

// Owns the tree of one parse. A failed parse leaves root null and the reason in error, and
// deleting the null root is then harmless. Use it as a local and do not copy it, since a copy
// would hold the same root and delete it a second time.
struct Parsed {
  Tree* root = nullptr;
  std::string error;
  // The name is only a label for the text, and error messages start with it, as in "T.java:2:
  // syntax error".
  explicit Parsed(const std::string& text, const std::string& name = "T.java") {
    root = java().parseText(text, name, &error);
  }
  ~Parsed() { delete root; }
};

// source parses, and its tree holds a node of kind.
void expectParsedWith(const char* source, const char* kind) {
  Parsed parsed(source);
  // ASSERT_NE returns from this helper alone, so a source that fails to parse is reported and the
  // caller's loop still goes on to its next case.
  ASSERT_NE(parsed.root, nullptr) << source << ": " << parsed.error;
  EXPECT_NE(firstOfKind(parsed.root, kind), nullptr) << source << "\n" << notation(parsed.root);
}

// The wrapper adds a class, a method and a block of its own around the statements. A case should
// therefore look for a kind the wrapper does not produce, or firstOfKind would stop at the
// wrapper's node.
std::string inMethod(const std::string& statements) { return "class T { void m() { " + statements + " } }"; }

// The statements and operators the rules read by child position.
TEST(JavaTrees, ShapesOfStatementsAndOperators) {
  // Each shape is a prefix of the notation, and many stop in the middle of a node, leaving the
  // rest unchecked. The sources can hold more than the node looked for: in "if (a) if (b) x();
  // else y(); else z();" the outer statement is an if_then_else_statement, so the search for the
  // _nsi kind passes it and finds the inner one. Operator precedence shows as nesting, the tighter
  // operator lying deeper. A switch used as a value is expected under the same switch_statement
  // kind as one used as a statement.
  const struct {
    const char* source;
    const char* kind;
    const char* shape;
  } cases[] = {
      {"if (a) x();", "if_then_statement", "[if_then_statement IF_TK OP_TK [expression identifier] CP_TK"},
      {"if (a) { } else { }", "if_then_else_statement",
       "[if_then_else_statement IF_TK OP_TK [expression identifier] CP_TK [block OCB_TK CCB_TK] ELSE_TK [block"},
      // The then-branch of an if with else holds no short if.
      {"if (a) if (b) x(); else y(); else z();", "if_then_else_statement_nsi",
       "[if_then_else_statement_nsi IF_TK OP_TK [expression identifier] CP_TK"},
      {"if (a) while (b) x(); else y();", "while_statement_nsi", "[while_statement_nsi WHILE_TK OP_TK"},
      {"while (a) ;", "while_statement", "[while_statement WHILE_TK OP_TK [expression identifier] CP_TK"},
      {"do x(); while (a);", "do_statement",
       "[do_statement DO_TK [expression_statement [method_invocation identifier [argument_list OP_TK CP_TK]] SC_TK]"
       " WHILE_TK OP_TK [expression identifier] CP_TK SC_TK]"},
      {"for (int i = 0; i < n; i++) ;", "for_statement",
       "[for_statement [for_begin FOR_TK OP_TK [for_init [local_variable_declaration [integral_type INT_TK]"
       " [variable_declarator identifier ASSIGN_TK decimal_integer_literal]]]] SC_TK [expression"
       " [relational_expression identifier LT_TK identifier]] SC_TK [for_update [post_increment_expression"
       " identifier INCR_TK]] CP_TK"},
      {"for (i = 0, j = 0; ; ) ;", "for_statement",
       "[for_statement [for_begin FOR_TK OP_TK [for_init [assignment identifier [assignment_operator ASSIGN_TK]"
       " decimal_integer_literal] C_TK [assignment"},
      {"for (;;) ;", "for_statement", "[for_statement [for_begin FOR_TK OP_TK [for_init]] SC_TK SC_TK [for_update] CP_TK"},
      {"for (final var s : names) ;", "for_statement",
       "[for_statement [for_each_begin FOR_TK OP_TK [formal_parameter [modifiers FINAL_TK] type_identifier"
       " identifier]] REL_CL_TK [expression identifier] CP_TK"},
      {"switch (a) { case 1 -> x(); }", "switch_statement",
       "[switch_statement [switch_expression SWITCH_TK OP_TK [expression identifier] CP_TK] [switch_block"},
      {"int v = switch (a) { default -> { yield 1; } };", "switch_statement", "[switch_statement [switch_expression"},
      {"synchronized (this) { }", "synchronized_statement",
       "[synchronized_statement SYNCHRONIZED_TK OP_TK [expression THIS_TK] CP_TK [block"},
      {"throw e;", "throw_statement", "[throw_statement THROW_TK [expression identifier] SC_TK]"},
      {"try { } catch (A | B e) { } finally { }", "try_statement",
       "[try_statement TRY_TK [block OCB_TK CCB_TK] [catch_clause [catch_clause_parameter CATCH_TK OP_TK"
       " [formal_parameter [catch_type type_identifier OR_TK type_identifier] identifier] CP_TK] [block OCB_TK"
       " CCB_TK]] [finally FINALLY_TK [block"},
      {"try (var r = open()) { }", "try_statement", "[try_statement TRY_TK [resource_specification"},
      {"x = !(a && b) || c;", "assignment",
       "[assignment identifier [assignment_operator ASSIGN_TK] [conditional_or_expression"
       " [unary_expression_not_plus_minus NEG_TK [primary_no_new_array OP_TK [conditional_and_expression"
       " identifier BOOL_AND_TK identifier] CP_TK]] BOOL_OR_TK identifier]]"},
      {"x += -y;", "assignment",
       "[assignment identifier [assignment_operator [assign_any PLUS_ASSIGN_TK]] [unary_expression MINUS_TK"
       " identifier]]"},
      {"x = ++i + j-- * k;", "additive_expression",
       "[additive_expression [pre_increment_expression INCR_TK identifier] PLUS_TK [multiplicative_expression"
       " [post_decrement_expression identifier DECR_TK] MULT_TK identifier]]"},
      {"b = a ? c : d;", "conditional_expression",
       "[conditional_expression identifier REL_QM_TK identifier REL_CL_TK identifier]"},
      {"b = o instanceof String s;", "relational_expression", "[relational_expression identifier INSTANCEOF_TK"},
      {"x = a | b ^ c & d << e;", "inclusive_or_expression",
       "[inclusive_or_expression identifier OR_TK [exclusive_or_expression identifier XOR_TK [and_expression"
       " identifier AND_TK [shift_expression identifier LS_TK identifier]]]]"},
  };
  for (const auto& c : cases) {
    Parsed parsed(inMethod(c.source));
    // Unlike in expectParsedWith, this assertion stands in the test body, so the first source
    // without a tree ends the whole test and the later cases do not run.
    ASSERT_NE(parsed.root, nullptr) << c.source << ": " << parsed.error;
    Tree* node = firstOfKind(parsed.root, c.kind);
    ASSERT_NE(node, nullptr) << c.source;
    // Cuts the notation to the length of the shape before comparing. For "while (a) ;" the shape
    // ends at CP_TK, so the empty body after it is not compared. A notation shorter than its shape
    // stays whole and fails.
    EXPECT_EQ(notation(node).substr(0, strlen(c.shape)), c.shape) << c.source;
  }
}

// Declarations: a method without a body in an interface is abstract; the
// newer forms keep tree-sitter's names.
TEST(JavaTrees, DeclarationsOfEveryVersion) {
  // Only the presence of the kind is checked, not its place or shape. Where a source holds several
  // forms, as the class with both a lambda and a method reference, the others need only parse.
  const struct {
    const char* source;
    const char* kind;
  } cases[] = {
      {"interface I { void m(); default void n() { } }", "abstract_method_declaration"},
      {"abstract class C { abstract void m(); }", "method_declaration"},
      {"record R(int x) { R { } }", "compact_constructor_declaration"},
      {"sealed interface S permits A, B { }", "permits"},
      {"enum E { A, B; void m() { } }", "enum_constant"},
      {"@interface Note { int v() default 1; }", "annotation_type_element_declaration"},
      {"module m.x { requires transitive java.base; exports p; }", "requires_module_directive"},
      {"class G<T extends Comparable<? super T>> { }", "wildcard"},
      {"class L { Runnable r = () -> f(); java.util.function.Function<String, Integer> g = String::length; }",
       "method_reference"},
      {"class P { Object m(Object o) { return switch (o) { case Point(int x, int y) when x > y -> x;"
       " default -> 0; }; } }",
       "record_pattern"},
      {"class Q { String s = \"\"\"\n  text\n  \"\"\"; }", "string_literal"},
  };
  for (const auto& c : cases) expectParsedWith(c.source, c.kind);
}

// Forms of Java 21 (and its previews) that javac 17's parser rejects.
TEST(JavaTrees, Java21FormsParse) {
  // As above, a case passes once the source parses and the kind occurs somewhere in the tree. The
  // doubled backslash in the template case is C++ escaping; the parser sees \{x}.
  const struct {
    const char* source;
    const char* kind;
  } cases[] = {
      {"class T { boolean m(Object o) { return o instanceof Point(int x, int y) && x > y; } }", "record_pattern"},
      {"class T { int m(Object o) { if (o instanceof Line(Point(var a, var b), Point c)) return a; return 0; } }",
       "record_pattern_body"},
      {"class T { String m(Object o) { return switch (o) { case Integer i -> \"i\"; default -> \"?\"; }; } }",
       "type_pattern"},
      {"class T { String m(Object o) { return switch (o) { case Integer i when i > 0 -> \"+\"; default -> \"\"; }; } }",
       "guard"},
      {"class T { String m(Object o) { return switch (o) { case null, default -> \"x\"; }; } }", "switch_label"},
      {"class T { int m(Shape s) { return switch (s) { case Circle(double r) -> 1; case Square(double a) -> 2; }; } }",
       "record_pattern"},
      {"class T { void m(java.util.List<String> l) { for (String _ : l) { } } }", "for_each_begin"},
      {"class T { boolean m(Object o) { return o instanceof Point(int x, _); } }", "underscore_pattern"},
      {"class T { String m(int x) { return STR.\"x is \\{x}\"; } }", "template_expression"},
      {"void main() { System.out.println(\"hi\"); }", "method_declaration"},
  };
  for (const auto& c : cases) expectParsedWith(c.source, c.kind);
}

// A constructor's `super(...)` or `this(...)` after other statements (Java
// 22 on) is what it is where it stands, as javac 17's parser reads it, in a
// method too (javac's later passes reject that); a text that fails for more
// than that still fails.
TEST(JavaTrees, ConstructorCallsAfterStatements) {
  // The second source puts a comment before the call, a space between the keyword and its
  // parenthesis, and "super(" inside a string. The string must remain a single string_literal
  // argument and not be taken for a call.
  const struct {
    const char* source;
    const char* bodyKind;
    const char* body;  ///< the body's notation, or null for a syntax error
  } cases[] = {
      {"class T extends B { T(int x) { if (x < 0) throw new E(); super(x); } }", "constructor_body",
       "[constructor_body OCB_TK [if_then_statement IF_TK OP_TK [expression [relational_expression identifier "
       "LT_TK decimal_integer_literal]] CP_TK [throw_statement THROW_TK [expression [class_instance_creation_expression "
       "NEW_TK type_identifier [argument_list OP_TK CP_TK]]] SC_TK]] [explicit_constructor_invocation SUPER_TK "
       "[argument_list OP_TK identifier CP_TK] SC_TK] CCB_TK]"},
      {"class T { T() { f(); /* then */ this (1, \"super(\"); } }", "constructor_body",
       "[constructor_body OCB_TK [expression_statement [method_invocation identifier [argument_list OP_TK CP_TK]] "
       "SC_TK] [explicit_constructor_invocation THIS_TK [argument_list OP_TK decimal_integer_literal C_TK "
       "string_literal CP_TK] SC_TK] CCB_TK]"},
      {"class T { void m() { f(); super(1); } }", "block",
       "[block OCB_TK [expression_statement [method_invocation identifier [argument_list OP_TK CP_TK]] SC_TK] "
       "[explicit_constructor_invocation SUPER_TK [argument_list OP_TK decimal_integer_literal CP_TK] SC_TK] CCB_TK]"},
      {"class T { T() { f(); super(1) } }", "constructor_body", nullptr},
  };
  for (const auto& c : cases) {
    Parsed parsed(c.source);
    // A null body marks text that must still be rejected: here the call lacks its semicolon. Only
    // the absence of a tree is checked, not the message.
    if (c.body == nullptr) {
      EXPECT_EQ(parsed.root, nullptr) << c.source;
      continue;
    }
    ASSERT_NE(parsed.root, nullptr) << c.source << ": " << parsed.error;
    Tree* body = firstOfKind(parsed.root, c.bodyKind);
    ASSERT_NE(body, nullptr) << notation(parsed.root);
    // The whole notation is compared here, not a prefix, so any extra or missing node in the body
    // fails the case.
    EXPECT_EQ(notation(body), c.body) << c.source;
    // The keyword is the first child, as the expected bodies show with SUPER_TK or THIS_TK in
    // front. Notation gives only kinds, so the token's text is checked separately to be the
    // source's own word.
    Tree* keyword = firstOfKind(body, "explicit_constructor_invocation")->children[0];
    EXPECT_TRUE(*keyword->toTerminal()->value == "super" || *keyword->toTerminal()->value == "this");
  }
}

// Tokens are numbered from 1 in source order, each node's range and lines
// span its tokens, comments are no tokens, and a literal is one token.
TEST(JavaTrees, TokenNumbersLineRangesAndCounts) {
  Parsed parsed("// lead\nclass T {\n  /* inside */ String s =\n    \"a\\\"b\";\n}\n");
  ASSERT_NE(parsed.root, nullptr) << parsed.error;
  std::vector<Tree*> tokens;
  std::vector<Tree*> pending{parsed.root};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    if (node->isTerminal()) tokens.push_back(node);
    // Children are pushed last to first because the stack pops the newest entry first. Nodes are
    // then visited left to right, which puts the tokens in source order, as the checks after the
    // loop need.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      EXPECT_EQ((*child)->parent, node);
      pending.push_back(*child);
    }
    std::pair<long, long> range = rangeOf(node);
    // Both ends of a range are inclusive, hence the added one: the root spans tokens 1 to 9, and 9
    // - 1 + 1 is its count of 9.
    EXPECT_EQ(range.second - range.first + 1, node->tokenCount) << nameOf(node);
  }
  std::vector<std::string> texts;
  for (Tree* token : tokens) texts.push_back(*token->toTerminal()->value);
  // A token's value is its source text unchanged, so the literal keeps its quotes and its
  // backslash.
  EXPECT_EQ(texts, (std::vector<std::string>{"class", "T", "{", "String", "s", "=", "\"a\\\"b\"", ";", "}"}));
  for (size_t i = 0; i < tokens.size(); i++)
    EXPECT_EQ(rangeOf(tokens[i]).first, static_cast<long>(i + 1));
  EXPECT_EQ(parsed.root->min, 2);
  EXPECT_EQ(parsed.root->max, 5);
  EXPECT_EQ(tokens[6]->min, 4);
  EXPECT_EQ(parsed.root->tokenCount, 9);
}

// Input that does not parse gives one line naming the file and the line, and
// no tree, whatever it holds.
TEST(JavaTrees, FailuresAreOneLineAndNoTree) {
  const struct {
    std::string source;
    const char* message;
  } cases[] = {
      {"class T {\n  void m() { if (a) }\n}\n", "T.java:2: syntax error"},
      {"class T {\n  int x = 1\n}\n", "T.java:2: syntax error, missing ;"},
      {"class T {", "T.java:1: syntax error"},
      {std::string("class T { \0 }", 13), "T.java:1: syntax error"},
      {"class T { int x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + "; }", "T.java:1: "},
  };
  for (const auto& c : cases) {
    Parsed parsed(c.source);
    // Prints only the first 40 characters, which keeps the source with 40000 parentheses from
    // flooding a failure report.
    EXPECT_EQ(parsed.root, nullptr) << c.source.substr(0, 40);
    EXPECT_EQ(parsed.error.substr(0, strlen(c.message)), c.message) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  }
}

TEST(JavaTrees, EmptyFileIsAnEmptyCompilationUnit) {
  Parsed parsed("");
  ASSERT_NE(parsed.root, nullptr) << parsed.error;
  EXPECT_EQ(notation(parsed.root), "[compilation_unit]");
  EXPECT_EQ(parsed.root->tokenCount, 0);
  // With no token there is no first line, and min holds INT_MAX. Code that reads min as a line
  // number has to allow for a node without tokens.
  EXPECT_EQ(parsed.root->min, INT_MAX);
}

TEST(JavaTrees, LoadNamesTheTreeAndTellsUnreadableFromBroken) {
  std::string error;
  bool unreadable = false;
  const JavaGrammar& grammar = java();
  std::string good = std::string(KINDRED_JAVA_TESTDATA) + "/Contexts.java";
  ParseTree* tree = grammar.load(good, &error, &unreadable);
  ASSERT_NE(tree, nullptr) << error;
  EXPECT_EQ(tree->filename, good);
  EXPECT_EQ(tree->getTypeName(tree->root->type), "compilation_unit");
  EXPECT_FALSE(unreadable);
  // The caller owns the tree that load returns, so it is freed here, after its last use.
  delete tree;
  EXPECT_EQ(grammar.load("/nonexistent/X.java", &error, &unreadable), nullptr);
  EXPECT_TRUE(unreadable);
  // rfind with position 0 can match only at the start, so this tests for a prefix; what follows it
  // is left open.
  EXPECT_EQ(error.rfind("cannot open: ", 0), 0u) << error;
  std::string broken = std::string(KINDRED_JAVA_TESTDATA) + "/Broken.java";
  EXPECT_EQ(grammar.load(broken, &error, &unreadable), nullptr);
  // The flag was true after the missing file, so this also shows that load sets it back to false
  // for a file it can read but not parse.
  EXPECT_FALSE(unreadable);
  EXPECT_EQ(error.rfind(broken + ":3: syntax error", 0), 0u) << error;
}

// Each registered name has one id, and every kind the rules name is there.
TEST(JavaTrees, RegistryHoldsTheRulesKinds) {
  const JavaGrammar& grammar = java();
  // Two ids sharing a name would collapse into one entry of name2id and make it the smaller of the
  // two.
  EXPECT_EQ(grammar.kinds().name2id.size(), grammar.kinds().id2name.size());
  EXPECT_EQ(grammar.kinds().identifierTypeName, "identifier");
  // A sample of the names, covering statements, expressions and tokens. An id of 0 counts as
  // found, since an unknown name gives -1.
  for (const char* name : {"if_then_statement", "if_then_else_statement_nsi", "while_statement_nsi",
                           "for_statement_nsi", "switch_expression", "catch_clause_parameter", "formal_parameter",
                           "primary_no_new_array", "assign_any", "OP_TK", "THIS_TK", "identifier", "finally"})
    EXPECT_GE(grammar.kind(name), 0) << name;
  EXPECT_EQ(grammar.kind("no_such_kind"), -1);
}

}  // namespace
