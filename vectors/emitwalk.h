// Writing vectors to the ".vec" file: the basic vectors of the outputtable
// nodes, and the merged vectors of the registered mergers.
#pragma once

#include <cstdio>
#include <list>
#include <vector>

#include "parsetree/traversal.h"
#include "vectors/nodeclass.h"
#include "vectors/slidejoin.h"

/// As a traversal, writes the vector of every relevant outputtable node that
/// holds at least mergeTokens tokens and lies in no atomic subtree, parent
/// before children. As a holder of mergers (not owned), has them write their
/// merged vectors once, or once per threshold of the multi-threshold series.
class TraVecOutput : public ParseTreeTraversal<Tree*, long> {
 public:
  FILE* outFile;  ///< not owned
  TraGenConfiguration config;
  long nBasicVectors = 0;
  std::vector<long> mergedCounts;  ///< vectors written by each merger call, in call order
  std::list<VectorMerger*> mergers;
  int multiTokensFirst = 30;
  int multiTokensSecond = 50;
  int multiTokensMax = 100;
  int multiStride = 2;

  TraVecOutput(TraGenConfiguration& cfg, FILE* out);
  bool skipNode(Tree* node, Tree* inh) override;
  bool skipSubTree(Tree* node, Tree* inh) override;
  /// Writes the node's vector.
  Tree* evaluateInheritedAttribute(Tree* node, Tree* inh) override;
  long evaluateSynthesizedAttribute(Tree* node, Tree* inh, std::vector<long>& children) override;

  /// The basic vectors for the first threshold of the series.
  void multipleTraverse(Tree* node, Tree* inh, t_traverseOrder order);
  bool addMerger(VectorMerger* m);
  long outputMergedVectors();
  /// One pass per threshold: each the sum of the two before it, up to multiTokensMax.
  long multipleOutputMergedVectors();
  long nAllOutputedVectors();

 private:
  long runMerger(VectorMerger* m, int tokens);
};
