#include "scan/stagerecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scan/records.h"
#include "testing/run_program.h"

namespace {

class StageRecords : public testing::Test {
 protected:
  std::string folder = makeTempDir();
  std::string path = folder + "/record";
  std::string error;
  void TearDown() override { std::filesystem::remove_all(folder); }
};

SourceUnits twoFragments() {
  SourceUnits file;
  file.file = "src/a b.php";
  file.parsed = true;
  file.lineCount = 9;
  file.tokens = {3, 4, 5, 6};
  file.tokenLines = {1, 1, 2, 9};
  file.spellings = {0, 77, 0, 9};
  file.fragments.push_back({UnitKind::METHOD, 12, 1, 4, 1, 9, 30, 2, false, 0, 2});
  file.fragments.push_back({UnitKind::BRANCH, 13, 2, 3, 1, 2, 8, 0, true, 2, 3});
  file.counts = {{1, 4}, {7, 1}, {2, 2}};
  return file;
}

// Every field goes through: a later stage reading a field as another would
// change the classes without failing.
TEST_F(StageRecords, UnitsComeBackAsWritten) {
  SourceUnits failed;
  failed.file = "bad.php";
  failed.error = "bad.php:2: syntax error";
  ASSERT_TRUE(writeUnits(path, {twoFragments(), failed}, error)) << error;
  std::vector<SourceUnits> units;
  ASSERT_TRUE(readUnits(path, units, error)) << error;
  ASSERT_EQ(units.size(), 2u);
  const SourceUnits& file = units[0];
  SourceUnits expected = twoFragments();
  EXPECT_EQ(file.file, expected.file);
  EXPECT_EQ(file.tokens, expected.tokens);
  EXPECT_TRUE(file.tokenLines.empty()) << "the stages after the units never read them";
  EXPECT_EQ(file.spellings, expected.spellings);
  ASSERT_EQ(file.fragments.size(), 2u);
  const UnitFragment& branch = file.fragments[1];
  EXPECT_EQ(int(branch.unit), int(UnitKind::BRANCH));
  EXPECT_EQ(branch.nodeKind, 13);
  EXPECT_EQ(branch.nodeCount, 8u);
  EXPECT_TRUE(branch.innerOnly);
  EXPECT_EQ(file.countsOf(branch)[0].kind, 2u);
  EXPECT_FALSE(units[1].parsed);
  EXPECT_EQ(units[1].error, failed.error);
}

TEST_F(StageRecords, VerdictsComeBackAsWritten) {
  ClusterFinding cluster;
  cluster.id = 7;
  cluster.clones.push_back({"line", "a.php", 3, 4, 10, 20, 30, 2, 1.5, "if", 2, "$a > 1", ">"});
  cluster.units = {"method"};
  cluster.suspicious = true;
  cluster.rankLine = "Rank score: 2";
  cluster.report = "Rank score: 2\nline\n";
  cluster.filterMask = 5;
  cluster.buggyScores[4] = -3;
  cluster.oddCopy = 0;
  cluster.explanation = "the guard differs";
  ASSERT_TRUE(writeVerdicts(path, {cluster}, error)) << error;
  std::vector<ClusterFinding> read;
  ASSERT_TRUE(readVerdicts(path, read, error)) << error;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].clones[0].condition, "$a > 1");
  EXPECT_EQ(read[0].clones[0].distance, 1.5);
  EXPECT_EQ(read[0].buggyScores[4], -3);
  EXPECT_EQ(read[0].explanation, cluster.explanation);
  EXPECT_EQ(read[0].report, cluster.report);
}

// A record cut short, of another kind or version, or whose fragments point
// past the file's tokens is refused with a reason, never read out of bounds.
TEST_F(StageRecords, RefusesWhatItCannotTrust) {
  ASSERT_TRUE(writeUnits(path, {twoFragments()}, error));
  std::string whole = readFile(path);
  SourceUnits pastTheEnd = twoFragments();
  pastTheEnd.fragments[0].lastToken = 5;
  std::string outside = folder + "/outside";
  ASSERT_TRUE(writeUnits(outside, {pastTheEnd}, error));
  RecordWriter otherVersion("UNIT", 5);
  otherVersion.number<uint64_t>(0);
  struct Case {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {whole.substr(0, whole.size() - 3), "record cut short"},
      {whole.substr(0, 10), "not a UNIT record"},
      {whole + "x", "trailing bytes"},
      {otherVersion.bytes(), "UNIT record of version 5, this program reads version 4"},
      {readFile(outside), "fragments outside the file's tokens"},
  };
  for (const Case& bad : cases) {
    std::ofstream(path, std::ios::binary) << bad.bytes;
    std::vector<SourceUnits> units;
    error.clear();
    EXPECT_FALSE(readUnits(path, units, error)) << bad.reason;
    EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
  }
  std::vector<std::string> files;
  EXPECT_FALSE(readFileList(folder + "/missing", files, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST_F(StageRecords, JudgeShardsKeepInnerGroupsInsideTheirClass) {
  JudgeShard shard;
  shard.classes = {4};
  CloneLine clone;
  clone.file = "a.php";
  shard.classLines = {{clone, clone}};
  shard.innerGroups.push_back({0, {8, 9}, {0, 1}});
  shard.innerLines = {{clone, clone}};
  ASSERT_TRUE(writeJudgeShard(path, shard, error)) << error;
  JudgeShard read;
  ASSERT_TRUE(readJudgeShard(path, read, error)) << error;
  EXPECT_EQ(read.classes, (std::vector<size_t>{4}));
  EXPECT_EQ(read.innerGroups[0].fragments, (std::vector<uint32_t>{8, 9}));
  EXPECT_EQ(writeCloneLines(read.classLines[0]), writeCloneLines(shard.classLines[0]));
  shard.innerGroups[0].regions = {0, 2};  // the class has two regions
  ASSERT_TRUE(writeJudgeShard(path, shard, error));
  EXPECT_FALSE(readJudgeShard(path, read, error));
  EXPECT_NE(error.find("inner group outside its class"), std::string::npos) << error;
}

}  // namespace
