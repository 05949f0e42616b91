// The characteristic vector of a code fragment and its line in the ".vec" file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parsetree/synmodel.h"

/// Per node kind, how many nodes of that kind a fragment holds, with where the
/// fragment lies and which variables it uses. The file name, the node and the
/// variable texts are borrowed from the ParseTree. A vector is a working
/// total: nodes are counted into it and out of it again.
class TreeVector {
 public:
  std::vector<int> counters;
  const char* filename;
  int fileMaxLine;
  int line = 0;
  int offset = 0;
  long tbid = -1;
  long teid = -1;
  Tree* node = nullptr;
  /// How often each variable occurs; the record gives how many there are.
  std::unordered_map<std::string_view, int> variables;

  TreeVector(int n, int fileMaxLine, const char* filename);
  explicit TreeVector(ParseTree* pt);
  TreeVector(const TreeVector&) = default;
  TreeVector& operator=(const TreeVector& o);
  TreeVector& operator+=(const TreeVector& o);
  TreeVector operator+(const TreeVector& o) const;

  /// Counts node n into the vector; false when its kind is out of range.
  bool increaseCounters(Tree* n);
  int nNodesContained() const;
  bool isFromSameFile(const TreeVector& o) const;
  void clearVector();
  /// Writes the two-line record; false (nothing written) for an empty vector.
  bool output(FILE* f) const;

  /// Counts n's kind and widens the line and token ranges by n's own; false
  /// (nothing changed) when the kind is outside the counters.
  bool countKindAndRanges(Tree* n);
  /// Records one occurrence of the variable whose text is name.
  void addVariable(const std::string* name);
  /// Takes back one occurrence that addVariable recorded.
  void removeVariable(const std::string* name);
  /// Takes back one node that countKindAndRanges counted; the ranges stay.
  void uncountKind(Tree* n);
  /// Widens the line and token ranges by n's own.
  void takeRangesOf(Tree* n);
  /// The line and token ranges as nothing had been counted.
  void clearRanges();

 private:
  void combineRangesWith(const TreeVector& o);
};
