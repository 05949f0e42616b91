// Parsing one PHP source text in a single call, on any thread (after
// id_init()), with the parser's message handed back instead of printed.
#pragma once

#include <string>
#include <vector>

#include "parsetree/synmodel.h"

/// Parses text, naming it `name` in messages. Returns the root (the caller
/// owns it) with every node's line range and token count set, as lineRange()
/// and TokenCounter would set them, or null with the first message of the
/// parse in *error.
Tree* parsePhpText(const std::string& text, const std::string& name, std::string* error);

/// Reads the file at path and parses it as parsePhpText does, naming it by
/// its path. Returns the root, or null with why in *error ("cannot open:
/// ...", "cannot read: ..." or the parser's message); text, when not null,
/// receives the source as read.
Tree* parsePhpFile(const std::string& path, std::string* error, std::string* text = nullptr);

/// The whole load of one file, the one every program does: parses it as
/// parsePhpFile does (line ranges and token counts set), numbers the tokens from 1 (so
/// that token ids of a file agree across programs) and wraps the root in a
/// ParseTree named by the path. Null on failure, with *error as
/// parsePhpFile gives it and *unreadable (when not null) telling a file
/// that could not be read from one that does not parse.
ParseTree* loadPhpFile(const std::string& path, std::string* error, bool* unreadable = nullptr);

/// Whether a comment, its whole text as written ("// ...", "# ...",
/// "/* ... */", "/** ... */"), asks the scan to accept the declaration it
/// stands before: past the delimiter and blanks it begins with the word
/// kindred-ignore. What follows the word (after a colon, if one is there)
/// is the reason, in *reason.
bool isPhpIgnoreComment(const std::string& comment, std::string* reason);

/// A kindred-ignore comment the scanner read: the number (from 1, in source
/// order) of the token it stands before, and its reason.
struct PhpIgnoreMark {
  long token;
  std::string reason;
};

/// The kindred-ignore comments of this thread's last parse, in order;
/// handed over once (a second call gives none).
std::vector<PhpIgnoreMark> takePhpIgnoreMarks();
