// Other readings of a C text, for the parts that do not parse as written:
// each keeps every line and byte offset where it was (it only blanks or
// overwrites in place), so a tree of it lies over the source itself.
// Internal to cparse/.
#pragma once

#include <string>

namespace cparse {

/// The text with every conditional directive blanked, and of each
/// conditional all but its first branch (the #else of an "#if 0" or of a
/// test for __cplusplus), so that branches which each open or close a
/// brace read as one. A comment a directive opens is blanked with it.
std::string firstBranches(const std::string& source);

/// The text with the macros a compiler would have expanded read as code:
///  - a prototype wrapper `OF((int a, char *b))` as its parentheses, and
///    GNU attributes blanked;
///  - a word in capitals before a name or type (`ZEXTERN int ZEXPORT f`,
///    `LUAI_FUNC`) blanked;
///  - a call or a word in capitals alone on a line at the margin (a macro
///    that expands to definitions) blanked;
///  - a call that heads a statement inside a function (`list_for_each(p,
///    head) {`) read as a loop: its name overwritten with `while` (with
///    `if` when shorter than five letters), so its tokens keep their text;
///  - a call whose argument holds statements (`MUTEX_LOGIC( mutex *m; )`)
///    read as the statements; a call in capitals beside a string literal
///    or after a declarator (`size_t n SILENCE_INIT(0);`) blanked; a call
///    standing for an enumerator read as its first argument; types and
///    operators among a call's arguments blanked inside functions;
///  - #define and #undef inside braces blanked.
std::string macrosAsCode(const std::string& source);

}  // namespace cparse
