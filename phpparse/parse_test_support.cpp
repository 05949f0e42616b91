/*
 * Feeds PHP held in a string to the scanner and parser, and turns the resulting trees into short
 * strings that tests can compare. Input goes in through phpin and the tree comes out through
 * phproot, so both are set back to null after use. The tree walks keep their own stack instead of
 * recursing, so a very deep tree does not exhaust the call stack.
 */
#include "phpparse/parse_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "phpparse/frontend.h"
#include "phpparse/scanner_state.h"
#include "testing/registry.h"

using namespace phpscan;

namespace {

// The stream reads the string's own buffer, so code must outlive it; the caller closes it.
FILE* openString(const std::string& code) {
  // fmemopen of an empty buffer fails; an empty file reads as nothing.
  return code.empty() ? tmpfile() : fmemopen(const_cast<char*>(code.data()), code.size(), "r");
}

}  // namespace

ParsedPhp parsePhp(const std::string& code, const char* name) {
  id_init();
  ParsedPhp parsed;
  phpin = openString(code);
  setParseFileName(name);
  // Capturing starts before the restart, so that what either call prints ends up in errors.
  testing::internal::CaptureStderr();
  phprestart(phpin);
  phpparse();
  parsed.errors = testing::internal::GetCapturedStderr();
  fclose(phpin);
  phpin = nullptr;
  // The tree now belongs to parsed, whose destructor deletes it; clearing phproot leaves no second
  // pointer to it.
  parsed.root = phproot;
  phproot = nullptr;
  return parsed;
}

std::string kindName(Tree* node) { return getTypeName(testKinds().id2name, node->type); }

std::string childKinds(Tree* node) {
  std::string kinds;
  for (Tree* child : node->children) kinds += (kinds.empty() ? "" : " ") + kindName(child);
  return kinds;
}

Tree* findFirst(Tree* tree, const std::string& kind) {
  std::vector<Tree*> pending{tree};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    if (kindName(node) == kind) return node;
    // Pushed in reverse so that the first child is popped next, which makes the walk pre-order.
    for (size_t i = node->children.size(); i > 0; i--) pending.push_back(node->children[i - 1]);
  }
  return nullptr;
}

std::string shapeOf(Tree* tree) {
  struct Pending {
    Tree* node;
    size_t next;
  };
  std::string shape = "[" + kindName(tree);
  std::vector<Pending> stack{{tree, 0}};
  while (!stack.empty()) {
    Pending& top = stack.back();
    // A node is closed once its children are used up, a leaf at once: a root a with leaves b and c
    // gives "[a [b] [c]]".
    if (top.next == top.node->children.size()) {
      shape += "]";
      stack.pop_back();
      continue;
    }
    Tree* child = top.node->children[top.next++];
    shape += " [" + kindName(child);
    // The push may move the stack's storage, so top must not be used after it.
    stack.push_back({child, 0});
  }
  return shape;
}

std::string tokensOf(Tree* tree) {
  std::string tokens;
  std::vector<Tree*> pending{tree};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    if (node->isTerminal())
      tokens += (tokens.empty() ? "" : " ") + *node->toTerminal()->value + "@" + std::to_string(node->min);
    for (size_t i = node->children.size(); i > 0; i--) pending.push_back(node->children[i - 1]);
  }
  return tokens;
}

std::string tokenKinds(const std::string& code) {
  id_init();
  phpin = openString(code);
  phprestart(phpin);
  std::string kinds;
  Tree* token = nullptr;
  for (int code; (code = phplex(&token)) > 0;) {
    kinds += (kinds.empty() ? "" : " ") + std::string(tokenName(code));
    // No parser takes these tokens into a tree, so they are freed here.
    delete token;
  }
  fclose(phpin);
  phpin = nullptr;
  return kinds;
}
