// The translation tables behind the C load: for each tree-sitter symbol its
// node kind and how the translation treats it. Internal to cparse/.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <vector>

#include "parsetree/synmodel.h"

extern "C" const TSLanguage* tree_sitter_c(void);

namespace cparse {

/// How the translation builds a node of one tree-sitter symbol.
enum class Shape : uint8_t {
  Plain,      ///< the node's own kind over its children
  Token,      ///< a leaf, or a literal kept as one token with all its text
  If,         ///< select_or_iter_stmt [simple_if [if_prefix [IF ( expr )] stmt] [ELSE stmt]]
  While,      ///< select_or_iter_stmt [WHILE ( expr ) stmt]
  Do,         ///< select_or_iter_stmt [do_stmt_start [DO stmt WHILE] ( expr ) ;]
  For,        ///< select_or_iter_stmt [FOR ( for_init_stmt xexpr ; xexpr ) stmt]
  Switch,     ///< select_or_iter_stmt [SWITCH ( expr ) stmt]
  Paren,      ///< primary [( expr )]
  Unary,      ///< unary_expr [unop [operator] operand]
  Pointer,    ///< unary_expr [unop [&] operand] or unary_expr [* operand]
  Update,     ///< unary_expr [unop [++] operand] or primary [operand ++]
  Extension,  ///< unary_expr [extension [__EXTENSION__] operand]
};

struct Tables {
  const TSLanguage* language = nullptr;
  NodeKinds kinds;
  std::vector<int> kindOf;     ///< by symbol
  std::vector<Shape> shapeOf;  ///< by symbol
  std::vector<bool> holdsItems;  ///< by symbol: a top-level part made of parts (#if, extern "C")
  /// Kinds the translation makes that tree-sitter has no symbol for.
  int selectOrIter, simpleIf, ifPrefix, doStmtStart, forInitStmt, xexpr, expr, unop, extension, primary,
      unaryExpr;
  /// Kinds the reshaping looks for among a node's children.
  int openParenthesis, closeParenthesis, semicolon, ampersand, declaration, translationUnit;
  /// A number's kind and the signs tree-sitter reads as part of one (`-1`).
  int constant, minus, plus;
  int fndef;
  /// A token of the source that a reading blanked (a macro's word, a type
  /// among a macro's arguments), kept so that a part counts the same
  /// tokens whichever reading it came from.
  int macroToken;
  /// The kinds whose children the C rules read by position: no macro
  /// token goes among their children.
  std::vector<bool> positional;  ///< by kind
};

/// The process's tables, made on first use.
const Tables& tables();

}  // namespace cparse
