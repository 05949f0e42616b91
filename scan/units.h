// The first stage of a scan: one source file to the fragments worth comparing
// (whole units of code) and the token kinds that verify a match.
//
// A fragment is a function, a method, a class, a branch, a loop body, a case,
// a catch clause, or a window of consecutive whole statements of one list
// (never a function, method or class taken into a window, so a window never
// crosses their boundaries). Fragments made only of declarations (`use`,
// `namespace`, `declare`, properties, constants) are left out: they are alike
// in every file and say nothing about copied code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grouping/vecstore.h"
#include "languages/language.h"
#include "languages/php.h"
#include "parsetree/synmodel.h"

/// What kind of unit a fragment is; names in unitKindName.
/// STATEMENTS and MEMBERS are windows: runs of statements, runs of a class
/// body's members.
enum class UnitKind : uint8_t { FUNCTION, METHOD, CLASS, BRANCH, LOOP_BODY, CASE, CATCH, STATEMENTS, MEMBERS };

const char* unitKindName(UnitKind kind);

struct UnitOptions {
  int minTokens = 50;  ///< a fragment holds at least this many tokens
  int minLines = 5;    ///< and spans at least this many lines
  int windowStatements = 3;  ///< a window holds at least this many statements
  /// Branches, loop bodies, cases and catch clauses below the minimum, down
  /// to this many tokens, are kept for the bug filter only: it compares the
  /// like inner units of a class's copies, which are often short.
  int innerMinTokens = 20;
};

/// One fragment. Tokens are numbered from 1 in source order, as the bug
/// filter numbers them, so firstToken and lastToken go into clone lines as
/// they are.
struct UnitFragment {
  UnitKind unit = UnitKind::STATEMENTS;
  int nodeKind = 0;  ///< grammar kind of the unit's node (of the first statement for a window)
  uint32_t firstToken = 0;
  uint32_t lastToken = 0;
  uint32_t firstLine = 0;
  uint32_t lastLine = 0;
  uint32_t nodeCount = 0;  ///< nodes counted into the vector
  uint32_t variables = 0;  ///< distinct variable names
  bool innerOnly = false;  ///< below the minimum size: for the bug filter, never a copy of a class
  uint32_t firstCount = 0;  ///< its non-zero counts: SourceUnits::counts[firstCount, countEnd)
  uint32_t countEnd = 0;
};

/// A function, method or class a kindred-ignore comment stands before:
/// every copy that lies inside it is accepted (scan/acceptance.h).
struct IgnoredUnit {
  uint32_t firstToken = 0;
  uint32_t lastToken = 0;
  std::string reason;  ///< as the comment gives it; may be empty
};

/// What the first stage gives for one file.
struct SourceUnits {
  std::string file;
  bool parsed = false;
  std::string error;       ///< why the file was not scanned
  uint32_t lineCount = 0;  ///< lines of the source text
  /// The kind of every token, identifiers, variables and literals each
  /// folded into one kind: token i + 1 is tokens[i].
  std::vector<uint16_t> tokens;
  std::vector<uint32_t> tokenLines;  ///< the line of each token
  /// For names and literals, a 16-bit hash of the text (never 0); 0 for
  /// other tokens: what folding the kinds forgets, to tell code of one
  /// shape that calls other functions on other data.
  std::vector<uint16_t> spellings;
  std::vector<UnitFragment> fragments;
  std::vector<SparseCount> counts;  ///< every fragment's counts, kinds ascending
  std::vector<IgnoredUnit> ignored;  ///< in token order

  SparseVector countsOf(const UnitFragment& fragment) const {
    return SparseVector(counts.data() + fragment.firstCount, fragment.countEnd - fragment.firstCount);
  }
};

/// The node kinds the extraction looks for, found once in the registry
/// (after id_init()); shared read-only by every thread.
class UnitGrammar {
 public:
  /// The roles of language's kinds, after its kinds are registered. The
  /// counts of fragments' kinds are numbered from countBase, so that the
  /// vectors of languages in one scan lie in dimensions of their own.
  explicit UnitGrammar(const Language& language = phpLanguage(), uint32_t countBase = 0);
  const Language& language() const { return language_; }
  int kindCount() const { return static_cast<int>(counted_.size()); }
  bool counted(int kind) const { return kind >= 0 && kind < kindCount() && counted_[kind]; }
  uint16_t tokenClass(int kind) const { return tokenClass_[kind]; }
  /// Whether a name or literal's text is one of the language's constant words.
  bool isConstantWord(const std::string& text) const;
  /// The kind of markup text, each text of which folds into a class of its own; -1 if none.
  int markup;
  /// Where the numbers of the counts' kinds start.
  const uint32_t countBase;

  // Grammar kinds by role; -1 where the grammar lacks one.
  int topList, innerList, classList, caseList;
  int topStatement, innerStatement, statement, untickedStatement;
  int functionDeclaration, classDeclaration, functionStatement, classStatementWrap;
  int classStatement, closure, elseifList, newElseifList, elseSingle, newElseSingle;
  int whileBody, forBody, foreachBody, additionalCatch, finallyClause;
  int tIf, tDo, tTry, tCatch, tFunction, tUse, tNamespace, tConst, tDeclare, tCase, tDefault;
  int tVariable, tInlineHtml, tHaltCompiler, constantDeclaration, classVariableDeclaration, classConstantDeclaration;
  int tStatic, attributes;

  /// The role of a kind in a grammar of flat lists (UnitKinds' tables).
  enum class FlatRole : uint8_t {
    NONE, LIST, OPEN_LIST, CLASS, METHOD, FUNCTION, BRANCHES, LOOP, CASE, CATCH, DECLARATION, LED
  };
  FlatRole flatRole(int kind) const { return kind >= 0 && kind < kindCount() ? flatRoles_[kind] : FlatRole::NONE; }
  /// What the first child of a led statement makes it (UnitKinds' ledStatements).
  enum class Lead : uint8_t { NONE, LOOP, IF };
  Lead lead(int kind) const { return kind >= 0 && kind < kindCount() ? leads_[kind] : Lead::NONE; }
  /// Whether a kind is an item of a flat list's windows (every kind when the language names none).
  bool listItem(int kind) const { return listItems_.empty() || (kind >= 0 && kind < kindCount() && listItems_[kind]); }
  bool namesListItems() const { return !listItems_.empty(); }
  /// The kind of `(` after which a variable is a called name; -1 if none.
  int callParenthesis;

 private:
  const Language& language_;
  size_t longestConstantWord_ = 0;
  std::vector<bool> counted_;
  std::vector<uint16_t> tokenClass_;
  std::vector<FlatRole> flatRoles_;
  std::vector<Lead> leads_;
  std::vector<bool> listItems_;
};

/// The fragments and tokens of one parsed tree (a parsed file's root), the
/// functions, methods and classes that the kindred-ignore comments given
/// stand before in `ignored`.
SourceUnits extractUnits(const UnitGrammar& grammar, Tree* root, const UnitOptions& options,
                         const std::vector<IgnoreComment>& ignoreComments = {});

/// Reads and parses one file and extracts its units; the tree is freed
/// before it returns. A file that cannot be read or parsed comes back with
/// parsed false and the reason in error.
SourceUnits unitsOfFile(const UnitGrammar& grammar, const std::string& path, const UnitOptions& options);
