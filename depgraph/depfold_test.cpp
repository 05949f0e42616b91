/*
 * Pins the trees, line ranges and warnings that a syntax graph yields when it is mapped to a parse
 * tree, for the whole graph and for the lines of a slice. Graphs come from short texts, fixture
 * files or a generated chain, and a result is compared in printed form, where brackets show kind
 * and nesting at once. The kind registry and the fake kind id outlive a single test, so the
 * fixture class resets both. Trees and graphs are released separately, since deleting one leaves
 * the other alone.
 */
#include "depgraph/depfold.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "depgraph/testgraphs.h"
#include "testing/registry.h"

namespace {

// KINDRED_SOURCE_DIR must be set in the environment: getenv gives null otherwise, and a
// std::string must not be built from null.
std::string fixture(const std::string& name) {
  return std::string(std::getenv("KINDRED_SOURCE_DIR")) + "/testdata/depgraph/" + name;
}

// The caller deletes the graph. A failed read is recorded with the reader's error but does not
// stop the test here, so null can still be returned.
Graph* fixtureGraph(const std::string& name) {
  std::string error;
  Graph* graph = readGraphFile(fixture(name), error);
  EXPECT_NE(graph, nullptr) << error;
  return graph;
}

std::string printed(Tree* tree) {
  testing::internal::CaptureStdout();
  tree->print();
  return testing::internal::GetCapturedStdout();
}

// A tree in which no node has usable lines gives {INT_MAX, -1}, the neutral start for folding
// minimum and maximum.
std::pair<int, int> linesOf(Tree* tree) { return {tree->min, tree->max}; }

// What one mapping of a graph stated in text produced.
struct Mapped {
  std::string tree;  // printed, or "null"
  std::pair<int, int> lines;
  std::string warnings;
};

// The stderr capture covers the mapping alone and is closed before the tree is printed. A null
// tree keeps the text "null" and the range {0, 0}, which differs from a tree without lines.
Mapped mapWhole(const std::string& text) {
  Graph* ast = graphOf(text);
  testing::internal::CaptureStderr();
  Tree* tree = GraphTreeMapper("line", &testKinds()).graph2tree(ast);
  Mapped mapped{"null", {0, 0}, testing::internal::GetCapturedStderr()};
  if (tree != nullptr) mapped = {printed(tree), linesOf(tree), mapped.warnings};
  delete tree;
  delete ast;
  return mapped;
}

// Every warning names a node by its address, which a test cannot know.
std::string withoutAddresses(std::string text) {
  // The text "node (" is six characters long, so open + 6 is the first character of the address.
  // Searching on from open + 1 finds further warnings in the same text.
  for (size_t open = text.find("node ("); open != std::string::npos; open = text.find("node (", open + 1)) {
    size_t close = text.find(')', open);
    text.replace(open + 6, close - open - 6, "ADDR");
  }
  return text;
}

class Mapper : public testing::Test {
 protected:
  void SetUp() override { registerNodeKinds({}); }
  void TearDown() override {
    GraphTreeMapper::getFakeTypeID() = -1;
    registerNodeKinds({});
  }
};

TEST_F(Mapper, LineTexts) {
  struct Case {
    const char* text;
    std::pair<int, int> lines;
    const char* warning;
  };
  // A parent's range grows over its children: 7-9 with a child at 12 gives 7 to 12. Of 7-9-11 the
  // first two numbers count, so the range ends at 9 despite the third.
  const Case cases[] = {
      {"node a type=1 line=7", {7, 7}, ""},
      {"node a type=1 line=7-9", {7, 9}, ""},
      {"node a type=1 line=7-9\nnode b type=2 line=12\na -> b", {7, 12}, ""},
      {"node a type=1 line=7-9-11",
       {7, 9},
       "Warning: GraphTreeMapper::copySubtrees: node (ADDR) has more than two line numbers: 7-9-11\n"},
      {"node a type=1 line=seven",
       {INT_MAX, -1},
       "Warning: GraphTreeMapper::copySubtrees: node (ADDR) has invalid line numbers: seven\n"},
      {"node a type=1", {INT_MAX, -1}, ""},
  };
  for (const Case& c : cases) {
    Mapped mapped = mapWhole(c.text);
    EXPECT_EQ(mapped.lines, c.lines) << c.text;
    EXPECT_EQ(withoutAddresses(mapped.warnings), c.warning) << c.text;
  }
}

TEST_F(Mapper, TypeTexts) {
  const std::string invalid = "Warning: GraphTreeMapper::copySubtrees: node (ADDR) has invalid type: ";
  struct Case {
    bool registryFilled;  // with kinds 0 to 2
    const char* type;     // null: no type attribute
    const char* tree;
    std::string warning;
  };
  const Case cases[] = {
      {false, "12", "[ 12 ]", ""},
      {false, "-7", "[ -7 ]", ""},
      {false, "abc", "[ -1 ]", invalid + "abc\n"},
      {false, "12abc", "[ -1 ]", invalid + "12abc\n"},
      {false, nullptr, "[ -1 ]", ""},
      {true, "2", "[ 2 ]", ""},
      {true, "3", "[ -1 ]", invalid + "3\n"},
      {true, "99999", "[ -1 ]", invalid + "99999\n"},
      {true, "-7", "[ -1 ]", invalid + "-7\n"},
  };
  for (const Case& c : cases) {
    // Three names register the kinds 0, 1 and 2, so 3 is the first number out of range. With an
    // empty registry any whole number passes, even -7.
    registerNodeKinds(c.registryFilled ? std::vector<std::string>{"a", "b", "c"}
                                       : std::vector<std::string>{});
    std::string text = std::string("node a line=3") + (c.type ? std::string(" type=") + c.type : "");
    Mapped mapped = mapWhole(text);
    EXPECT_EQ(mapped.tree, c.tree) << text;
    EXPECT_EQ(withoutAddresses(mapped.warnings), c.warning) << text;
  }
}

TEST_F(Mapper, FakeKindIsReadWhenNeeded) {
  // The id is set before the mapping, and a node without a type must pick up 9 rather than the
  // initial -1.
  GraphTreeMapper::getFakeTypeID() = 9;
  EXPECT_EQ(GraphTreeMapper::getFakeTypeName(), "<FAKE_TYPE>");
  EXPECT_EQ(mapWhole("node a line=1").tree, "[ 9 ]");
}

TEST_F(Mapper, WholeGraph) {
  Graph* ast = fixtureGraph("function.graph");
  Tree* tree = GraphTreeMapper("line").graph2tree(ast);
  EXPECT_EQ(printed(tree), "[ 1 [ 2 ][ 3 [ 4 [ 5 ][ 6 ]][ 7 ]]]");
  EXPECT_EQ(linesOf(tree), std::make_pair(1, 6));
  EXPECT_EQ(tree->children[1]->children[0]->parent, tree->children[1]);
  delete tree;
  delete ast;
}

// Nodes without a counterpart in the syntax graph hand their children's trees
// to the nearest created ancestor; several trees at the top get a fake root.
TEST_F(Mapper, PassesNodesOutsideTheSyntaxGraphThrough) {
  // The second graph shares these nodes but holds neither gap nor gap2. Their edges still lead the
  // walk on to left and right, so the whole graph must live until the last mapping is done.
  Graph* whole = graphOf(
      "node top type=1 line=1\nnode gap type=9\nnode gap2 type=9\n"
      "node left type=2 line=2\nnode right type=3 line=3-4\n"
      "top -> gap -> left\ngap -> gap2 -> right\nentry top");
  GraphTreeMapper mapper("line");
  Graph* ast = new Graph;
  // Attributes are stored by id, so the name map has to be copied before "type" and "line" can be
  // read through this graph.
  ast->copyDescription(*whole);
  for (const char* name : {"top", "left", "right"}) ast->addNode(nodeNamed(whole, name));
  ast->setEntry(nodeNamed(whole, "top"));
  Tree* tree = mapper.graph2tree(ast);
  EXPECT_EQ(printed(tree), "[ 1 [ 2 ][ 3 ]]");
  EXPECT_EQ(tree->children[1]->parent, tree);
  delete tree;

  ast->setEntry(nodeNamed(whole, "gap"));
  tree = mapper.graph2tree(ast);
  EXPECT_EQ(printed(tree), "[ -1 [ 2 ][ 3 ]]");
  EXPECT_EQ(linesOf(tree), std::make_pair(2, 4));
  delete tree;

  // From gap2 a single tree comes up, and it is returned itself without a fake root.
  ast->setEntry(nodeNamed(whole, "gap2"));
  tree = mapper.graph2tree(ast);
  EXPECT_EQ(printed(tree), "[ 3 ]");
  delete tree;

  Graph* empty = new Graph;
  EXPECT_EQ(mapper.graph2tree(empty), nullptr);
  empty->setEntry(nodeNamed(whole, "gap"));
  EXPECT_EQ(mapper.graph2tree(empty), nullptr);
  delete empty;
  delete ast;
  delete whole;
}

TEST_F(Mapper, SharedAndCyclicNodesAreReportedAndTheWalkEnds) {
  // s is entered once from a and once from b, so its warning appears twice. In the cycle below, b
  // is entered once and warned about once; the edge from c is reported separately.
  Mapped shared = mapWhole("node a type=1\nnode b type=2\nnode s type=3 line=5\na -> s\na -> b -> s");
  EXPECT_EQ(shared.tree, "[ 1 [ 3 ][ 2 [ 3 ]]]");
  EXPECT_EQ(shared.warnings,
            "Warning: a supposed Tree node has more than one parent node: s\n"
            "-> Continue anyway; may cause undefined behavior.\n"
            "Warning: a supposed Tree node has more than one parent node: s\n"
            "-> Continue anyway; may cause undefined behavior.\n");

  Mapped cycle = mapWhole("node a type=1\nnode b type=2\nnode c type=3\na -> b -> c -> b\nentry a");
  EXPECT_EQ(cycle.tree, "[ 1 [ 2 [ 3 ]]]");
  EXPECT_EQ(withoutAddresses(cycle.warnings),
            "Warning: a supposed Tree node has more than one parent node: b\n"
            "-> Continue anyway; may cause undefined behavior.\n"
            "Warning: GraphTreeMapper::copySubtrees: node (ADDR) has an edge back to b, "
            "which closes a cycle: edge not followed\n");
}

// Second form: only the constructs whose lines the slice touches.
TEST_F(Mapper, RestrictsTheTreeToTheLinesOfASlice) {
  Graph* ast = fixtureGraph("function.graph");
  struct Case {
    const char* pdg;
    const char* tree;
    std::pair<int, int> lines;
  };
  const Case cases[] = {
      {"node define line=3\nnode use line=5\ndefine -> use", "[ -1 [ 1 [ 3 [ 4 [ 6 ]][ 7 ]]]]", {1, 6}},
      {"node test line=2", "[ -1 [ 1 [ 3 [ 4 [ 5 ]]]]]", {1, 6}},
      {"node outside line=40-41\nnode none", "[ -1 ]", {INT_MAX, -1}},
      {"", "[ -1 ]", {INT_MAX, -1}},
  };
  GraphTreeMapper mapper("line");
  for (const Case& c : cases) {
    Graph* pdg = graphOf(c.pdg);
    NonTerminal* tree = mapper.graph2tree(pdg, ast);
    EXPECT_EQ(printed(tree), c.tree) << c.pdg;
    EXPECT_EQ(linesOf(tree), c.lines) << c.pdg;
    delete tree;
    delete pdg;
  }
  Graph* pdg = fixtureGraph("sum.pdg");
  Graph* empty = new Graph;
  NonTerminal* tree = mapper.graph2tree(pdg, empty);
  EXPECT_EQ(printed(tree), "[ -1 ]");
  delete tree;
  delete empty;
  delete pdg;
  delete ast;
}

TEST_F(Mapper, SecondFormReadsTheNamedLineAttribute) {
  // Reading "line" would let a match, as 1-9 contains 8. By span only b meets the slice, and its
  // tree moves up past a to the root.
  Graph* ast = graphOf("node a type=1 line=1-9 span=1-3\nnode b type=2 line=2 span=8\na -> b");
  Graph* pdg = graphOf("node p span=8");
  NonTerminal* tree = GraphTreeMapper("span").graph2tree(pdg, ast);
  EXPECT_EQ(printed(tree), "[ -1 [ 2 ]]");
  EXPECT_EQ(linesOf(tree), std::make_pair(8, 8));
  delete tree;
  delete pdg;
  delete ast;
}

TEST_F(Mapper, CopiesAMillionNodeChain) {
  const int length = 1000000;
  Graph* chain = chainOf(length);
  Tree* tree = GraphTreeMapper("line").graph2tree(chain);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(linesOf(tree), std::make_pair(1, length));
  Graph* pdg = graphOf("node p line=3");
  NonTerminal* touched = GraphTreeMapper("line").graph2tree(pdg, chain);
  EXPECT_EQ(printed(touched), "[ -1 [ 1 ]]");
  delete touched;
  delete pdg;
  delete tree;
  delete chain;
}

}  // namespace
