// The seam between the grammar-neutral machinery and one front end: a
// Language is everything kindred knows of one source language. The vector
// generator, the bug filter's engine and the scan take a Language (the parse
// trees only its registry) and never name a grammar's kinds themselves;
// each front end fills one (languages/php.cpp for PHP), and the extension
// table (languages/languages.cpp) picks the one a file is read with.
//
// Kind tables hold the grammar's symbol names, null-terminated; a role the
// grammar lacks is null (or an empty table) and matches no node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "parsetree/synmodel.h"

class TokenTreeMap;

/// The kinds the vector generator sorts the grammar's kinds into.
struct VectorKinds {
  const char* const* relevant;     ///< counted into vectors; every other kind is skipped
  const char* const* atomic;       ///< subtrees taken as one unit, never entered
  const char* const* outputtable;  ///< whose nodes' vectors are written
};

/// How the matcher folds tokens, so that renamed copies have equal token
/// strings: names, variables and literals each fold into one class; each
/// markup text (a template's inline HTML) gets a class of its own; constant
/// words (true, false, null) are names that say nothing of what code does.
struct TokenFolding {
  const char* const* names;
  const char* const* variables;
  const char* const* literals;
  const char* markup;                ///< the kind of inline markup text, or null
  const char* const* constantWords;  ///< compared without regard to case
};

/// The kinds the scan cuts units by (scan/units.cpp), by their role in the
/// unit cutter.
struct UnitKinds {
  const char* topList;
  const char* innerList;
  const char* classList;
  const char* caseList;
  const char* topStatement;
  const char* innerStatement;
  const char* statement;
  const char* untickedStatement;
  const char* functionDeclaration;
  const char* classDeclaration;
  const char* functionStatement;
  const char* classStatementWrap;
  const char* classStatement;
  const char* closure;
  const char* elseifList;
  const char* newElseifList;
  const char* elseSingle;
  const char* newElseSingle;
  const char* whileBody;
  const char* forBody;
  const char* foreachBody;
  const char* additionalCatch;
  const char* finallyClause;
  const char* tIf;
  const char* tDo;
  const char* tTry;
  const char* tCatch;
  const char* tFunction;
  const char* tUse;
  const char* tNamespace;
  const char* tConst;
  const char* tDeclare;
  const char* tCase;
  const char* tDefault;
  const char* tVariable;
  const char* tInlineHtml;
  const char* tHaltCompiler;
  const char* constantDeclaration;
  const char* classVariableDeclaration;
  const char* classConstantDeclaration;
  const char* attributes;  ///< attribute groups before a declaration (`#[...]`)
};

/// A comment that asks the scan to accept the function, method or class it
/// stands before (`// kindred-ignore: a reason`): the number (from 1) of
/// the token after it, and its reason.
struct IgnoreComment {
  uint32_t token;
  std::string reason;
};

/// One name of a kind (or of a statement's leading token) and the word a
/// report uses for a context of it.
struct ContextWord {
  const char* kind;
  const char* word;
};

/// The words the scan's reports use for contexts: a statement is named by
/// its leading token, any other construct by its kind; a kind in neither
/// table is named by its grammar name.
struct ContextWords {
  const char* statement;                ///< the kind named by its leading token
  const ContextWord* leadingTokens;     ///< ended by a null kind
  const ContextWord* kinds;             ///< ended by a null kind
};

/// The kinds the scan reads around a copy beyond the rules' context
/// (scan/copycontext.cpp): statements and their lists, early exits.
struct CopyKinds {
  const char* const* statements;  ///< the wrappers down to untickedStatement, it included
  const char* const* lists;       ///< statement lists
  const char* const* listItems;   ///< what a statement list holds
  const char* const* exits;       ///< the leading tokens of early exits
  const char* const* literals;    ///< folded to "#" in conditions
  const char* untickedStatement;
  const char* block;              ///< a brace block's leading token
  const char* ifToken;
  const char* variable;
  const char* selfVariable;       ///< a variable every method has, never counted
};

/// One front end.
struct Language {
  const char* name;  ///< as messages and reports name it: "PHP"
  /// The grammar: its node-kind registry, filled on the first call.
  NodeKinds& (*kinds)();

  // The load: read, parse, line ranges, tokens numbered from 1. Each runs on
  // the calling thread; threads may load side by side.
  /// The whole load of one file, wrapped in a ParseTree named by its path;
  /// null with why in *error, *unreadable telling a file that could not be
  /// read from one that does not parse.
  ParseTree* (*load)(const std::string& path, std::string* error, bool* unreadable);
  /// The bare root of a file (line ranges and token counts set), its text in
  /// *text when not null.
  Tree* (*parseFile)(const std::string& path, std::string* error, std::string* text);
  /// The bare root of a text named `name` in messages.
  Tree* (*parseText)(const std::string& text, const std::string& name, std::string* error);

  VectorKinds vectors;
  /// The kinds a clone's context is searched among (the bug filter's and
  /// the parse tree's contextual lookups).
  const char* const* contextualKinds;
  /// The bug filter's rule set for this language's trees, with the
  /// contextual kinds marked.
  std::unique_ptr<TokenTreeMap> (*rules)(const Language& language);
  TokenFolding folding;
  UnitKinds units;
  ContextWords contextWords;
  CopyKinds copies;

  // Suppression; both null for a language without it.
  /// Whether a comment, its whole text as written, is a kindred-ignore
  /// comment in this language's comment syntax; its reason in *reason.
  bool (*isIgnoreComment)(const std::string& comment, std::string* reason);
  /// The kindred-ignore comments of the calling thread's last load or
  /// parse, in token order; handed over once.
  std::vector<IgnoreComment> (*takeIgnoreComments)();
};

/// True when name is one of the null-terminated names (a null table holds none).
bool namedIn(const char* const* names, const std::string& name);
