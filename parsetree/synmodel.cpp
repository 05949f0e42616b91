#include "parsetree/synmodel.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>


void NodeKinds::assign(const std::vector<std::string>& names) {
  name2id.clear();
  id2name.clear();
  for (int kind = 0; kind < static_cast<int>(names.size()); kind++) {
    name2id[names[kind]] = kind;
    id2name[kind] = names[kind];
  }
}

int NodeKinds::id(const std::string& name) const {
  auto found = name2id.find(name);
  return found == name2id.end() ? -1 : found->second;
}

int typeCount(std::map<int, std::string>& idToName) { return idToName.size(); }

int typeCount(std::map<std::string, int>& nameToId) { return nameToId.size(); }

// The parameter is named as the registry's map: the assertion text names it.
const std::string& getTypeName(std::map<int, std::string>& id2name, int id) {
  assert(id < typeCount(id2name) && id >= 0);
  auto found = id2name.find(id);
  if (found == id2name.end()) throw "node type id not found";
  return found->second;
}

int getTypeID(std::map<std::string, int>& nameToId, const std::string& name) {
  auto found = nameToId.find(name);
  return found == nameToId.end() ? -1 : found->second;
}

namespace {

// Most nodes have one to four children: a loop, where std::copy would call
// memmove for every node.
void copyChildren(Tree* const* first, Tree* const* last, Tree** to) {
  while (first != last) *to++ = *first++;
}

}  // namespace

// The array lies beside its node: in the node's arena, when it has one. A
// capacity of 1 is the list's own slot.
void ChildList::reallocate(uint32_t capacity) {
  if (capacity <= 1) {
    Tree* only = size_ == 0 ? nullptr : data()[0];
    uint32_t kept = size_ == 0 ? 0 : 1;
    clear();
    one_ = only;
    capacity_ = capacity;
    size_ = kept;
    return;
  }
  auto* items = static_cast<Tree**>(nodepool::allocateNear(this, capacity * sizeof(Tree*)));
  copyChildren(data(), data() + size_, items);
  if (!holdsOne()) nodepool::releaseNear(this, items_, capacity_ * sizeof(Tree*));
  items_ = items;
  capacity_ = capacity;
}

void ChildList::push_back(Tree* child) {
  if (size_ == capacity_) reallocate(capacity_ == 0 ? 1 : capacity_ * 2);
  data()[size_++] = child;
}

void ChildList::assign(Tree* const* first, Tree* const* last) {
  clear();
  auto count = static_cast<uint32_t>(last - first);
  if (count == 0) return;
  reallocate(count);
  copyChildren(first, last, data());
  size_ = count;
}

void ChildList::clear() {
  if (!holdsOne()) nodepool::releaseNear(this, items_, capacity_ * sizeof(Tree*));
  one_ = nullptr;
  size_ = capacity_ = 0;
}

// The block lies beside the node (in its arena, when it has one).
void AttributeSlots::makeOthers() {
  others_ = static_cast<void**>(nodepool::allocateNear(this, kOtherSlots * sizeof(void*)));
  for (int i = 0; i < kOtherSlots; i++) others_[i] = nullptr;
}

AttributeSlots::~AttributeSlots() {
  if (others_ != nullptr) nodepool::releaseNear(this, others_, kOtherSlots * sizeof(void*));
}

void AttributeSlots::throwAbsent() { throw std::out_of_range("AttributeSlots::at: no such attribute"); }

Tree* Tree::getLeftMostChild() {
  Tree* node = this;
  while (!node->children.empty()) node = node->children[0];
  return node;
}

void Tree::addChild(Tree* child) { children.push_back(child); }

namespace {

// A node on the explicit stack of a walk, with the index of its next child.
struct PendingNode {
  Tree* node;
  size_t next;
};

}  // namespace

void Tree::print() {
  std::vector<PendingNode> stack{{this, 0}};
  printf("[ %d ", type);
  while (!stack.empty()) {
    PendingNode& top = stack.back();
    if (top.next == top.node->children.size()) {
      printf("]");
      stack.pop_back();
      continue;
    }
    Tree* child = top.node->children[top.next++];
    if (child == nullptr) continue;
    printf("[ %d ", child->type);
    stack.push_back({child, 0});
  }
}

void Tree::printTok() {
  std::vector<PendingNode> stack{{this, 0}};
  while (!stack.empty()) {
    PendingNode& top = stack.back();
    if (top.next == top.node->children.size()) {
      stack.pop_back();
      continue;
    }
    Tree* child = top.node->children[top.next++];
    if (child == nullptr) continue;
    if (child->isTerminal())
      child->printTok();
    else
      stack.push_back({child, 0});
  }
}

Tree::~Tree() {
  // The root of a tree in an arena: the arena takes the tree with it when
  // the root's block is released, the children and records too.
  if (nodepool::TreeArena* arena = nodepool::arenaOf(this); arena != nullptr && arena->releasesWhole(this)) return;
  deleteChildren();
  parent = nullptr;
  releaseAttributes();
  attributes.clear();
  children.clear();
}

