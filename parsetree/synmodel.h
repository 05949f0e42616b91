// The parse tree: node classes, the node-kind registry and the holder of one
// parsed file.
#pragma once

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "parsetree/nodepool.h"

class Terminal;
class Tree;
class NonTerminal;

/// Keys of Tree::attributes. Every value is a heap object owned by the node:
/// the vector a TreeVector made with new (freed through the deleter its
/// module sets), the other three two-word records made with
/// nodepool::newRecord.
enum NodeAttributeName_t {
  NODE_VECTOR = 0,               ///< TreeVector* of the node's subtree
  NODE_SERIALIZED_ID = 1,        ///< serialized id and low id (two words)
  NODE_TOKEN_RANGE = 2,          ///< std::pair<long, long>*: first and last token
  NODE_SERIALIZED_NEIGHBOR = 3,  ///< previous and next node in the sequence
};
constexpr int NODE_ATTRIBUTE_COUNT = 4;

/// How a node frees a value it holds under a key. The module whose objects
/// such values are supplies it (the vectors module for NODE_VECTOR), so this
/// one needs to know nothing of them; a key without one holds records made
/// with nodepool::newRecord. Returns the deleter set before.
using AttributeDeleter = void (*)(void* value);
AttributeDeleter setAttributeDeleter(NodeAttributeName_t name, AttributeDeleter deleter);

namespace attributedetail {
/// Set once, by the modules' static initializers, before any tree exists.
extern AttributeDeleter deleters[NODE_ATTRIBUTE_COUNT];
/// A slot at this address may be given a value its key's deleter frees: the
/// tree's arena must destroy the nodes one by one when it goes.
void noteValueWithDeleter(const void* slot);
}  // namespace attributedetail

/// A grammar's node-kind registry: every kind's name and id (0 to n-1) both
/// ways, and the kind whose terminals are identifiers. Each front end owns
/// one (Language::kinds), filled before any of its trees is built and only
/// read afterwards, so threads share it; two grammars have two, side by side.
struct NodeKinds {
  std::map<std::string, int> name2id;
  std::map<int, std::string> id2name;
  std::string identifierTypeName;  ///< empty when the grammar names none

  /// Registers names as kinds 0 to n-1, replacing whatever was registered.
  void assign(const std::vector<std::string>& names);
  int count() const { return static_cast<int>(id2name.size()); }
  /// -1 for an unknown name.
  int id(const std::string& name) const;
};

int typeCount(std::map<int, std::string>& idToName);
int typeCount(std::map<std::string, int>& nameToId);
/// Asserts 0 <= id < size; throws "node type id not found" for a missing id.
const std::string& getTypeName(std::map<int, std::string>& id2name, int id);
/// -1 for an unknown name.
int getTypeID(std::map<std::string, int>& nameToId, const std::string& name);

/// Tree::attributes: one slot per NodeAttributeName_t instead of a map, with
/// a map's lookups by key (find, end, count, at, operator[], insert, erase,
/// clear, and iteration in key order). A key is present while its value is
/// not null (a null value is no value, where a map would keep the entry).
/// Every parsed node holds a token range, few hold anything else until the
/// vector passes run: the token range's slot is in the node, the other
/// three in a block beside it made when one of them is first written, which
/// keeps a node in 64 bytes. An iterator's entry is a copy: read `->second`,
/// write through operator[].
class AttributeSlots {
 public:
  struct Entry {
    NodeAttributeName_t first;
    void* second;
  };

  class iterator {
   public:
    iterator(const AttributeSlots* owner, int key) : owner_(owner), key_(key) { skipAbsent(); }
    const Entry& operator*() {
      entry_ = {static_cast<NodeAttributeName_t>(key_), owner_->get(key_)};
      return entry_;
    }
    const Entry* operator->() { return &**this; }
    iterator& operator++() {
      key_++;
      skipAbsent();
      return *this;
    }
    bool operator==(const iterator& other) const { return key_ == other.key_; }
    bool operator!=(const iterator& other) const { return key_ != other.key_; }

   private:
    void skipAbsent() {
      while (key_ < NODE_ATTRIBUTE_COUNT && !owner_->has(key_)) key_++;
    }
    const AttributeSlots* owner_;
    int key_;
    Entry entry_{};
  };

