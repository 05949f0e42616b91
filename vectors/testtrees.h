// Small hand-built trees for the tests of the vector passes. Kinds are named
// as in PHP's grammar; the classes are set by hand so that every expected
// id, window and vector can be worked out on paper.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/handtree.h"
#include "testing/registry.h"
#include "vectors/nodeclass.h"

inline const std::vector<std::string> kVectorKinds = {
    "start", "top_statement_list", "top_statement", "unticked_statement", "expr_without_variable",
    "T_VARIABLE", "T_LNUMBER", "';'", "expr"};

/// Relevant: unticked_statement, expr_without_variable, T_VARIABLE, T_LNUMBER.
/// Atomic: expr_without_variable, expr. Outputtable: unticked_statement.
struct VecTree {
  ParseTree* tree = nullptr;

  VecTree() { registerNodeKinds(kVectorKinds); }
  ~VecTree() { delete tree; }

  /// Takes root over, prepared as the driver prepares it.
  void adopt(Tree* root) {
    prepareTree(root);
    tree = new ParseTree(root, testKinds());
    tree->filename = "t.php";
    for (const char* name : {"unticked_statement", "expr_without_variable", "T_VARIABLE", "T_LNUMBER"})
      tree->relevantNodeIds.push_back(kindId(name));
    tree->atomicNodeIds = {kindId("expr_without_variable"), kindId("expr")};
    tree->valParentNodeIds = {kindId("unticked_statement")};
  }

  TraGenConfiguration config(int tokens = 30, int stride = 1) {
    testing::internal::CaptureStderr();
    TraGenConfiguration made(tree, tokens, stride, 3);
    testing::internal::GetCapturedStderr();
    return made;
  }
};

inline Tree* var(const char* name, int line) { return tok("T_VARIABLE", name, line); }

/// An atomic expression of `tokens` numbers on one line.
inline Tree* numbers(int tokens, int line) {
  std::vector<Tree*> leaves;
  for (int i = 0; i < tokens; i++) leaves.push_back(tok("T_LNUMBER", "1", line));
  return node("expr_without_variable", leaves);
}

/// unticked_statement( top_statement( $a@1 $b@2 )  expr_without_variable( 7@3 )  ;@3 )
/// Post-order ids: $a 0, $b 1, top_statement 2, the expression 3, ';' 4, the
/// statement 5. The sequence: $a, $b, the expression, the statement.
struct SmallTree : VecTree {
  Tree *a, *b, *group, *expr, *number, *semicolon, *statement;
  SmallTree() {
    a = var("$a", 1);
    b = var("$b", 2);
    group = node("top_statement", {a, b});
    number = tok("T_LNUMBER", "7", 3);
    expr = node("expr_without_variable", {number});
    semicolon = tok("';'", ";", 3);
    statement = node("unticked_statement", {group, expr, semicolon});
    adopt(statement);
  }
};

/// A statement over a run of sibling parts, made once the kinds are registered.
struct RunTree : VecTree {
  Tree* statement;
  explicit RunTree(const std::function<std::vector<Tree*>()>& makeParts) {
    statement = node("unticked_statement", makeParts());
    adopt(statement);
  }
};

/// Writes what f writes to a FILE* into a string.
template <typename Write>
std::string writtenBy(Write write) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  write(f);
  fclose(f);
  std::string result(text, size);
  free(text);
  return result;
}
