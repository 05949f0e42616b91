/*
 * Turns a tree into a numbered, doubly linked sequence, children before parents. Each node's (id,
 * low id) pair goes up to its parent, which takes the next id and the lowest low id beneath it.
 * Ids, links and length build up in the serializer's fields, which no method here resets.
 */
#include "vectors/linearize.h"

#include <algorithm>
#include <cassert>

using IdPair = TreeSerializer::IdPair;
using Neighbors = std::pair<Tree*, Tree*>;

TreeSerializer::TreeSerializer(TraGenConfiguration& cfg) : config(cfg) {}

bool TreeSerializer::skipNode(Tree*, Tree*) { return false; }

bool TreeSerializer::skipSubTree(Tree*, Tree*) { return false; }

Tree* TreeSerializer::evaluateInheritedAttribute(Tree* node, Tree*) { return node; }

long TreeSerializer::sqtree_length() { return sequenceLength; }

// Results with id -1 stand for missing children and lower nothing.
long TreeSerializer::lowestId(long id, const std::vector<IdPair>& children) {
  // Starting from the node's own id gives a leaf (n, n). Id 5 over children (2, 0) and (4, 3)
  // gives low id 0.
  long low = id;
  for (const IdPair& child : children)
    if (child.first >= 0) low = std::min(low, child.second);
  return low;
}

IdPair TreeSerializer::nextIds(std::vector<IdPair>& children) {
  IdPair ids(next_id, lowestId(next_id, children));
  next_id++;
  return ids;
}

IdPair TreeSerializer::number(Tree* node, std::vector<IdPair>& children) {
  IdPair ids = nextIds(children);
  node->attributes.insert({NODE_SERIALIZED_ID, nodepool::newRecordNear<IdPair>(node, ids)});
  return ids;
}

void TreeSerializer::append(Tree* node) {
  // The next link stays null until the following node is appended, so the last node's remains
  // null.
  auto* links = nodepool::newRecordNear<Neighbors>(node, previous_node, nullptr);
  if (previous_node == nullptr) {
    serialized_tree.first_node = node;
  } else {
    auto attr_itr = previous_node->attributes.find(NODE_SERIALIZED_NEIGHBOR);
    assert(attr_itr!=previous_node->attributes.end());
    static_cast<Neighbors*>(attr_itr->second)->second = node;
  }
  node->attributes.insert({NODE_SERIALIZED_NEIGHBOR, links});
  previous_node = node;
  serialized_tree.last_node = node;
}

IdPair TreeSerializer::evaluateSynthesizedAttribute(Tree* node, Tree*, std::vector<IdPair>& children) {
  append(node);
  sequenceLength++;
  return number(node, children);
}

IdPair TreeSerializer::defaultSynthesizedAttribute(Tree*, Tree*, std::vector<IdPair>& children) {
  long low = -1;
  // Negative lows are passed over: 4, -1 and 2 give (-1, 2).
  for (const IdPair& child : children)
    if (child.second >= 0 && (low < 0 || child.second < low)) low = child.second;
  return IdPair(-1, low);
}

RelevantNoAtomicParent_TreeSerializer::RelevantNoAtomicParent_TreeSerializer(TraGenConfiguration& cfg)
    : TreeSerializer(cfg) {}

bool RelevantNoAtomicParent_TreeSerializer::skipNode(Tree* node, Tree*) {
  return config.isSkippable(node);
}

bool RelevantNoAtomicParent_TreeSerializer::skipSubTree(Tree* node, Tree*) {
  return config.isAtomic(node);
}

IdPair RelevantNoAtomicParent_TreeSerializer::defaultSynthesizedAttribute(Tree* node, Tree*,
                                                                          std::vector<IdPair>& children) {
  // A missing child must not use up an id. A skippable node does, so sequence ids can have gaps:
  // above leaf 0 it becomes (1, 0), and the next node gets 2.
  if (node == nullptr) return IdPair(-1, -1);
  return nextIds(children);
}