  AttributeSlots() = default;
  AttributeSlots(const AttributeSlots&) = delete;
  AttributeSlots& operator=(const AttributeSlots&) = delete;
  ~AttributeSlots();

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, NODE_ATTRIBUTE_COUNT); }
  iterator find(NodeAttributeName_t key) const { return has(key) ? iterator(this, key) : end(); }
  size_t count(NodeAttributeName_t key) const { return has(key) ? 1 : 0; }
  bool empty() const { return begin() == end(); }
  /// Throws std::out_of_range for a key not present, as a map does.
  void*& at(NodeAttributeName_t key) {
    if (!has(key)) throwAbsent();
    return slot(key);
  }
  void*& operator[](NodeAttributeName_t key) {
    if (attributedetail::deleters[key] != nullptr) attributedetail::noteValueWithDeleter(this);
    return slot(key);
  }
  /// Sets the key unless it is present; the slot and whether it was set.
  std::pair<iterator, bool> insert(const std::pair<NodeAttributeName_t, void*>& entry) {
    bool added = !has(entry.first);
    if (added) (*this)[entry.first] = entry.second;
    return {iterator(this, entry.first), added};
  }
  /// Forgets the key; the value is not freed.
  size_t erase(NodeAttributeName_t key) {
    size_t erased = count(key);
    if (erased != 0) slot(key) = nullptr;
    return erased;
  }
  void clear() {
    tokenRange_ = nullptr;
    if (others_ != nullptr)
      for (int i = 0; i < kOtherSlots; i++) others_[i] = nullptr;
  }

 private:
  static constexpr int kOtherSlots = NODE_ATTRIBUTE_COUNT - 1;
  // Where a key other than the token range lies in the block.
  static int otherIndex(int key) { return key < NODE_TOKEN_RANGE ? key : key - 1; }
  void* get(int key) const {
    if (key == NODE_TOKEN_RANGE) return tokenRange_;
    return others_ == nullptr ? nullptr : others_[otherIndex(key)];
  }
  bool has(int key) const { return get(key) != nullptr; }
  void*& slot(int key) {
    if (key == NODE_TOKEN_RANGE) return tokenRange_;
    if (others_ == nullptr) makeOthers();
    return others_[otherIndex(key)];
  }
  void makeOthers();
  [[noreturn]] static void throwAbsent();
  void* tokenRange_ = nullptr;
  void** others_ = nullptr;
};

