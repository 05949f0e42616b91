// Parsing one PHP source text in a single call, on any thread (after
// id_init()), with the parser's message handed back instead of printed.
#pragma once

#include <string>

#include "parsetree/synmodel.h"

/// Parses text, naming it `name` in messages. Returns the root (the caller
/// owns it), or null with the first message of the parse in *error.
Tree* parsePhpText(const std::string& text, const std::string& name, std::string* error);

/// Reads the file at path and parses it as parsePhpText does, naming it by
/// its path. Returns the root, or null with why in *error ("cannot open:
/// ...", "cannot read: ..." or the parser's message); text, when not null,
/// receives the source as read.
Tree* parsePhpFile(const std::string& path, std::string* error, std::string* text = nullptr);
