// What a front end's load sets on a tree built by a parser that gives no
// numbers of its own: every node's token range, token count and lines.
#pragma once

#include "parsetree/synmodel.h"

/// Numbers the tokens (the terminals) from 1 in source order and sets, in
/// one walk, every node's token range attribute, its tokenCount and its
/// line range min/max from its children's; terminals keep the lines their
/// builder gave them, and a nonterminal without children holds no line
/// (min INT_MAX, max -1), as an empty file's root does.
void numberTokensAndLines(Tree* root);
