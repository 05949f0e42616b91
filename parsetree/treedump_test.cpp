/*
 * Builds a three-node tree by hand, dumps it through ParseTree into a temporary directory, and
 * compares the resulting files and the messages on standard error. Kinds, line ranges and token
 * counts are set directly, with no parser involved, so the expected text follows from the fixture.
 * Further cases meet existing files, a missing directory and a full device, and a very deep chain
 * shows that the walk does not recurse.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "parsetree/synmodel.h"
#include "testing/registry.h"
#include "testing/run_program.h"

namespace {

Tree* adopt(Tree* parent, std::initializer_list<Tree*> children) {
  for (Tree* child : children) {
    parent->addChild(child);
    child->parent = parent;
  }
  return parent;
}

Tree* leaf(int type, int line) {
  Tree* node = new Terminal(type, new std::string("x"), line);
  node->tokenCount = 1;
  return node;
}

// start(1..3, 7 tokens) over a leaf of kind '"' on line 1 and one of T_VARIABLE on line 3.
struct DumpFixture : testing::Test {
  std::string dir = makeTempDir();
  // Takes the addresses of the registry's maps before SetUp has registered the names; this works
  // because the dumps look names up only when they run.
  ParseTree tree{nullptr, 3, &testKinds().id2name, &testKinds().name2id};

  void SetUp() override {
    registerNodeKinds({"start", "'\"'", "T_VARIABLE"});
    tree.root = adopt(new NonTerminal(0), {leaf(1, 1), leaf(2, 3)});
    tree.root->min = 1;
    tree.root->max = 3;
    // Deliberately not the sum of the leaves, which would be 2: the dumps must print the stored
    // count and not work one out.
    tree.root->tokenCount = 7;
    tree.filename = "a \"b\".php";
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  std::string base() { return dir + "/out"; }
};

TEST_F(DumpFixture, GrpListsNodesInPreorderWithEdgesBeforeEachChild) {
  ASSERT_TRUE(tree.dumpParseTree(base().c_str(), false));
  EXPECT_EQ(readFile(base() + ".grp"),
            "# a \"b\".php\n"
            "n 1 start [min,max]=[1,3] TC=7\n"
            "e 1 2\n"
            "n 2 '\"' [min,max]=[1,1] TC=1\n"
            "e 1 3\n"
            "n 3 T_VARIABLE [min,max]=[3,3] TC=1\n");
}

TEST_F(DumpFixture, DotQuotesTheGraphNameAndEveryKindName) {
  ASSERT_TRUE(tree.outputParseTree2Dot(base().c_str(), false));
  EXPECT_EQ(readFile(base() + ".dot"),
            "# This graph is supposed to be a parse tree.\n"
            "digraph \"a \\\"b\\\".php\" {\n"
            "nodeid1 [ type=0, typeName=\"start\", min=1, max=3, tokenCount=7 ] ;\n"
            "nodeid1 -> nodeid2\n"
            "nodeid2 [ type=1, typeName=\"'\\\"'\", min=1, max=1, tokenCount=1 ] ;\n"
            "nodeid1 -> nodeid3\n"
            "nodeid3 [ type=2, typeName=\"T_VARIABLE\", min=3, max=3, tokenCount=1 ] ;\n"
            "}\n");
}

TEST_F(DumpFixture, GraphvizReadsTheDotFile) {
  if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "Graphviz dot is not installed";
  ASSERT_TRUE(tree.outputParseTree2Dot(base().c_str(), false));
  // The canon format makes dot parse the graph and print it back without a layout; an empty error
  // stream also rules out mere syntax warnings.
  ProgramRun run = runProgram("dot -Tcanon '" + base() + ".dot'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(DumpFixture, ExistingFileIsKeptUnlessOverwriting) {
  // The temporary stream closes at the end of the statement, so "old" is on disk before the dump
  // looks for the file.
  std::ofstream(base() + ".grp") << "old";
  std::ofstream(base() + ".dot") << "old";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tree.dumpParseTree(base().c_str(), false));
  EXPECT_FALSE(tree.outputParseTree2Dot(base().c_str(), false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: parse tree dump file exists already: " + base() + ".grp ...skip\n"
            "Warning: parse tree dot file exists already: " + base() + ".dot ...skip\n");
  EXPECT_EQ(readFile(base() + ".grp"), "old");
  EXPECT_TRUE(tree.dumpParseTree(base().c_str(), true));
  EXPECT_NE(readFile(base() + ".grp"), "old");
}

TEST_F(DumpFixture, NullNameUsesTheTreesFileName) {
  tree.filename = base();
  ASSERT_TRUE(tree.dumpParseTree(nullptr, false));
  // The 3 extra characters are "# " before the name and the newline after it.
  EXPECT_EQ(readFile(base() + ".grp").substr(0, base().size() + 3), "# " + base() + "\n");
}

TEST_F(DumpFixture, FilesThatCannotBeWrittenFail) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tree.dumpParseTree((dir + "/missing/out").c_str(), false));
  // A link to /dev/full opens normally but fails when data is written, which reaches the error in
  // closeDump. Overwriting must be allowed below, or openDump would find the link and skip it.
  ASSERT_EQ(symlink("/dev/full", (base() + ".dot").c_str()), 0);
  EXPECT_FALSE(tree.outputParseTree2Dot(base().c_str(), true));
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Error: cannot open dump file: " + dir + "/missing/out.grp\n"), std::string::npos);
  std::string full = "Error: cannot write dot file: " + base() + ".dot: No space left on device\n";
  EXPECT_NE(errors.find(full), std::string::npos) << errors;
}

TEST_F(DumpFixture, DeepChainDumps) {
  // Each round puts a new node above the previous one, so after the loop this variable holds the
  // top of the chain.
  Tree* bottom = tree.root;
  for (int i = 0; i < 1000000; i++) bottom = adopt(new NonTerminal(0), {bottom});
  tree.root = bottom;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(tree.dumpParseTree(base().c_str(), false));
  EXPECT_TRUE(tree.outputParseTree2Dot(base().c_str(), false));
  testing::internal::GetCapturedStderr();
  std::ofstream sink("/dev/null");
  // 1000000 wrappers and the fixture's 3 nodes take the numbers 1 to 1000003, so the next free one
  // is 1000004.
  EXPECT_EQ(tree.root->dumpTree(sink, 1, testKinds().id2name), 1000004);
}

}  // namespace
