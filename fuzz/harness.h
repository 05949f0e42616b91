// What the harnesses share: a fuzzed input as a parsed PHP file.
#pragma once

#include <string>

#include "languages/php.h"
#include "parsetree/synmodel.h"
#include "vectors/nodetables.h"

/// text parsed as kindred-vec parses a file named fuzz.php, with its line
/// ranges and node tables; null when it does not parse. The caller owns it.
inline ParseTree* parsedTree(const std::string& text) {
  std::string error;
  const Language& php = phpLanguage();
  Tree* root = php.parseText(text, "fuzz.php", &error);
  if (root == nullptr) return nullptr;
  root->lineRange();
  auto* tree = new ParseTree(root, php.kinds());
  tree->filename = "fuzz.php";
  setVectorKinds(tree, php.vectors);
  return tree;
}
