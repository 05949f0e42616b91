// Window mergers: one vector per window of adjacent subtrees of the
// serialized sequence.
#pragma once

#include <cstdio>

#include "vectors/featcount.h"
#include "vectors/linearize.h"
#include "vectors/nodeclass.h"

/// The abstract merger: the window (front and tail), its size threshold and
/// the output loop. tail ends the window and is not merged; a null tail means
/// the window runs to the end of the sequence.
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
