// Writing vectors to the ".vec" file: the basic vectors of the outputtable
// nodes, and the merged vectors of the registered mergers.
#pragma once

#include <cstdio>
#include <list>
#include <memory>
#include <vector>

#include "vectors/featwalk.h"
#include "vectors/nodeclass.h"
#include "vectors/slidejoin.h"

/// Writes the vector of every relevant outputtable node that holds at least
/// mergeTokens tokens and lies in no atomic subtree, parent before children.
/// As a holder of mergers (not owned), has them write their merged vectors
/// once, or once per threshold of the multi-threshold series.
///
/// The walk keeps one working vector per light edge on the path from the
/// root, not one per node: a node's vector is carried down to its heaviest
/// child (most tokens) by counting the node and its other children out of it,
/// and each other child that can hold a written node gets its subtree counted
/// afresh. A node lies below at most log2(tokens) light edges, so the walk
/// costs O(n log n) time and a few vectors of memory at any nesting depth.
class TraVecOutput {
 public:
  FILE* outFile;  ///< not owned
  TraGenConfiguration config;
  long nBasicVectors = 0;
  long workingVectorsMade = 0;  ///< vectors the walks made, reused ones counted once
  std::vector<long> mergedCounts;  ///< vectors written by each merger call, in call order
  std::list<VectorMerger*> mergers;
  int multiTokensFirst = 30;
  int multiTokensSecond = 50;
  int multiTokensMax = 100;
  int multiStride = 2;

  TraVecOutput(TraGenConfiguration& cfg, FILE* out);
  /// Writes the basic vectors of root's tree.
  void writeBasicVectors(Tree* root);
  /// The basic vectors for the first threshold of the series.
  void multipleWriteBasicVectors(Tree* root);
  bool addMerger(VectorMerger* m);
  long outputMergedVectors();
  /// One pass per threshold: each the sum of the two before it, up to multiTokensMax.
  long multipleOutputMergedVectors();
  long nAllOutputedVectors();

 private:
  struct Frame {
    Tree* node;
    std::unique_ptr<TreeVector> vector;  ///< node's vector until the heavy child takes it
    Tree* heavy;
    size_t nextChild;
  };

  long runMerger(VectorMerger* m, int tokens);
  bool isWritten(Tree* node);
  bool mayHoldWritten(Tree* node);
  Frame enter(Tree* node, std::unique_ptr<TreeVector> vector);
  void write(Tree* node, TreeVector& vector);
  std::unique_ptr<TreeVector> countedVector(Tree* node);
  std::unique_ptr<TreeVector> vectorOfHeavyChild(Frame& parent);
  void keepForReuse(std::unique_ptr<TreeVector> vector);

  VecGenerator counter;
  std::vector<std::unique_ptr<TreeVector>> spareVectors;
};
