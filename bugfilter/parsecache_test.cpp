/*
 * Checks, with a parser that records its calls, that ParseCache asks for each file once, remembers
 * failures, and releases the trees it parsed but not those it adopted.
 */
#include "bugfilter/parsecache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A cache whose parser makes an empty tree for names ending in ".php" and
// fails on the rest, counting its calls.
struct CountingCache {
  std::vector<std::string> parsed;
  ParseCache cache{[this](const std::string& file) -> ParseTree* {
    parsed.push_back(file);
    // The length test comes first because size() is unsigned: for a name of one character, 1 - 4
    // would wrap and compare would throw.
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".php") != 0) return nullptr;
    return new ParseTree(nullptr, 0, nullptr, nullptr);
  }};
};

TEST(ParseCache, ParsesEachFileOnceAndRemembersFailures) {
  CountingCache counting;
  ParseTree* tree = counting.cache.treeOf("a.php");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(counting.cache.treeOf("a.php"), tree);
  EXPECT_EQ(counting.cache.treeOf("broken.txt"), nullptr);
  EXPECT_EQ(counting.cache.treeOf("broken.txt"), nullptr);
  EXPECT_EQ(counting.parsed, (std::vector<std::string>{"a.php", "broken.txt"}));
  EXPECT_TRUE(counting.cache.holds("broken.txt"));
}

TEST(ParseCache, AdoptedTreesAndFailuresAreNotParsedNorReleased) {
  CountingCache counting;
  ParseTree adopted(nullptr, 0, nullptr, nullptr);
  // The list is empty but not null, so tokensOf can tell a held tree from an unknown one.
  counting.cache.adopt("given.php", &adopted, std::make_shared<const std::vector<Tree*>>());
  counting.cache.adopt("failed.php", nullptr);
  EXPECT_EQ(counting.cache.treeOf("given.php"), &adopted);
  EXPECT_EQ(counting.cache.treeOf("failed.php"), nullptr);
  EXPECT_NE(counting.cache.tokensOf(&adopted), nullptr);
  ParseTree* own = counting.cache.treeOf("own.php");
  EXPECT_EQ(counting.parsed, std::vector<std::string>{"own.php"});
  // Release also makes the cache forget the adopted tree, which lives on the stack and is
  // destroyed before the cache. The caller now owns the parsed tree and deletes it.
  auto released = counting.cache.release();
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].first, "own.php");
  EXPECT_EQ(released[0].second, own);
  EXPECT_EQ(counting.cache.size(), 0u);
  delete own;
}

}  // namespace
