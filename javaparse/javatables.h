// The translation tables behind JavaGrammar: for each tree-sitter symbol its
// node kind and how the translation treats it. Internal to javaparse/.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <vector>

#include "javaparse/javafile.h"

extern "C" const TSLanguage* tree_sitter_java(void);

/// How the translation builds a node of one tree-sitter symbol.
enum class Shape : uint8_t {
  Plain,          ///< the node's own kind over its children
  Token,          ///< a leaf, or a literal kept as one token with all its text
  If,             ///< IF_TK OP_TK expression CP_TK statement [ELSE_TK statement]
  While,          ///< WHILE_TK OP_TK expression CP_TK statement
  Do,             ///< DO_TK statement WHILE_TK OP_TK expression CP_TK SC_TK
  For,            ///< for_begin SC_TK [expression] SC_TK for_update CP_TK statement
  EnhancedFor,    ///< for_each_begin REL_CL_TK expression CP_TK statement
  Switch,         ///< switch_expression switch_block
  Synchronized,   ///< SYNCHRONIZED_TK OP_TK expression CP_TK block
  Throw,          ///< THROW_TK expression SC_TK
  Catch,          ///< catch_clause_parameter block
  Binary,         ///< the kind of its operator
  Unary,          ///< unary_expression or unary_expression_not_plus_minus
  Update,         ///< pre- or post-, increment or decrement
  Assignment,     ///< lhs assignment_operator rhs
  Method,         ///< abstract_method_declaration in an interface without a body
  InterfaceBody,  ///< its members know they are an interface's
  Labeled,        ///< passes the no-short-if position on to its statement
};

struct JavaGrammar::Tables {
  const TSLanguage* language = nullptr;
  std::vector<int> kindOf;    ///< by symbol
  std::vector<Shape> shapeOf;  ///< by symbol
  /// By symbol of an operator token: the kind of a binary expression it
  /// joins, -1 for a symbol that is no binary operator.
  std::vector<int> binaryKindOf;
  /// Kinds the translation makes that tree-sitter has no symbol for.
  int expression, ifThen, ifThenElse, ifThenElseNsi, whileNsi, forStatement, forNsi, forBegin, forInit, forUpdate,
      forEachBegin, switchHead, catchParameter, catchClause, doStatement, assignment, formalParameter, assignmentOperator, assignAny, unaryPlusMinus,
      unaryNot, preIncrement, preDecrement, postIncrement, postDecrement, abstractMethod, constructorInvocation,
      superToken, thisToken;
  /// Kinds the reshaping looks for among a node's children.
  int plus, minus, increment, assign, block, semicolon, colon, closeParenthesis, openParenthesis,
      localVariableDeclaration, expressionStatement, methodInvocation, argumentList;
};