/// Tree::children: a node's child pointers, with the part of std::vector's
/// interface the passes use. Its array comes from the node pools, exactly as
/// long as the children the parser gives a node at once; a pointer and two
/// counts in the node instead of a vector's three pointers.
class ChildList {
 public:
  using value_type = Tree*;
  using iterator = Tree**;
  using const_iterator = Tree* const*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  ChildList() = default;
  ChildList(const ChildList&) = delete;
  ChildList& operator=(const ChildList&) = delete;
  ~ChildList() { clear(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Tree*& operator[](size_t i) { return data()[i]; }
  Tree* operator[](size_t i) const { return data()[i]; }
  Tree*& front() { return data()[0]; }
  Tree*& back() { return data()[size_ - 1]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  void push_back(Tree* child);
  /// Replaces the children with [first, last), in an array just that long.
  void assign(Tree* const* first, Tree* const* last);
  /// Forgets the children (it does not delete them) and frees the array.
  void clear();

 private:
  // Most inner nodes have one child (the chains of PHP's grammar): a single
  // child is held in the list itself, in the place of the array's pointer.
  bool holdsOne() const { return capacity_ <= 1; }
  Tree** data() { return holdsOne() ? &one_ : items_; }
  Tree* const* data() const { return holdsOne() ? &one_ : items_; }
  void reallocate(uint32_t capacity);
  union {
    Tree* one_ = nullptr;  ///< while the capacity is at most 1
    Tree** items_;         ///< the array, while the capacity is above 1
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

/// A parse-tree node. Owns its children and its attribute values. A node a
/// parser made lies in its tree's arena (nodepool::TreeArena), which frees
/// the tree at once when its root is deleted.
///
/// Every walk over a tree is iterative (an explicit stack on the heap), never
/// recursive: PHP's left-recursive lists make trees as deep as a file is long.
class Tree {
 public:
  int type;
  int max = 0;
  int min = 0;
  int tokenCount = 0;
  ChildList children;
  Tree* parent = nullptr;
  AttributeSlots attributes;

  explicit Tree(int type) : type(type) {}
  Tree(const Tree&) = delete;
  // Nodes of every class come from the arena the thread builds a tree in, or
  // from the node pools; the destructor is virtual, so delete passes the size
  // of the node's own class.
  static void* operator new(std::size_t size) { return nodepool::allocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept { nodepool::release(block, size); }
  Tree& operator=(const Tree&) = delete;

  virtual bool isTerminal() { return false; }
  virtual bool isNonTerminal() { return false; }
  virtual Terminal* toTerminal() { return nullptr; }
  virtual NonTerminal* toNonTerminal() { return nullptr; }
  /// The leftmost leaf of the subtree; the node itself when it has no children.
  virtual Tree* getLeftMostChild();
  virtual void addChild(Tree* child);
  /// Writes the subtree's bracketed kind ids, "[ 5 [ 3 ][ 4 ]]", to stdout.
  virtual void print();
  /// Writes the token texts of the subtree, each followed by a blank.
  virtual void printTok();
  virtual ~Tree();
  /// Recomputes min and max of the whole subtree from its terminals.
  virtual void lineRange();
  /// Widens min and max by the direct children only.
  virtual void lineRangeUpdate();

  /// Continues a pre-order numbering at counter; the number of target or -1.
  long tree2sn(Tree* target, long& counter);
  /// Writes the subtree as numbered nodes and edges; returns the next number.
  long dumpTree(std::ostream& out, long id, std::map<int, std::string>& idToName);
  long outputTree2Dot(std::ostream& out, long id, std::map<int, std::string>& idToName);

 private:
  void deleteChildren();
  void releaseAttributes();
};

/// An inner node: one reduced grammar rule.
class NonTerminal : public Tree {
 public:
  explicit NonTerminal(int type) : Tree(type) {}
  bool isNonTerminal() override { return true; }
  NonTerminal* toNonTerminal() override { return this; }
};

/// A leaf: one token, with its source text and its line.
class Terminal : public Tree {
 public:
  /// The token's text, read-only: a text of one character (half of all
  /// tokens) is a string shared by every terminal, any other a string beside
  /// the node (in its arena, which frees a heap buffer the string has when it
  /// goes, with the tree, even if the node went before).
  std::string* value;

  /// Takes the text over and deletes the string it came in.
  Terminal(int type, std::string* value, int line);
  Terminal(int type, const char* text, size_t length, int line);
  ~Terminal() override;
  bool isTerminal() override { return true; }
  Terminal* toTerminal() override { return this; }
  void printTok() override;
  /// A terminal keeps the line of its token.
  void lineRange() override {}

 private:
  void holdText(std::string&& text);
};

class KindSet;

/// One parsed source file: its name, the node-kind classes used for vector
/// generation and the owned root.
class ParseTree {
 public:
  std::string filename;
  std::vector<int> relevantNodeIds;
  std::vector<int> atomicNodeIds;
  std::vector<int> valParentNodeIds;
  std::vector<int> mergeableNodeIds;
  int nTypes;
  Tree* root;
  std::map<int, std::string>* idToName;  ///< not owned
  std::map<std::string, int>* nameToId;  ///< not owned
  /// The registry the maps belong to, when the tree was made with one.
  const NodeKinds* kinds = nullptr;

  ParseTree(Tree* root, int nTypes, std::map<int, std::string>* idToName,
            std::map<std::string, int>* nameToId);
  /// A tree of the grammar whose registry kinds is (its size, its two maps).
  ParseTree(Tree* root, NodeKinds& kinds);
  ParseTree(const ParseTree&) = delete;
  ParseTree& operator=(const ParseTree&) = delete;
  ~ParseTree();

  Tree* getRoot() { return root; }
  int typeCount() { return nTypes; }
  const std::string& getTypeName(int id);
  int getTypeID(const std::string& name);

  // Queries that map source positions back onto the tree.
  Tree* line2Tree(int line);
  Tree* line2Tree(int startLine, int endLine);
  bool root2TokenAux(long token, Tree* node, std::list<Tree*>& path);
  std::list<Tree*>* root2Token(long token);
  Tree* tokenRange2Tree(long firstToken, long lastToken);
  /// The nearest proper ancestor of the node (of the range's node) whose
  /// kind is contextual; the root when none is.
  Tree* getContextualNode(long firstToken, long lastToken, const KindSet& contextual);
  Tree* getContextualNode(Tree* node, const KindSet& contextual);
  long tree2sn(Tree* node);
  /// Appends the ids of the names the tree's grammar knows; reports the others.
  int setNodeIDs(std::vector<int>& ids, const std::set<std::string>& names);

  // Dump files for inspection.
  bool dumpParseTree(const char* name, bool overwrite);
  bool outputParseTree2Dot(const char* name, bool overwrite);
};

/// The kinds marked by null-terminated names of a grammar (the contextual
/// kinds a clone's context is searched in, which the front end names:
/// Language::contextualKinds): one flag per kind of the registry.
class KindSet {
 public:
  KindSet() = default;
  /// Marks the names; an unknown one is reported and skipped (unknown() says so).
  KindSet(const NodeKinds& kinds, const char* const* names);
  bool contains(Tree* node) const;
  bool unknown() const { return unknown_; }
  const std::vector<bool>& flags() const { return flags_; }

 private:
  std::vector<bool> flags_;
  bool unknown_ = false;
};
bool compareTree(Tree* a, Tree* b);
