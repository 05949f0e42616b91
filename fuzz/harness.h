// What the harnesses share: a fuzzed input as a parsed PHP file.
#pragma once

#include <string>

#include "parsetree/synmodel.h"
#include "phpparse/phpfile.h"
#include "vectors/nodetables.h"

/// text parsed as kindred-vec parses a file named fuzz.php, with its line
/// ranges and node tables; null when it does not parse. The caller owns it.
inline ParseTree* parsedTree(const std::string& text) {
  std::string error;
  Tree* root = parsePhpText(text, "fuzz.php", &error);
  if (root == nullptr) return nullptr;
  root->lineRange();
  auto* tree = new ParseTree(root, typeCount(id2name), &id2name, &name2id);
  tree->filename = "fuzz.php";
  initNodes(tree->relevantNodeIds, relNodes);
  initNodes(tree->atomicNodeIds, atomicNodes);
  initNodes(tree->valParentNodeIds, valParents);
  return tree;
}
