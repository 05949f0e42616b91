/*
 * Checks slicing along dependence edges and the merging of overlapping slices into threads. Graphs
 * are stated as text, and results are compared as lists of node names, so the order in which the
 * walk finds nodes is fixed along with the set. Slices hold the nodes of the source graph itself,
 * so they are read while that graph is still alive. Each test deletes the slices, threads and
 * graphs it receives.
 */
#include "depgraph/pdgcarver.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "depgraph/testgraphs.h"

namespace {

// Points to the one static object, which must not be deleted.
ISlicingCriteria* all() { return SlicingCriteriaAcceptAll::instance(); }

// Rejects the nodes it names.
class Rejecting : public ISlicingCriteria {
 public:
  // Matches by name instead of by pointer, so the criteria can be set up without looking up nodes.
  explicit Rejecting(std::set<std::string> names) : names(std::move(names)) {}
  bool inSlice(GraphNode* node) override { return names.count(node->name) == 0; }

 private:
  std::set<std::string> names;
};

// Keeps the order of the threads and of the nodes within each, so a comparison also notices a
// changed merge order.
std::string threadNames(const std::vector<Graph*>& threads) {
  std::string names;
  for (Graph* thread : threads) names += "{" + namesOf(thread) + "}";
  return names;
}

// Also empties the list, so a test can fill the same variable again without keeping pointers to
// deleted graphs.
void deleteAll(std::vector<Graph*>& graphs) {
  for (Graph* graph : graphs) delete graph;
  graphs.clear();
}

TEST(Slice, ForwardAndBackwardFollowTheEdges) {
  struct Case {
    const char* text;
    const char* start;
    const char* forward;
    const char* backward;
  };
  // The walk goes deep first: from a, it reaches d through b before it turns to c, giving "a b d
  // c". Backward from d, c comes before b because its edge to d was read first. In the cycle the
  // walk ends when it meets b again.
  const Case cases[] = {
      {"a -> b -> c", "b", "b c", "b a"},
      {"a -> b -> c -> a", "b", "b c a", "b a c"},
      {"a -> b\na -> c -> d\nb -> d", "a", "a b d c", "a"},
      {"a -> b\na -> c -> d\nb -> d", "d", "d", "d c a b"},
  };
  for (const Case& c : cases) {
    Graph* graph = graphOf(c.text);
    GraphNode* start = nodeNamed(graph, c.start);
    Graph* forward = PdgCarver::forwardSlice(graph, start, all());
    Graph* backward = PdgCarver::backwardSlice(graph, start, all());
    EXPECT_EQ(namesOf(forward), c.forward) << c.text;
    EXPECT_EQ(namesOf(backward), c.backward) << c.text;
    EXPECT_EQ(forward->getEntry(), start);
    EXPECT_EQ(backward->getEntry(), start);
    delete forward;
    delete backward;
    delete graph;
  }
}

TEST(Slice, CopiesTheSourceDescription) {
  Graph* graph = graphOf("graph name=f file=f.php\nidname 3 if\nnode a line=4\na -> b");
  // The threshold of 5 exceeds the two nodes of the slice, yet must not change the result.
  Graph* slice = PdgCarver::semanticThread(graph, nodeNamed(graph, "a"), all(), 5);
  EXPECT_EQ(slice->name + " " + slice->fileName + " " + slice->idNames[3], "f f.php if");
  EXPECT_EQ(slice->getNodeAttribute("line", nodeNamed(slice, "a")), "4");
  delete slice;
  delete graph;
}

TEST(Slice, StopsAtRejectedNodesAndNodesOutsideTheGraph) {
  Graph* whole = graphOf("a -> b -> c\na -> d -> c -> e");
  Graph* part = new Graph;
  // part shares its nodes with whole, so a's edge to b is still there although part does not hold
  // b.
  for (const char* name : {"a", "d", "c", "e"}) part->addNode(nodeNamed(whole, name));
  Rejecting rejectD({"d"});

  // In turn: with d rejected, c is still reached through b; with b not held, c is reached through
  // d; a start outside the graph gives an empty slice; so does a start that the criteria reject.
  Graph* slices[] = {
      PdgCarver::forwardSlice(whole, nodeNamed(whole, "a"), &rejectD),
      PdgCarver::forwardSlice(part, nodeNamed(whole, "a"), all()),
      PdgCarver::forwardSlice(part, nodeNamed(whole, "b"), all()),
      PdgCarver::forwardSlice(whole, nodeNamed(whole, "d"), &rejectD),
  };
  EXPECT_EQ(namesOf(slices[0]), "a b c e");
  EXPECT_EQ(namesOf(slices[1]), "a d c e");
  for (Graph* empty : {slices[2], slices[3]}) {
    EXPECT_EQ(empty->nodeCount(), 0);
    EXPECT_EQ(empty->getEntry(), nullptr);
  }
  for (Graph* slice : slices) delete slice;
  delete part;
  delete whole;
}

// Far deeper than the call stack would allow a recursive walk to go.
TEST(Slice, WalksAMillionNodeChain) {
  const int length = 1000000;
  Graph* chain = chainOf(length);
  // Each walk starts at the end from which all the other nodes lie ahead, so both go to the full
  // depth.
  Graph* forward = PdgCarver::forwardSlice(chain, chain->getNodes().front(), all());
  Graph* backward = PdgCarver::backwardSlice(chain, chain->getNodes().back(), all());
  EXPECT_EQ(forward->nodeCount(), length);
  EXPECT_EQ(backward->nodeCount(), length);
  delete chain;
  delete forward;
  delete backward;
}

TEST(SemanticThreads, MergeThreadsSharingMoreThanTheThreshold) {
  // In line order: x's slice {x c}, y's slice {y c}, z's slice {z}.
  const char* text =
      "node x line=1\nnode y line=2\nnode c line=3\nnode z line=4\n"
      "x -> c\ny -> c";
  struct Case {
    float threshold;
    const char* threads;
  };
  // x's and y's slices share one node, c. One is more than 0 and 0.5 but not more than 1, so the
  // last row keeps them apart and c is in both. In a merged thread y's slice comes first, since
  // the newer slice absorbs the older one. z shares nothing, and 0 is not more than 0.
  const Case cases[] = {
      {0, "{y c x}{z}"},
      {0.5, "{y c x}{z}"},
      {1, "{x c}{y c}{z}"},
  };
  for (const Case& c : cases) {
    Graph* graph = graphOf(text);
    std::vector<Graph*> threads = PdgCarver::semanticThreads(graph, all(), c.threshold);
    EXPECT_EQ(threadNames(threads), c.threads) << c.threshold;
    deleteAll(threads);
    delete graph;
  }
}

TEST(SemanticThreads, CoveredAndRejectedNodesStartNoThread) {
  // b is covered by a's thread, so its own slice {b d} never becomes one;
  // with a rejected, b starts the first thread and a is in none.
  Graph* graph = graphOf(
      "node a line=1\nnode b line=2\nnode d line=4\nnode e line=5\n"
      "a -> b -> d\ne -> d");
  // At threshold 1 the common node d is not enough to join the two threads.
  std::vector<Graph*> threads = PdgCarver::semanticThreads(graph, all(), 1);
  EXPECT_EQ(threadNames(threads), "{a b d}{e d}");
  deleteAll(threads);
  Rejecting rejectA({"a"});
  threads = PdgCarver::semanticThreads(graph, &rejectA, 1);
  EXPECT_EQ(threadNames(threads), "{b d}{e d}");
  deleteAll(threads);
  delete graph;
}

TEST(SemanticThreads, AGrownThreadIsComparedAgain) {
  // With threshold 1, {a b c} and {c d e} stay apart. {a b d} absorbs the
  // first (two shared nodes) but not the second (one); grown by the first it
  // shares c and d with the second and absorbs it too.
  Graph* graph = graphOf("node a\nnode b\nnode c\nnode d\nnode e");
  // Makes a thread by hand from nodes of graph, which must therefore outlive the use of the
  // threads.
  auto threadOf = [graph](std::vector<const char*> names) {
    Graph* thread = new Graph;
    for (const char* name : names) thread->addNode(nodeNamed(graph, name));
    return thread;
  };
  std::vector<Graph*> threads = {threadOf({"a", "b", "c"}), threadOf({"c", "d", "e"})};
  Graph* added = threadOf({"a", "b", "d"});
  // Both graphs in threads are absorbed and deleted by this call, so only result may be used and
  // freed afterwards. The merged graph is a new one, which is why added is deleted separately.
  std::vector<Graph*> result = PdgCarver::addSemanticThread(threads, added, all(), 1);
  EXPECT_EQ(threadNames(result), "{a b d c e}");
  delete added;
  deleteAll(result);

  // A thread without nodes is not put on the list, even at threshold 0, and stays the caller's to
  // delete.
  Graph* empty = new Graph;
  std::vector<Graph*> none;
  EXPECT_TRUE(PdgCarver::addSemanticThread(none, empty, all(), 0).empty());
  delete empty;
  delete graph;
}

}  // namespace
