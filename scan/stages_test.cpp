#include "scan/stages.h"

#include <gtest/gtest.h>

namespace {

// Five classes, inner groups in the second and the last: each group must go
// to the shard of its class, counted from the shard's first class.
TEST(JudgeShards, InnerGroupsFollowTheirClass) {
  ClassesOutcome outcome;
  for (int c = 0; c < 5; c++) outcome.classLines.push_back({"class " + std::to_string(c)});
  outcome.innerGroups = {{1, {10, 11}, {0, 1}}, {4, {20, 21}, {0, 1}}};
  outcome.innerLines = {{"inner of 1"}, {"inner of 4"}};
  struct Case {
    size_t shards;
    std::vector<size_t> firstClasses;
    std::vector<size_t> classCounts;
  } cases[] = {
      {1, {0}, {5}},
      {2, {0, 3}, {3, 2}},
      {5, {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}},
      {8, {0, 1, 2, 3, 4, 5, 5, 5}, {1, 1, 1, 1, 1, 0, 0, 0}},
  };
  for (const Case& cut : cases) {
    std::vector<JudgeShard> shards = judgeShards(outcome, cut.shards);
    ASSERT_EQ(shards.size(), cut.shards);
    size_t groups = 0;
    for (size_t s = 0; s < shards.size(); s++) {
      EXPECT_EQ(shards[s].firstClass, cut.firstClasses[s]) << cut.shards << " shards, shard " << s;
      EXPECT_EQ(shards[s].classLines.size(), cut.classCounts[s]) << cut.shards << " shards, shard " << s;
      for (size_t g = 0; g < shards[s].innerGroups.size(); g++, groups++) {
        size_t local = shards[s].innerGroups[g].cloneClass;
        ASSERT_LT(local, shards[s].classLines.size());
        std::string owner = shards[s].classLines[local][0];
        EXPECT_EQ("inner of " + owner.substr(6), shards[s].innerLines[g][0]) << cut.shards << " shards";
      }
    }
    EXPECT_EQ(groups, 2u);
  }
}

}  // namespace