// Deletes the subtrees depth first, children in source order, as a recursive
// destructor would, but without recursion: a descendant is deleted only once
// its own children are gone, so its destructor finds nothing left to walk.
void Tree::deleteChildren() {
  if (children.empty()) return;
  std::vector<PendingNode> stack{{this, 0}};
  while (!stack.empty()) {
    PendingNode& top = stack.back();
    if (top.next < top.node->children.size()) {
      Tree* child = top.node->children[top.next++];
      if (child != nullptr) stack.push_back({child, 0});
      continue;
    }
    stack.pop_back();
    if (stack.empty()) break;
    Tree*& slot = stack.back().node->children[stack.back().next - 1];
    // Its children are gone already: with the list emptied, its own
    // destructor has no walk to start.
    slot->children.clear();
    delete slot;
    slot = nullptr;
  }
}

AttributeDeleter attributedetail::deleters[NODE_ATTRIBUTE_COUNT] = {};

void attributedetail::noteValueWithDeleter(const void* slot) {
  if (nodepool::TreeArena* arena = nodepool::arenaOf(slot)) arena->noteValueWithDeleter();
}

AttributeDeleter setAttributeDeleter(NodeAttributeName_t name, AttributeDeleter deleter) {
  AttributeDeleter previous = attributedetail::deleters[name];
  attributedetail::deleters[name] = deleter;
  return previous;
}

// Without a deleter of its key's own, a value is a trivially destructible
// record from the node pools, with no destructor to run.
void Tree::releaseAttributes() {
  for (const AttributeSlots::Entry& entry : attributes) {
    if (entry.second == nullptr) continue;
    if (attributedetail::deleters[entry.first] != nullptr)
      attributedetail::deleters[entry.first](entry.second);
    else
      nodepool::releaseRecord(entry.second);
  }
}

// Post-order: a node's range is reset when it is entered and widened by each
// child once that child's own subtree is done. Terminals keep their line.
void Tree::lineRange() {
  std::vector<PendingNode> stack{{this, 0}};
  max = -1;
  min = INT_MAX;
  while (!stack.empty()) {
    PendingNode& top = stack.back();
    if (top.next == top.node->children.size()) {
      Tree* done = top.node;
      stack.pop_back();
      if (!stack.empty()) {
        Tree* parent = stack.back().node;
        if (done->max > parent->max) parent->max = done->max;
        if (done->min < parent->min) parent->min = done->min;
      }
      continue;
    }
    Tree* child = top.node->children[top.next++];
    if (child == nullptr) continue;
    if (!child->isTerminal()) {
      child->max = -1;
      child->min = INT_MAX;
    }
    stack.push_back({child, 0});
  }
}

void Tree::lineRangeUpdate() {
  for (Tree* child : children) {
    if (child == nullptr) continue;
    if (child->max > max) max = child->max;
    if (child->min < min) min = child->min;
  }
}

Terminal::Terminal(int type, std::string* text, int line) : Tree(type) {
  min = line;
  max = line;
  holdText(text == nullptr ? std::string() : std::move(*text));
  delete text;
}

Terminal::Terminal(int type, const char* text, size_t length, int line) : Tree(type) {
  min = line;
  max = line;
  holdText(std::string(text, length));
}

namespace {

// The texts of one character, one string each for every terminal: made on
// first use and never changed.
std::string* sharedText(unsigned char c) {
  static std::string* texts = [] {
    static std::string made[256];
    for (int i = 0; i < 256; i++) made[i].assign(1, static_cast<char>(i));
    return made;
  }();
  return &texts[c];
}

bool isSharedText(const std::string* text) {
  std::less_equal<const std::string*> atMost;
  return atMost(sharedText(0), text) && atMost(text, sharedText(255));
}

}  // namespace

void Terminal::holdText(std::string&& text) {
  if (text.size() == 1) {
    value = sharedText(static_cast<unsigned char>(text[0]));
    return;
  }
  value = new (nodepool::allocateNear(this, sizeof(std::string))) std::string(std::move(text));
  if (value->capacity() <= std::string().capacity()) return;
  if (nodepool::TreeArena* arena = nodepool::arenaOf(this)) arena->noteText(value);
}

// Inside an arena the string stays until the arena goes (which frees a heap
// buffer it has); outside one the node frees it.
Terminal::~Terminal() {
  if (isSharedText(value) || nodepool::arenaOf(this) != nullptr) return;
  std::destroy_at(value);
  nodepool::releaseNear(this, value, sizeof(std::string));
}

void Terminal::printTok() {
  if (value != nullptr) printf("%s ", value->c_str());
}

ParseTree::ParseTree(Tree* root, int nTypes, std::map<int, std::string>* idToName,
                     std::map<std::string, int>* nameToId)
    : nTypes(nTypes), root(root), idToName(idToName), nameToId(nameToId) {}

ParseTree::ParseTree(Tree* root, NodeKinds& kinds)
    : ParseTree(root, kinds.count(), &kinds.id2name, &kinds.name2id) {
  this->kinds = &kinds;
}

ParseTree::~ParseTree() {
  if (root != nullptr) {
    delete root;
    root = nullptr;
  }
}

const std::string& ParseTree::getTypeName(int id) {
  assert(id < nTypes && id >= 0);
  auto found = idToName->find(id);
  if (found == idToName->end()) throw "node type id not found";
  return found->second;
}

int ParseTree::getTypeID(const std::string& name) { return ::getTypeID(*nameToId, name); }
