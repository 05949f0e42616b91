/*
 * Loads PHP files from disk through loadPhpFile and checks the tree, the error text and the
 * unreadable flag. A good file and a broken one are loaded in turn, twice, so that line or token
 * numbers left over from either would show in the second round.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "parsetree/synmodel.h"
#include "phpparse/frontend.h"
#include "phpparse/phpfile.h"
#include "testing/registry.h"

namespace {

// KINDRED_SOURCE_DIR must be set, as a std::string cannot be built from the null that getenv gives
// otherwise.
std::string fixture(const std::string& name) {
  return std::string(getenv("KINDRED_SOURCE_DIR")) + "/testdata/" + name;
}

std::pair<long, long> rangeOf(Tree* t) { return *static_cast<std::pair<long, long>*>(t->attributes.at(NODE_TOKEN_RANGE)); }

// Every node carries its token range; the terminals count up from 1.
long checkTokenRanges(Tree* tree) {
  long terminals = 0;
  std::vector<Tree*> pending{tree};
  // Children are pushed last to first, so the leftmost is popped first and terminals are met in
  // source order.
  while (!pending.empty()) {
    Tree* t = pending.back();
    pending.pop_back();
    EXPECT_EQ(t->attributes.count(NODE_TOKEN_RANGE), 1u);
    if (t->isTerminal()) {
      // terminals still counts only those before this one: the third terminal is met with 2 and
      // must have the range 3 to 3.
      EXPECT_EQ(rangeOf(t), std::make_pair(terminals + 1, terminals + 1));
    }
    terminals += t->isTerminal();
    for (auto child = t->children.rbegin(); child != t->children.rend(); ++child)
      if (*child != nullptr) pending.push_back(*child);
  }
  return terminals;
}

TEST(LoadPhpFile, LoadsFileAfterFileWithFreshNumbering) {
  id_init();
  std::string small = fixture("parsetree/small.php"), broken = fixture("vectors/broken.php");
  for (int round = 0; round < 2; round++) {
    std::string error;
    ParseTree* tree = loadPhpFile(small, &error);
    ASSERT_NE(tree, nullptr) << error;
    EXPECT_EQ(tree->filename, small);
    EXPECT_EQ(tree->typeCount(), typeCount(testKinds().id2name));
    EXPECT_EQ(tree->getRoot()->min, 2);
    EXPECT_EQ(tree->getRoot()->max, 5);
    long tokens = checkTokenRanges(tree->getRoot());
    EXPECT_EQ(rangeOf(tree->getRoot()), std::make_pair(1L, tokens));
    EXPECT_TRUE(tree->relevantNodeIds.empty());
    delete tree;

    // Starts as true so that the false expected below can only come from the call.
    bool unreadable = true;
    EXPECT_EQ(loadPhpFile(broken, &error, &unreadable), nullptr);  // and the next round still parses
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind(broken + ":", 0), 0u) << error;
    EXPECT_FALSE(unreadable);
  }
  std::string error;
  bool unreadable = false;
  EXPECT_EQ(loadPhpFile("/nonexistent/x.php", &error, &unreadable), nullptr);
  // Unlike a syntax error, this text does not name the file; the caller puts the path before it.
  EXPECT_EQ(error, "cannot open: No such file or directory");
  EXPECT_TRUE(unreadable);
  // A clone line or a file list naming a device: refused, never read.
  EXPECT_EQ(loadPhpFile("/dev/zero", &error, &unreadable), nullptr);
  EXPECT_EQ(error, "not a regular file");
  EXPECT_TRUE(unreadable);
}

}  // namespace
