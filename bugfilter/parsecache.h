// The bug filter's parse cache: each file's tree, parsed on its first
// lookup, with its terminals by serial number, and the files that failed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "parsetree/synmodel.h"

/// The trees of the files a cluster names. A lookup of a file it does not
/// hold parses the file; a file that cannot be read or parsed is remembered
/// as such, so a broken file costs one parse and one message however many
/// clones it holds. The cache never deletes a tree: the trees it holds stay
/// reachable until the process ends (as the bug filter keeps every tree),
/// unless release() hands those it parsed to an owner; an owner may also
/// delete trees it adopted once the cache is done with them.
class ParseCache {
 public:
  /// The terminals of a tree by serial number less one: a clone is mapped
  /// upwards from its first token, not down from the root. Caches that
  /// serve engines side by side share the lists with the trees.
  using TokenList = std::shared_ptr<const std::vector<Tree*>>;
  /// Parses one file and numbers its tokens; null (with a message) on failure.
  using Parser = std::function<ParseTree*(const std::string& file)>;

  explicit ParseCache(Parser parse) : parse_(std::move(parse)) {}
  ParseCache(const ParseCache&) = delete;
  ParseCache& operator=(const ParseCache&) = delete;
  /// Keeps the trees it holds reachable until the exit.
  ~ParseCache();

  /// The tree of file, parsing it on the first lookup; null when the file
  /// has none (then and on every later lookup).
  ParseTree* treeOf(const std::string& file);
  /// The numbered terminals of a tree the cache holds; null for any other.
  const std::vector<Tree*>* tokensOf(ParseTree* tree) const;
  /// Puts a tree made elsewhere under file, as a lookup would (null: the
  /// file failed); tokens default to numberedTokensOf(tree). The tree stays
  /// its owner's.
  void adopt(const std::string& file, ParseTree* tree, TokenList tokens = nullptr);
  /// Whether file has been looked up or adopted, parsed or failed.
  bool holds(const std::string& file) const { return entries_.count(file) != 0; }
  /// Files held, failed ones too.
  size_t size() const { return entries_.size(); }
  /// Hands over the trees the cache parsed itself, by file, and forgets them.
  std::vector<std::pair<std::string, ParseTree*>> release();
  /// Forgets every file without deleting a tree (each stays reachable).
  void clear();

 private:
  struct Entry {
    ParseTree* tree = nullptr;  ///< null when the file failed
    bool owned = false;  ///< parsed here, not adopted
  };

  Parser parse_;
  std::map<std::string, Entry> entries_;
  std::map<ParseTree*, TokenList> tokensByTree_;
};

/// The terminals of a tree parseAndNumber made, by serial number less one.
std::vector<Tree*> numberedTokensOf(ParseTree* tree);
/// The terminals of node's subtree in source order (a loop, not recursion).
std::vector<Tree*> terminalsBelow(Tree* node);
