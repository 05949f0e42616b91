/*
 * Checks the text format for graphs from a string and from a file: what a valid text builds, and
 * the exact message for each kind of malformed line. Successful reads return a graph that the test
 * deletes; failed ones return null, so there is nothing to free.
 */
#include "depgraph/graphtext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "depgraph/testgraphs.h"
#include "testing/run_program.h"

namespace {

// Needs KINDRED_SOURCE_DIR in the environment, since a std::string cannot be built from the null
// that getenv gives otherwise.
std::string fixture(const std::string& name) {
  return std::string(std::getenv("KINDRED_SOURCE_DIR")) + "/testdata/depgraph/" + name;
}

TEST(GraphText, ReadsNodesEdgesEntryAndDescription) {
  // The edge line creates b and c, and the later "node c" adds its attribute to the existing node,
  // so the names stay a, b, c. The edge from b to c is read before the one from a to c, which puts
  // b first among c's predecessors.
  Graph* graph = graphOf(
      "# comment\n"
      "graph name=total file=src/total.php\n"
      "idname 12 unticked_statement\n"
      "\n"
      "node a type=12 line=7-9   # trailing comment\n"
      "a -> b -> c\n"
      "a -> c\n"
      "node c line=11\n"
      "entry b\n");
  EXPECT_EQ(graph->name, "total");
  EXPECT_EQ(graph->fileName, "src/total.php");
  EXPECT_EQ(graph->idNames[12], "unticked_statement");
  EXPECT_EQ(namesOf(graph), "a b c");
  GraphNode* a = nodeNamed(graph, "a");
  EXPECT_EQ(graph->getNodeAttribute("type", a) + " " + graph->getNodeAttribute("line", a), "12 7-9");
  EXPECT_EQ(graph->getNodeAttribute("line", nodeNamed(graph, "c")), "11");
  EXPECT_EQ(namesOf(a->successors), "b c");
  EXPECT_EQ(namesOf(nodeNamed(graph, "c")->predecessors), "b a");
  EXPECT_EQ(graph->getEntry()->name, "b");
  delete graph;
}

TEST(GraphText, RejectsMalformedLinesWithTheirNumber) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Line numbers start at 1, as the two-line row shows. The number 99999999999 does not fit an int
  // and is refused with the same message as the word x.
  const Case cases[] = {
      {"a -> b\nedge a b", "2: expected node, an edge (a -> b), entry, graph or idname, not 'edge'"},
      {"a -> b ->", "1: an edge line is NAME -> NAME [-> NAME]..."},
      {"a -> -> b", "1: an edge line is NAME -> NAME [-> NAME]..."},
      {"node", "1: node wants a name: node NAME [KEY=VALUE]..."},
      {"node line=7", "1: node wants a name: node NAME [KEY=VALUE]..."},
      {"node a line", "1: attribute wants KEY=VALUE, not 'line'"},
      {"node a =7", "1: attribute wants KEY=VALUE, not '=7'"},
      {"entry a b", "1: entry wants one node name"},
      {"graph title=x", "1: graph settings are name=TEXT and file=TEXT, not 'title=x'"},
      {"idname x if", "1: idname wants a number and a name: idname NUMBER NAME"},
      {"idname 99999999999 if", "1: idname wants a number and a name: idname NUMBER NAME"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::string error;
    EXPECT_EQ(readGraph(in, error), nullptr) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(GraphText, ReadsFilesAndNamesThemInErrors) {
  std::string error;
  Graph* graph = readGraphFile(fixture("function.graph"), error);
  ASSERT_NE(graph, nullptr) << error;
  EXPECT_EQ(graph->nodeCount(), 7);
  delete graph;

  std::string missing = fixture("missing.graph");
  EXPECT_EQ(readGraphFile(missing, error), nullptr);
  EXPECT_EQ(error, missing + ": cannot open");

  std::string broken = makeTempDir() + "/broken.graph";
  // The unnamed stream is destroyed at the end of this statement, which closes the file, so its
  // text is written out before readGraphFile opens it.
  std::ofstream(broken) << "a -> b\nnode\n";
  EXPECT_EQ(readGraphFile(broken, error), nullptr);
  EXPECT_EQ(error, broken + ":2: node wants a name: node NAME [KEY=VALUE]...");
}

}  // namespace
