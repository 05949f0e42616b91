/*
 * Checks attribute lookup, node ordering, entry choice, node sharing and the number parsing of the
 * dependence graphs. Most graphs are built from a short text, and partial graphs then take nodes
 * from them by name, which creates the sharing under test. Each test deletes its graphs itself,
 * since that is what frees the nodes.
 */
#include "depgraph/pdgraph.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "depgraph/testgraphs.h"

namespace {

TEST(NameMap, GivesEachNameOneIdAndTheInvalidNameForUnknownIds) {
  NameMap names;
  EXPECT_EQ(names.addName("line"), 0);
  EXPECT_EQ(names.addName("type"), 1);
  EXPECT_EQ(names.addName("line"), 0);
  EXPECT_EQ(names.getID("type"), 1);
  EXPECT_EQ(names.getID("kind"), -1);
  EXPECT_EQ(names.getName(1), "type");
  EXPECT_EQ(names.getName(2), NameMap::getInvalidName());
  EXPECT_EQ(names.getName(-1), NameMap::getInvalidName());
}

TEST(Graph, AttributesByNameAndById) {
  Graph* graph = graphOf("node a line=7-9\nnode b");
  GraphNode* a = nodeNamed(graph, "a");
  EXPECT_EQ(graph->getNodeAttribute("line", a), "7-9");
  EXPECT_EQ(a->getAttribute(graph->getAttributeID("line")), "7-9");
  EXPECT_EQ(graph->getNodeAttribute("line", nodeNamed(graph, "b")), NameMap::getInvalidName());
  // An unregistered name gives -1, and a node stores nothing under -1, so a lookup by name that
  // fails ends in the invalid name without a special case.
  EXPECT_EQ(graph->getAttributeID("type"), -1);
  EXPECT_EQ(a->getAttribute(-1), NameMap::getInvalidName());
  delete graph;
}

TEST(Graph, AddsANodeOnce) {
  Graph* graph = graphOf("a -> b");
  graph->addNode(nodeNamed(graph, "a"));
  EXPECT_EQ(graph->nodeCount(), 2);
  delete graph;
}

TEST(Graph, ReordersByTheNumbersOfAnAttribute) {
  Graph* graph = graphOf(
      "node late line=12\nnode none\nnode range line=7-9\nnode early line=7\n"
      "node broken line=x\nnode alsoEarly line=7");
  // The two nodes at 7 tie and keep their order, as do "none" and "broken", which both yield no
  // numbers. {7} precedes {7, 9} as its prefix.
  EXPECT_EQ(namesOf(graph->reorderNodes("line")), "early alsoEarly range late none broken");
  delete graph;
}

TEST(Graph, UpdateEntriesForTreeFindsTheRoot) {
  struct Case {
    const char* text;
    const char* entry;  // empty: no entry
  };
  // In turn: a set entry wins even though a points to it; the root is found behind nodes with
  // predecessors; a cycle has no root, so the first node serves; no nodes give null.
  const Case cases[] = {
      {"a -> b\nentry b", "b"},
      {"b -> c\na -> b", "a"},
      {"a -> b -> a", "a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    Graph* graph = graphOf(c.text);
    GraphNode* entry = graph->updateEntriesForTree();
    if (*c.entry == '\0') {
      EXPECT_EQ(entry, nullptr) << c.text;
    } else {
      ASSERT_NE(entry, nullptr) << c.text;
      EXPECT_EQ(entry->name, c.entry) << c.text;
      EXPECT_EQ(graph->getEntry(), entry);
    }
    delete graph;
  }
}

TEST(Graph, UpdateEntriesForTreeIgnoresEdgesFromOutside) {
  Graph* whole = graphOf("a -> b -> c");
  Graph* part = new Graph;
  // Adding c first separates the root search from the fallback: c has its predecessor b inside the
  // part, while b's predecessor a is outside. Taking the first node would give c.
  part->addNode(nodeNamed(whole, "c"));
  part->addNode(nodeNamed(whole, "b"));
  EXPECT_EQ(part->updateEntriesForTree()->name, "b");
  delete part;
  delete whole;
}

TEST(Graph, IntersectAndCombineKeepTheFirstGraphsOrderAndDescription) {
  Graph* whole = graphOf("graph name=f file=f.php\nidname 4 if\na -> b -> c -> d");
  Graph* left = new Graph;
  Graph* right = new Graph;
  left->copyDescription(*whole);
  for (const char* name : {"c", "a", "b"}) left->addNode(nodeNamed(whole, name));
  for (const char* name : {"d", "b", "c"}) right->addNode(nodeNamed(whole, name));
  left->setEntry(nodeNamed(whole, "a"));
  right->setEntry(nodeNamed(whole, "d"));

  Graph* common = Graph::intersect(left, right);
  Graph* both = Graph::combine(left, right);
  // The right graph lists b before c, so "c b" shows that the left order is kept. The left entry a
  // is not in the right graph, which leaves the common graph without one.
  EXPECT_EQ(namesOf(common), "c b");
  EXPECT_EQ(common->getEntry(), nullptr);
  EXPECT_EQ(namesOf(both), "c a b d");
  EXPECT_EQ(both->getEntry()->name, "a");
  EXPECT_EQ(both->name + " " + both->fileName + " " + both->idNames[4], "f f.php if");
  Graph* empty = new Graph;
  Graph* fromRight = Graph::combine(empty, right);
  EXPECT_EQ(fromRight->getEntry()->name, "d");
  for (Graph* graph : {common, both, empty, fromRight, left, right, whole}) delete graph;
}

// The nodes are shared; whichever graph goes last frees them, and edges to a
// node that was freed disappear from the nodes that survive it. The
// sanitizers check that every node is freed exactly once.
TEST(Graph, SharedNodesAreFreedByTheLastGraphInAnyOrder) {
  for (bool sourceFirst : {true, false}) {
    Graph* source = graphOf("a -> b -> c\na -> c");
    Graph* part = new Graph;
    part->addNode(nodeNamed(source, "b"));
    part->addNode(nodeNamed(source, "c"));
    GraphNode* b = nodeNamed(source, "b");
    GraphNode* c = nodeNamed(source, "c");
    // Deleting the source first frees only a, since the part still holds b and c; both lose their
    // edge from a and keep the one between them. Deleting the part first frees nothing, so a keeps
    // both successors.
    if (sourceFirst) {
      delete source;
      EXPECT_TRUE(b->predecessors.empty());
      EXPECT_EQ(namesOf(c->predecessors), "b");
      EXPECT_EQ(namesOf(b->successors), "c");
      delete part;
    } else {
      delete part;
      EXPECT_EQ(namesOf(nodeNamed(source, "a")->successors), "b c");
      delete source;
    }
  }
}

TEST(Numbers, GetNumbersSplitsAtTheSeparator) {
  struct Case {
    std::string text;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {"7", {7}},      {"7-9", {7, 9}}, {"7-9-11", {7, 9, 11}}, {"", {}},
      {"7-", {}},      {"-7", {}},      {"7-x", {}},           {"7 ", {}},
      {"99999999999", {}},
  };
  // Each case is copied because getNumbers takes a non-const reference and the table is const.
  for (Case c : cases) EXPECT_EQ(getNumbers(c.text, '-'), c.numbers) << c.text;
  // With a comma as separator the minus belongs to the number, so -4 is read, unlike "-7" split at
  // '-'.
  std::string listed = "3,-4";
  EXPECT_EQ(getNumbers(listed, ','), std::vector<int>({3, -4}));
}

TEST(Numbers, EnumerateNumersSpansSmallestToLargest) {
  struct Case {
    std::vector<int> numbers;
    std::set<int> lines;
  };
  // The last two spans exceed maxEnumeratedSpan, so just the listed ends come back. The very last
  // also has a difference too large for an int.
  const Case cases[] = {
      {{}, {}},
      {{7}, {7}},
      {{7, 9}, {7, 8, 9}},
      {{9, 7}, {7, 8, 9}},
      {{7, 9, 11}, {7, 8, 9, 10, 11}},
      {{1, 2000000000}, {1, 2000000000}},
      {{INT_MIN, INT_MAX}, {INT_MIN, INT_MAX}},
  };
  for (Case c : cases) EXPECT_EQ(enumerateNumers(c.numbers), c.lines);
}

}  // namespace
