// What the scan reads around a copy besides the bug filter's context: the
// early exits that guard it, its conditions with names of data folded, and
// the extent of code it must be judged on.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "languages/language.h"
#include "parsetree/synmodel.h"

/// A condition that guards a copy through an early exit in its own block:
/// `if ($x === null) return;` before the copy guards it by `$x !== null`.
struct ExitGuard {
  std::string exitCondition;  ///< the exit's condition as written, tokens blank-separated
  std::string guardShape;     ///< the guard the exit makes, folded (foldedShape, negated)
  long line = 0;              ///< of the exit statement
};

/// The source text of a subtree (null: none): its tokens, blank-separated.
std::string tokenText(Tree* node);

/// A condition's tokens, blank-separated, with variables folded to "$" and
/// literals to "#": copies renamed throughout have one shape.
std::string foldedShape(const Language& language, Tree* condition);

/// One part of a condition joined by `&&`: folded and canonical, as the
/// code writes it, and with its variables folded alone (its literals kept).
struct Conjunct {
  std::string shape, text, named;
};

/// The parts of a condition's tokens (its parentheses aside) joined by
/// `&&` or `and` at their top level: `isset($a) && $a > 0` has two. With
/// disjuncts, those joined by `||` or `or`.
std::vector<Conjunct> conjunctsOf(const Language& language, const std::vector<Tree*>& condition, bool disjuncts = false);

/// A folded condition in one form for comparisons: outer parentheses and a
/// negation of a plain operand written as "! x".
std::string canonicalShape(const std::string& shape);

/// The negation of a folded condition, in its canonical form: "! x" loses
/// its "!", a plain operand gains one, a single comparison turns its
/// operator round, anything else is wrapped in "! ( ... )".
std::string negatedShape(const std::string& shape);

/// The early exits that guard the copy of tokens [first, last] (numbered
/// from 1, tokens[i] the token numbered i + 1), in source order: those
/// before it in its own statement list and in every enclosing one up to its
/// function, each when its condition tests a variable the copy uses (the
/// exit right before the copy whatever it tests). An exit (`return`,
/// `continue`, `break`, `throw`) is alone or ends a brace block. The copy's
/// own statements are never its guards.
std::vector<ExitGuard> exitGuardsOf(const Language& language, const std::vector<Tree*>& tokens,
                                    std::pair<long, long> range, Tree* covering);

/// A condition that must hold for a copy to run, as the scan compares it.
struct CopyGuard {
  std::string shape;   ///< folded and canonical: guards that mean the same have one shape
  std::string phrase;  ///< how a sentence names it, as the code writes it: "`if ($x)`"
  long line = 0;       ///< of the construct or the exit that makes it
};

/// Whether a folded guard is a defensive check: it tests or calls one of the
/// language's defensive names (`isset`, `empty`, `is_array`, `null`...).
bool isDefensiveCheck(const Language& language, const std::string& shape);

/// Every condition that must hold for the copy of tokens range to run, up
/// to its function (or its file): each enclosing if's condition; an elseif's
/// own with the if's and the earlier elseifs' negated; an else's negation of
/// them all; a case of `switch (true)` its value, as an if on it (a case of
/// another switch the pair of subject and value); and the guards its early
/// exits make (exitGuardsOf). A condition joined by `&&` makes one guard per
/// part, so `if ($a) { if ($b) ... }` and `if ($a && $b)` guard alike.
/// exits, when given, receives the early exits (exitGuardsOf).
std::vector<CopyGuard> copyGuardsOf(const Language& language, const std::vector<Tree*>& tokens,
                                    std::pair<long, long> range, Tree* covering,
                                    std::vector<ExitGuard>* exits = nullptr);

/// Where the code of a shorter copy lies in a longer one: the span of the
/// longer copy's tokens (numbered from 1) from the first to the last token
/// that a longest common subsequence of their kinds matches, each end taken
/// where eight tokens in a row match, so that code around the shared part
/// that looks alike (an `if (` before an `if (`) does not widen it. Names, variables and literals match
/// by kind, so renamed copies align. The longer range itself when nothing
/// aligns or the copies are too long to align.
std::pair<long, long> alignedSpan(const std::vector<Tree*>& shortTokens, std::pair<long, long> shortRange,
                                  const std::vector<Tree*>& longTokens, std::pair<long, long> longRange);

/// The number of distinct variables among tokens [first, last].
int variablesIn(const Language& language, const std::vector<Tree*>& tokens, std::pair<long, long> range);

/// Whether the copy of tokens range is a uniform list: three or more
/// statements of which three in four or more begin alike (the kinds of
/// their first three tokens, and the first name among their first five), as
/// runs of `$x = clean($_REQUEST['...']);`, of `$list->add(...);` or of
/// `curl_setopt($ch, ...);` do. Such copies are alike because the data is,
/// not because code was copied.
bool isUniformList(const Language& language, const std::vector<Tree*>& tokens, std::pair<long, long> range);

/// How much of their names and strings two copies share: the distinct
/// spellings both use over those either uses (variables, which a copy may
/// rename, `true`, `false`, `null` and numbers aside); 1 when neither uses
/// any. Copies of one shape that call other functions on other data share
/// little.
double sharedSpellings(const Language& language, const std::vector<Tree*>& aTokens, std::pair<long, long> a,
                       const std::vector<Tree*>& bTokens, std::pair<long, long> b);

/// The range a copy is judged on: a copy that begins where a statement
/// begins but ends inside it is widened to the whole statement, so that the
/// statement is not taken for its context; any other range is its own.
std::pair<long, long> judgedRange(const Language& language, std::pair<long, long> range, Tree* covering);
