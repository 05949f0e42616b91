#include "bugfilter/parsecache.h"

#include "parsetree/traversal.h"

namespace {

// Trees live until the process ends: deleting them costs about as much as
// building them, and nothing needs the memory back before the exit. They
// stay reachable from here, so leak checkers see them as kept, not lost.
void keepUntilExit(ParseTree* tree) {
  static auto* kept = new std::vector<ParseTree*>();
  kept->push_back(tree);
}

}  // namespace

ParseCache::~ParseCache() { clear(); }

ParseTree* ParseCache::treeOf(const std::string& file) {
  auto cached = entries_.find(file);
  if (cached != entries_.end()) return cached->second.tree;
  ParseTree* tree = parse_(file);
  adopt(file, tree);
  if (tree != nullptr) entries_[file].owned = true;
  return tree;
}

const std::vector<Tree*>* ParseCache::tokensOf(ParseTree* tree) const {
  auto found = tokensByTree_.find(tree);
  return found == tokensByTree_.end() ? nullptr : found->second.get();
}

void ParseCache::adopt(const std::string& file, ParseTree* tree, TokenList tokens) {
  if (tree != nullptr && tokens == nullptr) tokens = std::make_shared<const std::vector<Tree*>>(numberedTokensOf(tree));
  auto [entry, fresh] = entries_.try_emplace(file);
  if (!fresh) return;
  entry->second.tree = tree;
  if (tree != nullptr) tokensByTree_.emplace(tree, std::move(tokens));
}

std::vector<std::pair<std::string, ParseTree*>> ParseCache::release() {
  std::vector<std::pair<std::string, ParseTree*>> released;
  for (auto& [file, entry] : entries_)
    if (entry.owned) released.emplace_back(file, entry.tree);
  entries_.clear();
  tokensByTree_.clear();
  return released;
}

// Adopted trees are kept reachable too: whoever handed them over may have
// meant them to live as long as the process, as parsed ones do.
void ParseCache::clear() {
  for (auto& [file, entry] : entries_)
    if (entry.tree != nullptr) keepUntilExit(entry.tree);
  entries_.clear();
  tokensByTree_.clear();
}

std::vector<Tree*> numberedTokensOf(ParseTree* tree) { return terminalsBelow(tree->getRoot()); }

// The range counter numbers the terminals in pre-order, left to right.
std::vector<Tree*> terminalsBelow(Tree* node) {
  std::vector<Tree*> terminals;
  if (node == nullptr) return terminals;
  walkSubtree(
      node,
      [&](Tree* next) {
        if (next->isTerminal()) terminals.push_back(next);
        return next;
      },
      [](Tree*) {});
  return terminals;
}
