/*
 * Loads a good file and then one that fails to parse, twice over in one process, and checks the
 * line range, token numbering and messages of each load. Fixture paths are built from the
 * environment variable KINDRED_SOURCE_DIR, which has to be set.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "parsetree/frontend.h"
#include "parsetree/synmodel.h"

namespace {

std::string fixture(const std::string& name) {
  return std::string(getenv("KINDRED_SOURCE_DIR")) + "/testdata/" + name;
}

std::pair<long, long> rangeOf(Tree* t) { return *static_cast<std::pair<long, long>*>(t->attributes.at(NODE_TOKEN_RANGE)); }

// Every node carries its token range; the terminals count up from 1.
long checkTokenRanges(Tree* tree) {
  long terminals = 0;
  std::vector<Tree*> pending{tree};
  while (!pending.empty()) {
    Tree* t = pending.back();
    pending.pop_back();
    EXPECT_EQ(t->attributes.count(NODE_TOKEN_RANGE), 1u);
    if (t->isTerminal()) {
      EXPECT_EQ(rangeOf(t), std::make_pair(terminals + 1, terminals + 1));
    }
    terminals += t->isTerminal();
    // Children are pushed last to first, so the leftmost is popped next and terminals are met in
    // source order: for children a and b, a is counted first.
    for (auto child = t->children.rbegin(); child != t->children.rend(); ++child)
      if (*child != nullptr) pending.push_back(*child);
  }
  return terminals;
}

TEST(ParseFile, LoadsFileAfterFileWithFreshNumbering) {
  id_init();
  std::string small = fixture("parsetree/small.php"), broken = fixture("vectors/broken.php");
  for (int round = 0; round < 2; round++) {
    ParseTree* tree = parseFile(small.c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->filename, small);
    EXPECT_EQ(tree->typeCount(), typeCount(id2name));
    EXPECT_EQ(tree->getRoot()->min, 2);
    EXPECT_EQ(tree->getRoot()->max, 5);
    long tokens = checkTokenRanges(tree->getRoot());
    // The root spans token 1 to the last one, so its range ends at the number of terminals the
    // walk counted.
    EXPECT_EQ(rangeOf(tree->getRoot()), std::make_pair(1L, tokens));
    EXPECT_TRUE(tree->relevantNodeIds.empty());
    delete tree;

    testing::internal::CaptureStderr();
    EXPECT_EQ(parseFile(broken.c_str()), nullptr);  // and the next round still parses
    std::string err = testing::internal::GetCapturedStderr();
    // The closing message has a newline right after the path, so the path with a colon must come
    // from a different message.
    EXPECT_NE(err.find(broken + ":"), std::string::npos) << err;
    EXPECT_NE(err.find("Error: failed to parse file: " + broken + "\n"), std::string::npos);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(parseFile("/nonexistent/x.php"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Can't open file for yyin: /nonexistent/x.php\n");
}

}  // namespace
