// Any bytes as a Java file: tree-sitter's parser and the translation, whose
// tree must hold together (every child knows its parent, and every node's
// token range spans exactly its tokens), then the scan's first stage on it,
// whose fragments lie within the file's tokens.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "fuzz/units_check.h"
#include "javaparse/javafile.h"
#include "languages/java.h"
#include "parsetree/traversal.h"

namespace {

void checkTree(Tree* root) {
  walkSubtree(
      root,
      [](Tree* node) {
        for (Tree* child : node->children)
          if (child->parent != node) abort();
        return node;
      },
      [](Tree* node) {
        auto* range = static_cast<std::pair<long, long>*>(node->attributes[NODE_TOKEN_RANGE]);
        if (range == nullptr || range->second - range->first + 1 != node->tokenCount) abort();
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  Tree* root = javaGrammar().parseText(text, "fuzz.java", &error);
  if (root == nullptr) {
    if (error.empty() || error.find('\n') != std::string::npos) abort();
    return 0;
  }
  checkTree(root);
  static const UnitGrammar grammar(javaLanguage());
  checkUnits(grammar, root);
  delete root;
  return 0;
}
