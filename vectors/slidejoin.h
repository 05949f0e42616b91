// Window mergers: one vector per window of adjacent subtrees of the
// serialized sequence.
#pragma once

#include <cstdio>
#include <list>

#include "vectors/featcount.h"
#include "vectors/featwalk.h"
#include "vectors/linearize.h"
#include "vectors/nodeclass.h"

/// The abstract merger: the window (front and tail), its size threshold and
/// the output loop. tail ends the window and is not merged; a null tail means
/// the window runs to the end of the sequence. A merged vector is counted
/// afresh from the window's subtrees: no node keeps a vector.
class VectorMerger {
 public:
  Tree* first_node;
  Tree* last_node;
  Tree* front;
  Tree* tail;
  int merge_threshold = 1;
  bool is_enough = false;  ///< whether the last measured window reached the threshold
  TraGenConfiguration config;

  VectorMerger(SerializedTree& sequence, TraGenConfiguration& cfg);
  virtual ~VectorMerger() = default;

  /// Adds the vectors of the window's cover to *mv; false when the window is too small.
  virtual bool mergeTreeVectors(TreeVector* mv) = 0;
  /// Sets is_enough; the surplus over the threshold, negative for a shortfall.
  virtual int enoughForMerge() = 0;
  /// Moves front or tail, whichever t refers to, one step forward.
  virtual bool moveForwardOneStep(Tree*& t) = 0;
  virtual bool moveBackwardOneStep(Tree*& t) = 0;
  /// Moves on to the next window that is big enough.
  virtual bool moveForward() = 0;
  virtual bool moveBackward() = 0;
  /// Back to the first window.
  virtual bool reset();
  /// Writes one merged vector per mergeStride-th window; returns how many.
  virtual long outputAllMergedVectors(FILE* out);

 protected:
  /// Visits the maximal subtrees lying wholly in the window, each once, the
  /// last one first; stops early when visit returns false.
  template <typename Visit>
  void forEachCoveredSubtree(Visit visit);

  /// Counts the merged subtrees into the merged vector.
  VecGenerator counter;

 private:
  void writeMerged(TreeVector& merged, FILE* out, long& written);
};

/// Measures windows in tokens: a window is big enough once its cover holds
/// mergeTokens tokens.
class VectorMergerOnTokens : public VectorMerger {
 public:
  VectorMergerOnTokens(SerializedTree& sequence, TraGenConfiguration& cfg);
  bool mergeTreeVectors(TreeVector* mv) override;
  int enoughForMerge() override;
  bool moveForwardOneStep(Tree*& t) override;
  bool moveBackwardOneStep(Tree*& t) override;
  bool moveForward() override;
  bool moveBackward() override;
  bool reset() override;

 private:
  bool stepFront(Tree*& t);
  bool stepTail(Tree*& t);
  bool keepWindowNonEmpty(bool moved);
  bool frontBackOverTokens(long need);
};

/// Measures windows in statements: a window is big enough once it lists
/// mergeLists mergeable statements (mergeable, not skippable) that hold
/// mergeTokens tokens together. front and tail both mark the last statement
/// taken; the window is merge_list.
class VectorMergerOnLists : public VectorMerger {
 public:
  std::list<Tree*> merge_list;  ///< the window's statements, oldest first

  VectorMergerOnLists(SerializedTree& sequence, TraGenConfiguration& cfg);
  bool mergeTreeVectors(TreeVector* mv) override;
  int enoughForMerge() override;
  /// Takes the next statement after t into the list, in place of the
  /// statements it encloses.
  bool moveForwardOneStep(Tree*& t) override;
  /// Fills the list backward from t; always false.
  bool moveBackwardOneStep(Tree*& t) override;
  /// Drops the oldest statement of a full window, then takes statements
  /// until the window is big enough.
  bool moveForward() override;
  /// Does nothing: false.
  bool moveBackward() override;
  bool reset() override;

  /// The first statement at or after t, lifted to its outermost atomic
  /// ancestor when that one is mergeable; null if none.
  Tree* get_next_mergeable_node(Tree* t);
  /// The first statement at or before t going backward; null if none.
  Tree* get_previous_mergeable_node(Tree* t);
  /// Puts up to n statements found backward from t in front of l; how many,
  /// or -1 for a null t or an n below 1.
  int add_mergeable_nodes_before(Tree* t, int n, std::list<Tree*>& l);

 private:
  bool isStatement(Tree* n);
  /// The node before x: the one just before x's subtree in the sequence.
  Tree* nodeBefore(Tree* x);
  /// Where a backward walk goes from n: over a statement or an atomic node
  /// as a whole, else to the previous neighbour.
  Tree* stepBack(Tree* n);
  void takeFirstNodeIfStatement();
  /// Appends n in place of the listed statements it encloses; whether it
  /// replaced one with fewer tokens than itself.
  bool takeStatement(Tree* n);
};
