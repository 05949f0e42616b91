// Characteristic vectors for the nodes of a parse tree, built bottom-up.
#pragma once

#include <vector>

#include "parsetree/traversal.h"
#include "vectors/featcount.h"
#include "vectors/nodeclass.h"

/// Gives every relevant node a vector under NODE_VECTOR that counts the node
/// and every relevant node below it. A skippable node's vector, the sum of its
/// children's, is only handed to the parent: the one vector of a single child
/// as it is, a sum of several held until the parent has taken it in. So
/// left-recursive lists (one skippable level per statement) cost time and
/// memory linear in their length. A skippable node keeps no vector, except a
/// sum at the node the walk started at; subtreeVector() gives any node's.
class VecGenerator : public ParseTreeTraversal<Tree*, TreeVector*> {
 public:
  TraGenConfiguration vecGen_config;
  /// When false, an atomic node's vector is counted in one walk over its
  /// subtree and the nodes below it get none: nothing but a line range reads
  /// them, and most nodes of a program lie inside expressions.
  bool keepVectorsInsideAtomic = true;

  explicit VecGenerator(TraGenConfiguration& cfg);
  bool skipNode(Tree* node, Tree* inh) override;
  bool skipSubTree(Tree* node, Tree* inh) override;
  Tree* evaluateInheritedAttribute(Tree* node, Tree* inh) override;
  TreeVector* evaluateSynthesizedAttribute(Tree* astNode, Tree* inh,
                                           std::vector<TreeVector*>& children) override;
  TreeVector* defaultSynthesizedAttribute(Tree* node, Tree* inh,
                                          std::vector<TreeVector*>& children) override;

  /// The vector node gets from the walk, whether or not it keeps it: the
  /// relevant nodes of its subtree counted in pre-order, which orders the
  /// variables and names the node as the sum of the children's vectors does.
  /// A new vector owned by the caller; null when the subtree has no relevant node.
  TreeVector* subtreeVector(Tree* node);

 private:
  bool countsInOneWalk(Tree* node);
  void count(Tree* astNode, TreeVector* tv);
};
