// Slices and semantic threads of a program dependence graph.
#pragma once

#include <set>
#include <vector>

#include "depgraph/pdgraph.h"

/// Decides which nodes a slice may contain.
class ISlicingCriteria {
 public:
  virtual ~ISlicingCriteria() = default;
  virtual bool inSlice(GraphNode* node) = 0;
};

/// Lets every node into a slice. One object serves the whole process.
class SlicingCriteriaAcceptAll : public ISlicingCriteria {
 public:
  static SlicingCriteriaAcceptAll* instance();
  bool inSlice(GraphNode*) override { return true; }

 private:
  SlicingCriteriaAcceptAll() = default;
};

/// Slices hold the nodes of their source graph itself, not copies, together
/// with copies of its description; they are new graphs owned by the caller,
/// and so are the threads. Walks keep their stack on the heap, so a
/// dependence chain of any length is sliced without deep recursion.
class PdgCarver {
 public:
  /// The nodes reachable from start along successor edges.
  static Graph* forwardSlice(Graph* g, GraphNode* start, ISlicingCriteria* criteria);
  /// The nodes from which start is reachable.
  static Graph* backwardSlice(Graph* g, GraphNode* start, ISlicingCriteria* criteria);
  /// The forward slice of start; threshold plays no part.
  static Graph* semanticThread(Graph* g, GraphNode* start, ISlicingCriteria* criteria,
                               float threshold);
  /// Forward slices of every node not yet covered, in "line" order, with the
  /// slices that share more than threshold nodes merged into one thread.
  static std::vector<Graph*> semanticThreads(Graph* g, ISlicingCriteria* criteria,
                                             float threshold);
  /// threads with thread merged in: every thread sharing more than threshold
  /// nodes with it is absorbed (and deleted), and the grown thread is compared
  /// again until nothing overlaps it; it then goes to the end of the list.
  /// thread itself stays the caller's, whether or not it is in the result.
  static std::vector<Graph*> addSemanticThread(std::vector<Graph*>& threads, Graph* thread,
                                               ISlicingCriteria* criteria, float threshold);
  /// A new slice of g from start, forward or backward; empty (no entry node)
  /// when start is rejected or not in g, never null.
  static Graph* depthFirstTraverse(Graph* g, GraphNode* start, ISlicingCriteria* criteria,
                                   bool forward);
  /// Adds to slice, in depth-first pre-order, the nodes of g reachable from
  /// node that criteria accepts and visited does not yet hold; returns slice.
  static Graph* depthFirstTraverse(Graph* g, GraphNode* node, ISlicingCriteria* criteria,
                                   std::set<GraphNode*>& visited, Graph* slice, bool forward);
};
