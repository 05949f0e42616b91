// What a vector-generation pass knows about one parse tree besides the tree:
// the node-kind classes, the merging parameters and the counting rule.
#pragma once

#include <vector>

#include "parsetree/synmodel.h"

class TreeVector;

/// A value type: every pass keeps its own copy, so a parameter one pass
/// changes in its copy is seen by nobody else.
class TraGenConfiguration {
 public:
  ParseTree* parseTree = nullptr;  ///< not owned
  int nodekinds = 0;
  std::vector<bool> relevantKinds;     ///< the others are skippable
  std::vector<bool> outputtableKinds;  ///< written as basic vectors
  std::vector<bool> atomicKinds;       ///< never entered by the later passes
  std::vector<bool> mergeableKinds;    ///< units of the list-window merger
  int mergeTokens = 30;  ///< minimum tokens of a written fragment; 0: several thresholds
  int mergeLists = 3;
  int mergeStride = 1;   ///< every mergeStride-th window is written; <= 0: no merging
  int identifierTypeId = -1;  ///< kind of the terminals that are variable names

  explicit TraGenConfiguration(ParseTree* pt);
  TraGenConfiguration(ParseTree* pt, int mergeTokens, int mergeStride, int mergeLists);
  /// For passes that only need a configuration to exist: no tree, no kinds.
  explicit TraGenConfiguration(const char* name);

  /// Fills the kind classes from the tree's id lists.
  void init();
  bool isSkippable(Tree* astNode);
  bool isOutputtable(Tree* astNode);
  bool isAtomic(Tree* astNode);
  bool isMergeable(Tree* node);
  /// Counts node n into tv; only terminals of the identifier kind add a
  /// variable. False (tv unchanged) when n's kind is outside tv's counters.
  bool increaseVecCounters(Tree* n, TreeVector* tv);
  /// Takes back what increaseVecCounters counted for n, ranges apart.
  void decreaseVecCounters(Tree* n, TreeVector* tv);
};
