// Characteristic vectors of subtrees, counted when they are asked for.
#pragma once

#include "vectors/featcount.h"
#include "vectors/nodeclass.h"

/// Counts the relevant nodes of a subtree into a vector, or out of one. No
/// node keeps a vector: a vector for every node would cost memory that grows
/// with the square of the nesting depth (each holds a count of every kind and
/// every variable occurrence beneath it), so the passes that write vectors
/// count the subtrees they need into a few working vectors.
class VecGenerator {
 public:
  TraGenConfiguration vecGen_config;

  explicit VecGenerator(TraGenConfiguration& cfg);

  /// Counts the relevant nodes of node's subtree into tv, with their ranges,
  /// in pre-order; returns the first one counted, null when there is none.
  Tree* addSubtree(Tree* node, TreeVector& tv);
  /// Takes the relevant nodes of node's subtree back out of tv, which must
  /// hold them; the ranges stay as they are.
  void removeSubtree(Tree* node, TreeVector& tv);
  /// The vector of node's subtree, named after its first relevant node in
  /// pre-order (the node itself when it is relevant). A new vector owned by
  /// the caller; null when the subtree has no relevant node.
  TreeVector* subtreeVector(Tree* node);

 private:
  template <typename Visit>
  void forEachRelevantNode(Tree* node, Visit visit);
};
