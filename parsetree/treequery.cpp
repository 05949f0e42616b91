// Lookups from source positions (lines, tokens) back onto a parsed tree.
#include <cassert>
#include <cstdio>
#include <utility>

#include "parsetree/synmodel.h"

namespace {

bool overlaps(Tree* node, int startLine, int endLine) {
  return node->min <= endLine && node->max >= startLine;
}

// The only child overlapping the range, or null when none or several do.
Tree* soleOverlappingChild(Tree* node, int startLine, int endLine, bool& several) {
  Tree* found = nullptr;
  several = false;
  for (Tree* child : node->children) {
    if (child == nullptr || !overlaps(child, startLine, endLine)) continue;
    if (found != nullptr) {
      several = true;
      return nullptr;
    }
    found = child;
  }
  return found;
}

std::pair<long, long>& tokenRangeOf(Tree* node) {
  auto attr_itr = node->attributes.find(NODE_TOKEN_RANGE);
  assert(attr_itr!=node->attributes.end());
  return *static_cast<std::pair<long, long>*>(attr_itr->second);
}

}  // namespace

Tree* ParseTree::line2Tree(int line) { return line2Tree(line, line); }

// Descends while exactly one child overlaps the range; stops where two or more,
// or none, do.
Tree* ParseTree::line2Tree(int startLine, int endLine) {
  if (startLine > endLine || startLine < 0) return nullptr;
  if (startLine == 0) return root;
  Tree* node = root;
  while (node != nullptr && overlaps(node, startLine, endLine)) {
    bool several = false;
    Tree* next = soleOverlappingChild(node, startLine, endLine, several);
    if (next == nullptr) return node;
    node = next;
  }
  return nullptr;
}

// Pre-order over the nodes whose range holds the token; a node outside it is
// not entered. Iterative: left-recursive lists make trees very deep.
bool ParseTree::root2TokenAux(long token, Tree* node, std::list<Tree*>& path) {
  std::vector<Tree*> pending{node};
  while (!pending.empty()) {
    Tree* next = pending.back();
    pending.pop_back();
    if (next == nullptr) continue;
    const std::pair<long, long>& range = tokenRangeOf(next);
    if (token < range.first || token > range.second) continue;
    path.push_back(next);
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child)
      pending.push_back(*child);
  }
  return false;
}

std::list<Tree*>* ParseTree::root2Token(long token) {
  auto* path = new std::list<Tree*>();
  root2TokenAux(token, root, *path);
  if (path->empty()) {
    delete path;
    return nullptr;
  }
  return path;
}

namespace {

bool holdsToken(Tree* node, long token) {
  const std::pair<long, long>& range = tokenRangeOf(node);
  return token >= range.first && token <= range.second;
}

Tree* firstChildHolding(Tree* node, long token) {
  for (Tree* child : node->children)
    if (child != nullptr && holdsToken(child, token)) return child;
  return nullptr;
}

}  // namespace

// The deepest node on both root-to-token chains. Sibling ranges never share a
// token (the numbering is consecutive and a node without tokens holds none),
// so each chain goes down through the one child that holds its token, and the
// chains part where those children differ. Walking down that way gives the
// node that comparing the two root2Token lists would, without building them:
// the bug filter maps every clone several times.
Tree* ParseTree::tokenRange2Tree(long firstToken, long lastToken) {
  if (root == nullptr) return nullptr;
  if (!holdsToken(root, firstToken) || !holdsToken(root, lastToken)) return root;
  Tree* common = root;
  for (;;) {
    Tree* towardsFirst = firstChildHolding(common, firstToken);
    if (towardsFirst == nullptr || towardsFirst != firstChildHolding(common, lastToken)) return common;
    common = towardsFirst;
  }
}

Tree* ParseTree::getContextualNode(long firstToken, long lastToken, const KindSet& contextual) {
  return getContextualNode(tokenRange2Tree(firstToken, lastToken), contextual);
}

Tree* ParseTree::getContextualNode(Tree* node, const KindSet& contextual) {
  if (node == nullptr) return root;
  for (Tree* ancestor = node->parent; ancestor != nullptr; ancestor = ancestor->parent)
    if (contextual.contains(ancestor)) return ancestor;
  return root;
}

long ParseTree::tree2sn(Tree* node) {
  if (node == nullptr || root == nullptr) return -1;
  long counter = 1;
  return root->tree2sn(node, counter);
}

// Pre-order, numbering from counter; counter ends after the target, or after
// the whole subtree when the target is not in it.
long Tree::tree2sn(Tree* target, long& counter) {
  std::vector<Tree*> pending{this};
  while (!pending.empty()) {
    Tree* next = pending.back();
    pending.pop_back();
    if (next == nullptr) continue;
    long number = counter++;
    if (next == target) return number;
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child)
      pending.push_back(*child);
  }
  return -1;
}

namespace {

void writeRegistry(const std::map<std::string, int>& nameToId) {
  for (const auto& [name, id] : nameToId) fprintf(stderr, "%s\t%d\n", name.c_str(), id);
}

}  // namespace

int ParseTree::setNodeIDs(std::vector<int>& ids, const std::set<std::string>& names) {
  int added = 0;
  for (const std::string& name : names) {
    auto found = nameToId->find(name);
    if (found != nameToId->end()) {
      ids.push_back(found->second);
      added++;
      continue;
    }
    fprintf(stderr, "ERROR: ParseTree::setNodeIDs: unknown node type name: %s\n", name.c_str());
    writeRegistry(*nameToId);
    assert(nameToId->size()>0);
    assert(nameToId->size()==idToName->size());
  }
  return added;
}

KindSet::KindSet(const NodeKinds& kinds, const char* const* names) : flags_(kinds.id2name.size(), false) {
  for (const char* const* name = names; *name != nullptr; name++) {
    int kind = kinds.id(*name);
    if (kind >= 0 && kind < static_cast<int>(flags_.size())) {
      flags_[kind] = true;
      continue;
    }
    fprintf(stderr, "ERROR: KindSet: unknown node type name: %s\n", *name);
    unknown_ = true;
  }
}

bool KindSet::contains(Tree* node) const {
  return node->type >= 0 && node->type < static_cast<int>(flags_.size()) && flags_[node->type];
}

// Same shape and kinds, pair by pair in pre-order; texts, lines and
// attributes play no part.
bool compareTree(Tree* a, Tree* b) {
  std::vector<std::pair<Tree*, Tree*>> pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x == nullptr && y == nullptr) continue;
    if (x == nullptr || y == nullptr) return false;
    if (x->type != y->type || x->children.size() != y->children.size()) return false;
    for (size_t i = x->children.size(); i-- > 0;) pending.push_back({x->children[i], y->children[i]});
  }
  return true;
}
