#include "depgraph/pdgcarver.h"

#include <algorithm>

SlicingCriteriaAcceptAll* SlicingCriteriaAcceptAll::instance() {
  static SlicingCriteriaAcceptAll scSingleton;
  return &scSingleton;
}

Graph* PdgCarver::forwardSlice(Graph* g, GraphNode* start, ISlicingCriteria* criteria) {
  return depthFirstTraverse(g, start, criteria, true);
}

Graph* PdgCarver::backwardSlice(Graph* g, GraphNode* start, ISlicingCriteria* criteria) {
  return depthFirstTraverse(g, start, criteria, false);
}

Graph* PdgCarver::semanticThread(Graph* g, GraphNode* start, ISlicingCriteria* criteria,
                                 float) {
  return forwardSlice(g, start, criteria);
}

Graph* PdgCarver::depthFirstTraverse(Graph* g, GraphNode* start, ISlicingCriteria* criteria,
                                     bool forward) {
  Graph* slice = new Graph;
  slice->copyDescription(*g);
  std::set<GraphNode*> visited;
  depthFirstTraverse(g, start, criteria, visited, slice, forward);
  if (slice->nodeCount() > 0) slice->setEntry(start);
  return slice;
}

namespace {

// A node on the explicit stack of a slice walk, with the index of the next
// neighbour to walk to.
struct PendingNode {
  GraphNode* node;
  size_t next;
};

// Whether the walk goes on from node: the criteria accept it, it is seen for
// the first time (it stays seen even when g lacks it) and g holds it.
bool enterNode(Graph* g, GraphNode* node, ISlicingCriteria* criteria,
               std::set<GraphNode*>& visited, Graph* slice) {
  if (!criteria->inSlice(node)) return false;
  if (!visited.insert(node).second) return false;
  if (!g->hasNode(node)) return false;
  slice->addNode(node);
  return true;
}

}  // namespace

Graph* PdgCarver::depthFirstTraverse(Graph* g, GraphNode* node, ISlicingCriteria* criteria,
                                     std::set<GraphNode*>& visited, Graph* slice,
                                     bool forward) {
  if (!enterNode(g, node, criteria, visited, slice)) return slice;
  std::vector<PendingNode> stack{{node, 0}};
  while (!stack.empty()) {
    PendingNode& top = stack.back();
    const std::vector<GraphNode*>& next = forward ? top.node->successors : top.node->predecessors;
    if (top.next == next.size()) {
      stack.pop_back();
      continue;
    }
    GraphNode* neighbour = next[top.next++];
    if (enterNode(g, neighbour, criteria, visited, slice)) stack.push_back({neighbour, 0});
  }
  return slice;
}

namespace {

bool contains(const std::vector<Graph*>& threads, Graph* thread) {
  return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

}  // namespace

std::vector<Graph*> PdgCarver::semanticThreads(Graph* g, ISlicingCriteria* criteria,
                                               float threshold) {
  std::vector<Graph*> threads;
  std::set<GraphNode*> covered;
  for (GraphNode* node : g->reorderNodes("line")) {
    if (covered.count(node) || !criteria->inSlice(node)) continue;
    Graph* thread = forwardSlice(g, node, criteria);
    if (thread->nodeCount() == 0) {
      delete thread;
      continue;
    }
    covered.insert(thread->getNodes().begin(), thread->getNodes().end());
    threads = addSemanticThread(threads, thread, criteria, threshold);
    if (!contains(threads, thread)) delete thread;
  }
  return threads;
}

namespace {

// Moves every thread that shares more than threshold nodes with candidate
// out of threads into one new graph (deleting it), and returns that graph;
// the graph has no nodes when nothing overlapped.
Graph* absorbOverlapping(std::vector<Graph*>& threads, Graph* candidate, float threshold) {
  Graph* merged = new Graph;
  merged->name = candidate->name;
  merged->fileName = candidate->fileName;
  std::vector<Graph*> kept;
  for (Graph* thread : threads) {
    Graph* common = Graph::intersect(thread, candidate);
    if (static_cast<float>(common->nodeCount()) > threshold) {
      Graph* grown = Graph::combine(merged, thread);
      delete merged;
      delete thread;
      merged = grown;
    } else {
      kept.push_back(thread);
    }
    delete common;
  }
  threads.swap(kept);
  return merged;
}

}  // namespace

// Each round absorbs the threads overlapping the candidate and grows the
// candidate by them, then compares the grown candidate again with the threads
// that are left, until a round absorbs nothing. The grown candidates of
// earlier rounds are the function's own and are deleted as they are replaced.
std::vector<Graph*> PdgCarver::addSemanticThread(std::vector<Graph*>& threads, Graph* thread,
                                                 ISlicingCriteria*, float threshold) {
  std::vector<Graph*> kept = threads;
  if (thread->nodeCount() == 0) return kept;
  Graph* candidate = thread;
  while (true) {
    Graph* merged = absorbOverlapping(kept, candidate, threshold);
    if (merged->nodeCount() == 0) {
      delete merged;
      kept.push_back(candidate);
      return kept;
    }
    Graph* bigger = Graph::combine(candidate, merged);
    delete merged;
    if (candidate != thread) delete candidate;
    candidate = bigger;
  }
}
