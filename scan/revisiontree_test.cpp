#include "scan/revisiontree.h"

#include <gtest/gtest.h>

namespace {

// A tree object may hold any name: only those that stay below the folder
// and name no .git are written.
TEST(RevisionTree, WritesOnlyPathsThatStayInItsFolder) {
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"src/a.php", true},   {"a.php", true},        {"src/.hidden/a.php", true}, {"..a/b.php", true},
      {"", false},           {"/etc/a.php", false},  {"../a.php", false},         {"src/../../a.php", false},
      {"src//a.php", false}, {"./a.php", false},     {"src/.git/a.php", false},   {".GIT/hooks/a.php", false},
      {"src/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeTreePath(c.path), c.safe) << c.path;
}

}  // namespace
