// Slips inside the copies of a class: the differences copy-paste errors
// take, where the copies align token by token. A comparison or logical
// operator turned round, a `!` added or dropped, an integer one off, or a
// variable renamed throughout a copy but in one place. Other strings,
// constants or functions are deliberate differences, never slips.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "languages/language.h"
#include "parsetree/synmodel.h"

/// One slip: the copy it is in, a copy it departs from, and what differs.
struct Slip {
  size_t copy = 0;  ///< the copy that slipped (index into the copies given)
  size_t like = 0;  ///< a copy that has it otherwise
  long line = 0;    ///< of the slipped token
  /// What differs, after the copy's place: "has `$v != self :: VERSION`
  /// where copy 1 has `==`" (copies numbered from 1).
  std::string difference;
};

/// The slip among the tokens of a class's copies (each copy's tokens in
/// order), when there is one: of three or more copies, the one copy that
/// differs from every other by exactly one slip while the others agree;
/// of two, their one slip (the second copy named as the one that slipped).
/// Copies that differ by more than one slip differ on purpose.
std::optional<Slip> slipAmong(const Language& language, const std::vector<std::vector<Tree*>>& copies);

/// A copy's place in its file: the file's tokens and the copy's first and
/// last token (indices into them).
struct CopySpan {
  const std::vector<Tree*>* tokens = nullptr;
  size_t first = 0, last = 0;
};

/// The copies widened over the tokens just after them that every copy
/// writes alike (the same token, a variable for a variable, or an operator
/// turned round), at most `most`: a region that stops short of a slipped
/// condition (the copies differ there, so their pairs end before it) is
/// compared with it.
std::vector<CopySpan> widenedOverLikeTokensAfter(const Language& language, std::vector<CopySpan> copies, size_t most);

/// A check that one copy's own leading header lacks or adds: where every
/// copy begins with the same code up to an `if`, `elseif` or `while` (the
/// copy holds its own wrapper, so no guard lies outside it), the one copy
/// whose condition, split at its top-level `&&`, lacks one part the others
/// all test, or adds one they all lack, the other parts the same once
/// names of data are folded. Of two copies, the one that lacks the part.
struct HeaderCheck {
  size_t copy = 0;  ///< the copy that differs (index into the copies given)
  long line = 0;    ///< of its header
  bool lacks = true;  ///< it lacks the part (else it adds it)
  std::string shape;  ///< the part, folded (copycontext.h's Conjunct)
  /// After the copy's place: "lacks `isset ( $x )`, which the other 2
  /// copies test in `if (isset ( $x ) && $x > 0)`" (copies numbered from 1).
  std::string difference;
};

/// The check one copy's leading header lacks or adds, if the copies' headers
/// differ in that way and no other.
std::optional<HeaderCheck> headerCheckAmong(const Language& language, const std::vector<std::vector<Tree*>>& copies);
