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
  const char* const* names = nullptr;
  const char* const* variables = nullptr;
  const char* const* literals = nullptr;
  const char* markup = nullptr;                ///< the kind of inline markup text, or null
  const char* const* constantWords = nullptr;  ///< compared without regard to case
  /// The kind of `(`: a variable right before one is a called function's
  /// name and folds as a name (C's identifiers are one kind, whether they
  /// name data or functions); null where the grammar tells them apart.
  const char* callParenthesis = nullptr;
};

/// The kinds the scan cuts units by (scan/units.cpp), by their role in the
/// unit cutter.
struct UnitKinds {
  const char* topList = nullptr;
  const char* innerList = nullptr;
  const char* classList = nullptr;
  const char* caseList = nullptr;
  const char* topStatement = nullptr;
  const char* innerStatement = nullptr;
  const char* statement = nullptr;
  const char* untickedStatement = nullptr;
  const char* functionDeclaration = nullptr;
  const char* classDeclaration = nullptr;
  const char* functionStatement = nullptr;
  const char* classStatementWrap = nullptr;
  const char* classStatement = nullptr;
  const char* closure = nullptr;
  const char* elseifList = nullptr;
  const char* newElseifList = nullptr;
  const char* elseSingle = nullptr;
  const char* newElseSingle = nullptr;
  const char* whileBody = nullptr;
  const char* forBody = nullptr;
  const char* foreachBody = nullptr;
  const char* additionalCatch = nullptr;
  const char* finallyClause = nullptr;
  const char* tIf = nullptr;
  const char* tDo = nullptr;
  const char* tTry = nullptr;
  const char* tCatch = nullptr;
  const char* tFunction = nullptr;
  const char* tUse = nullptr;
  const char* tNamespace = nullptr;
  const char* tConst = nullptr;
  const char* tDeclare = nullptr;
  const char* tCase = nullptr;
  const char* tDefault = nullptr;
  const char* tVariable = nullptr;
  const char* tInlineHtml = nullptr;
  const char* tHaltCompiler = nullptr;
  const char* constantDeclaration = nullptr;
  const char* classVariableDeclaration = nullptr;
  const char* classConstantDeclaration = nullptr;
  /// What may stand before a closure and belongs to its copy (`static`);
  /// nullptr where the grammar has none.
  const char* tStatic = nullptr;
  const char* attributes = nullptr;  ///< attribute groups before a declaration (`#[...]`)
  // The roles of a grammar whose lists are flat (a block's statements are
  // its children), as Java's are: null-terminated tables, null for PHP.
  const char* const* flatLists = nullptr;     ///< statement and member lists: windows run over their children
  const char* const* classes = nullptr;       ///< whole classes, interfaces, records and enums
  const char* const* methods = nullptr;       ///< whole methods and constructors
  const char* const* functions = nullptr;     ///< lambdas
  const char* const* branches = nullptr;      ///< ifs: each statement child is a branch
  const char* const* loops = nullptr;         ///< loops: the last child (a do's second) is the body
  const char* const* cases = nullptr;         ///< a switch's groups and rules, whole
  const char* const* catches = nullptr;       ///< catch clauses, whole
  const char* const* declarations = nullptr;  ///< list items that are declarations only (fields)
  // C's control statements are one kind whose first child says what it is
  // (select_or_iter_stmt led by simple_if, WHILE, FOR, do_stmt_start or
  // SWITCH); null for the other grammars.
  const char* const* ledStatements = nullptr;  ///< statements of one kind for every construct
  const char* const* loopHeads = nullptr;      ///< first children that make one a loop: its last child is the body
  const char* const* ifHeads = nullptr;        ///< first children that make one an if: its child after ELSE a branch
  const char* const* listItems = nullptr;      ///< what a flat list's windows take; null: every child that is no token
  const char* const* openLists = nullptr;      ///< flat lists whose whole is no unit (`#if` branches)
  /// A case with no statements of its own (`case 1:` right before `case 2:`)
  /// starts the unit of the case after it.
  bool caseRuns = false;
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
  const char* statement = nullptr;                ///< the kind named by its leading token
  const ContextWord* leadingTokens = nullptr;     ///< ended by a null kind
  const ContextWord* kinds = nullptr;             ///< ended by a null kind
};

