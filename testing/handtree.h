// Trees built by hand in tests, with kinds named as the grammar names them.
#pragma once

#include <string>
#include <vector>

#include "phpparse/frontend.h"
#include "parsetree/synmodel.h"
#include "testing/registry.h"

/// The id of a registered kind name; fails the lookup loudly for a typo.
inline int kindId(const std::string& name) { return testKinds().name2id.at(name); }

/// A NonTerminal of kind name adopting children (null children allowed).
inline Tree* node(const std::string& name, std::vector<Tree*> children) {
  Tree* parent = new NonTerminal(kindId(name));
  for (Tree* child : children) {
    parent->addChild(child);
    if (child != nullptr) child->parent = parent;
  }
  return parent;
}

/// A Terminal of kind name with its text on line.
inline Tree* tok(const std::string& name, const char* text, int line) {
  return new Terminal(kindId(name), new std::string(text), line);
}

/// What the driver does first: lines, token counts and token ranges.
inline void prepareTree(Tree* root) {
  root->lineRange();
  TokenCounter counting;
  counting.traverse(root, nullptr, PREORDER);
  TokenRangeCounter numbering;
  numbering.traverse(root, nullptr, PREORDER);
}
