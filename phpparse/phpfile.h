// Parsing one PHP source text in a single call, on any thread (after
// id_init()), with the parser's message handed back instead of printed.
#pragma once

#include <string>

#include "parsetree/synmodel.h"

/// Parses text, naming it `name` in messages. Returns the root (the caller
/// owns it), or null with the first message of the parse in *error.
Tree* parsePhpText(const std::string& text, const std::string& name, std::string* error);