/// The kinds the scan reads around a copy beyond the rules' context
/// (scan/copycontext.cpp): statements and their lists, early exits.
struct CopyKinds {
  const char* const* statements = nullptr;  ///< the wrappers down to untickedStatement, it included
  const char* const* lists = nullptr;       ///< statement lists
  const char* const* listItems = nullptr;   ///< what a statement list holds
  const char* const* exits = nullptr;       ///< the leading tokens of early exits
  const char* const* literals = nullptr;    ///< folded to "#" in conditions
  const char* untickedStatement = nullptr;
  const char* block = nullptr;              ///< a brace block's leading token
  const char* ifToken = nullptr;
  const char* variable = nullptr;
  const char* selfVariable = nullptr;       ///< a variable every method has, never counted
  /// Lists are flat (a block's statements are its children, each statement
  /// its own kind), as Java's are; PHP's grow to the left through wrappers.
  bool flat = false;
  // What makes the guards of a copy (scan/copycontext.cpp): the branches
  // and cases it may sit in, and where its guards stop.
  const char* const* scopes = nullptr; ///< functions, methods, closures, classes: a copy's guards lie inside one
  const char* const* elseifs = nullptr; ///< an if's elseif levels, each adding one branch
  const char* const* elses = nullptr; ///< an if's else part
  const char* const* caseLists = nullptr; ///< a switch's case levels, each adding one case
  const char* switchToken = nullptr;
  const char* caseToken = nullptr;
  const char* trueWord = nullptr; ///< what `switch (true)` switches on, compared without regard to case
  /// The names a defensive check calls or tests (null, isset, empty, a type,
  /// a count, a length), lower case; one ending in `*` names a prefix.
  const char* const* defensiveNames = nullptr;
  /// The header that leads an if of C's shape, select_or_iter_stmt
  /// [HEAD [if_prefix [IF ( c )] then] ELSE else]; null for the other grammars.
  const char* ifHead = nullptr;
  /// Conditional directives whose branches guard what they hold (`#if`,
  /// `#ifdef`, `#elif`, `#else`): their conditions are named as such.
  const char* const* directives = nullptr;
  // Where the variable kind also names members, methods and types (Java's
  // `identifier`), what tells a name from a variable; null where the
  // variable kind is the grammar's own (PHP's `$x`).
  const char* memberToken = nullptr;              ///< what follows it is a member's name (`a.b`'s b)
  const char* const* namedBefore = nullptr;       ///< what follows a method's name (its arguments, its parameters)
  const char* const* namedDeclarations = nullptr; ///< whose own variable-kind child is their name (a class's)
};

/// The tokens that tell copies of data or boilerplate from code
/// (scan/codekind.cpp); a language that leaves them null has code only.
struct CodeKindTokens {
  const char* const* control = nullptr;     ///< tokens that branch, loop or catch
  /// The parents in which a control token is none (a nullable type's `?`).
  const char* const* typeParents = nullptr;
  const char* const* separators = nullptr;  ///< what a table's entries are written with, besides the literals
  const char* function = nullptr;           ///< the token a function or method begins with
  /// Functions and methods as tree kinds, for a grammar where no token
  /// begins them (Java's methods and constructors).
  const char* const* functions = nullptr;
  const char* const* opens = nullptr;       ///< what a brace closes (a block's, a string's `{$`)
  const char* close = nullptr;              ///< a closing brace
  const char* end = nullptr;                ///< a statement's end
  const char* assign = nullptr;
  const char* const* declarations = nullptr;  ///< the parents of the ends of declarations (properties, constants)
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
  CodeKindTokens codeKinds;
  /// How the scan forms classes of this language's copies
  /// (scan/cloneclasses.h's FormingRules): a class of chained copies is
  /// split into groups alike to a centre for at most `rounds` rounds, none
  /// begun once the comparisons pass `comparisonsPerRegion` per region of
  /// the class; with `runsInOrder`, copies side by side merge into one
  /// copied run only when both sides grow in step (in the same order).
  struct ClassForming {
    int rounds = 16;
    size_t comparisonsPerRegion = SIZE_MAX;
    bool runsInOrder = false;
  } classForming = {};

  // Suppression; both null for a language without it.
  /// Whether a comment, its whole text as written, is a kindred-ignore
  /// comment in this language's comment syntax; its reason in *reason.
  bool (*isIgnoreComment)(const std::string& comment, std::string* reason) = nullptr;
  /// The kindred-ignore comments of the calling thread's last load or
  /// parse, in token order; handed over once.
  std::vector<IgnoreComment> (*takeIgnoreComments)() = nullptr;
};

/// True when name is one of the null-terminated names (a null table holds none).
bool namedIn(const char* const* names, const std::string& name);
