#include "scan/stages.h"

#include <gtest/gtest.h>

namespace {

CloneLine cloneOfFile(const std::string& file) {
  CloneLine clone;
  clone.file = file;
  return clone;
}

// Five classes whose first files are b, a, c, a, b; inner groups in classes
// 1 and 4. The shards take the classes by their first file, and each inner
// group goes to the shard of its class, indexed within it.
TEST(JudgeShards, ClassesOfOneFileTogetherInnerGroupsWithTheirClass) {
  ClassesOutcome outcome;
  for (int c = 0; c < 5; c++) outcome.classLines.push_back({cloneOfFile("class " + std::to_string(c))});
  outcome.firstFiles = {"b", "a", "c", "a", "b"};
  outcome.innerGroups = {{1, {10, 11}, {0, 1}}, {4, {20, 21}, {0, 1}}};
  outcome.innerLines = {{cloneOfFile("inner of 1")}, {cloneOfFile("inner of 4")}};
  struct Case {
    size_t shards;
    std::vector<std::vector<size_t>> classes;
  } cases[] = {
      {1, {{0, 1, 2, 3, 4}}},
      {2, {{0, 1, 3}, {2, 4}}},
      {8, {{1}, {3}, {0}, {4}, {2}, {}, {}, {}}},
  };
  for (const Case& cut : cases) {
    std::vector<JudgeShard> shards = judgeShards(outcome, cut.shards);
    ASSERT_EQ(shards.size(), cut.shards);
    size_t groups = 0;
    for (size_t s = 0; s < shards.size(); s++) {
      EXPECT_EQ(shards[s].classes, cut.classes[s]) << cut.shards << " shards, shard " << s;
      for (size_t c = 0; c < shards[s].classes.size(); c++)
        EXPECT_EQ(shards[s].classLines[c][0].file, "class " + std::to_string(shards[s].classes[c]));
      for (size_t g = 0; g < shards[s].innerGroups.size(); g++, groups++) {
        size_t local = shards[s].innerGroups[g].cloneClass;
        ASSERT_LT(local, shards[s].classes.size());
        EXPECT_EQ(shards[s].innerLines[g][0].file, "inner of " + std::to_string(shards[s].classes[local]));
      }
    }
    EXPECT_EQ(groups, 2u);
  }
}

// The shards hold equal work, the lines of the classes' copies: a class of
// many lines takes a shard of its own, the small ones share the other.
TEST(JudgeShards, ALargeClassTakesAShardOfItsOwn) {
  ClassesOutcome outcome;
  for (long lines : {3L, 400L, 3L, 3L, 3L}) {
    CloneLine clone = cloneOfFile("f");
    clone.offset = lines;
    outcome.classLines.push_back({clone, clone});
  }
  outcome.firstFiles = {"a", "b", "c", "d", "e"};
  std::vector<JudgeShard> shards = judgeShards(outcome, 2);
  ASSERT_EQ(shards.size(), 2u);
  EXPECT_EQ(shards[0].classes, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(shards[1].classes, (std::vector<size_t>{2, 3, 4}));
}

}  // namespace
