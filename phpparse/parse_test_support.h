// Helpers for the front end's tests: parse a string, name node kinds, render
// a tree or a token stream compactly.
#pragma once

#include <string>

#include "parsetree/synmodel.h"

/// The outcome of parsing one piece of PHP: the tree (owned) and what the
/// parser wrote on standard error.
struct ParsedPhp {
  Tree* root = nullptr;
  std::string errors;
  ParsedPhp() = default;
  ParsedPhp(ParsedPhp&& other) : root(other.root), errors(other.errors) { other.root = nullptr; }
  ~ParsedPhp() { delete root; }
};

/// Parses code as the file name, through phpin, phprestart and phpparse.
ParsedPhp parsePhp(const std::string& code, const char* name = "test.php");

std::string kindName(Tree* node);
/// The kinds of a node's children, separated by blanks: "T_IF '(' expr ')' ...".
std::string childKinds(Tree* node);
/// The first node of the kind in pre-order, or null.
Tree* findFirst(Tree* tree, const std::string& kind);
/// The subtree as nested kind names: "[start [top_statement_list]]".
std::string shapeOf(Tree* tree);
/// The terminals of the subtree as "text@line", separated by blanks.
std::string tokensOf(Tree* tree);
/// The token kinds the scanner gives for code, separated by blanks.
std::string tokenKinds(const std::string& code);
