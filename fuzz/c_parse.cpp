// Any bytes as a C file: the readings, tree-sitter and the translation. The
// tree must hold together: every child's parent link, every node's tokens
// inside its parent's, tokens numbered from 1 without a gap.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cparse/cfile.h"

namespace {

std::pair<long, long> rangeOf(Tree* node) {
  return *static_cast<std::pair<long, long>*>(node->attributes.at(NODE_TOKEN_RANGE));
}

void check(bool holds, const char* what) {
  if (holds) return;
  fprintf(stderr, "the C tree breaks: %s\n", what);
  abort();
}

void checkTree(Tree* root) {
  long nextToken = 1;
  std::vector<Tree*> pending{root};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    std::pair<long, long> range = rangeOf(node);
    if (node->isTerminal()) {
      check(range.first == nextToken && range.second == nextToken, "a token out of order");
      nextToken++;
    }
    for (auto at = node->children.rbegin(); at != node->children.rend(); ++at) {
      check((*at)->parent == node, "a child whose parent is another");
      check(rangeOf(*at).first >= range.first && rangeOf(*at).second <= range.second, "a child's tokens outside");
      pending.push_back(*at);
    }
  }
  check(root->tokenCount == nextToken - 1, "a token count that is not the tokens'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::vector<std::string> leftOut;
  Tree* root = parseCText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.c", &error, &leftOut);
  if (root == nullptr) return 0;
  checkTree(root);
  delete root;
  return 0;
}
