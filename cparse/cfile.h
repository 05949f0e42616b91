// Parsing C source (C99 and C11 with GNU extensions) as written, before any
// preprocessor runs, into kindred's parse trees. tree-sitter's C grammar
// parses; the translation renames and reshapes its nodes into the
// vocabulary the C rules of the bug filter read (README.md lists the shapes).
#pragma once

#include <string>
#include <vector>

#include "parsetree/synmodel.h"

/// The registry of C trees' kinds, filled on the first call.
NodeKinds& cKinds();

/// Parses text, naming it `name` in messages. Returns the root (the caller
/// owns it) with every node's line range, token count and NODE_TOKEN_RANGE
/// set, tokens numbered from 1 in source order. A top-level part that does
/// not parse (a function, a declaration, stray text) is left out of the tree
/// with one line on standard error, "kindred: name:line: ...", and the rest
/// is read. Null with one line in *error only for input nested too deep.
Tree* parseCText(const std::string& text, const std::string& name, std::string* error);
/// parseCText with the lines of the parts left out put in *leftOut, one
/// each, instead of on standard error.
Tree* parseCText(const std::string& text, const std::string& name, std::string* error,
                 std::vector<std::string>* leftOut);

/// Reads the file at path and parses it as parseCText does. Null with why
/// in *error ("cannot open: ...", "cannot read: ..." or the parser's line);
/// text, when not null, receives the source as read.
Tree* parseCFile(const std::string& path, std::string* error, std::string* text = nullptr);

/// The whole load of one file: parseCFile's root wrapped in a ParseTree
/// named by the path; *unreadable (when not null) tells a file that could
/// not be read from one that does not parse.
ParseTree* loadCFile(const std::string& path, std::string* error, bool* unreadable = nullptr);
