// Serialization of a parse tree: post-order ids and the sequence of the nodes
// the window mergers slide over.
#pragma once

#include <utility>
#include <vector>

#include "parsetree/traversal.h"
#include "vectors/nodeclass.h"

/// First and last node of the serialized sequence; both null while it is empty.
struct SerializedTree {
  Tree* first_node = nullptr;
  Tree* last_node = nullptr;
};

/// Numbers nodes in post-order under NODE_SERIALIZED_ID as (id, low id), the
/// low id being the smallest id in the node's subtree, and links the appended
/// nodes under NODE_SERIALIZED_NEIGHBOR as (previous, next). This base class
/// numbers and links every node.
class TreeSerializer : public ParseTreeTraversal<Tree*, std::pair<long, long>> {
 public:
  using IdPair = std::pair<long, long>;

  TraGenConfiguration config;
  SerializedTree serialized_tree;
  Tree* previous_node = nullptr;
  long next_id = 0;  ///< after the pass: the number of numbered nodes
  long sequenceLength = 0;  ///< nodes appended to the sequence

  explicit TreeSerializer(TraGenConfiguration& cfg);
  bool skipNode(Tree* node, Tree* inh) override;
  bool skipSubTree(Tree* node, Tree* inh) override;
  Tree* evaluateInheritedAttribute(Tree* node, Tree* inh) override;
  /// Appends the node to the sequence and numbers it.
  IdPair evaluateSynthesizedAttribute(Tree* node, Tree* inh, std::vector<IdPair>& children) override;
  /// Reached only for a missing child: an id of -1, which numbering ignores.
  IdPair defaultSynthesizedAttribute(Tree* node, Tree* inh, std::vector<IdPair>& children) override;
  virtual long sqtree_length();

 protected:
  /// The smallest low id among the numbered children, or id when none is lower.
  static long lowestId(long id, const std::vector<IdPair>& children);
  /// Stores (next_id, low id) on node and returns it; next_id moves on.
  IdPair number(Tree* node, std::vector<IdPair>& children);
  /// (next_id, low id), stored nowhere; next_id moves on.
  IdPair nextIds(std::vector<IdPair>& children);

 private:
  void append(Tree* node);
};

/// The serializer the generator uses: links relevant nodes only, and never
/// enters an atomic node. A skippable node is numbered (its id and low id
/// reach its parent) but keeps no record: the mergers ask only the nodes of
/// the sequence, and a record on every skippable node (two of every three
/// nodes outside expressions) cost a tenth of a large file's memory.
class RelevantNoAtomicParent_TreeSerializer : public TreeSerializer {
 public:
  explicit RelevantNoAtomicParent_TreeSerializer(TraGenConfiguration& cfg);
  bool skipNode(Tree* node, Tree* inh) override;
  bool skipSubTree(Tree* node, Tree* inh) override;
  /// Numbers a skippable node without appending it or storing its ids.
  IdPair defaultSynthesizedAttribute(Tree* node, Tree* inh, std::vector<IdPair>& children) override;
};
