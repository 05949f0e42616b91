/*
 * Checks that the records handed from one scan stage to the next come back as written, and that
 * the readers refuse a record whose parts contradict each other. A test builds a small good value,
 * writes it to the fixture's path and reads it again; the refusal tests then spoil it and look for
 * the reason in the error text. The writers accept the spoiled values, so the checks under test
 * are those of the readers. Faults that the structs cannot express are made from raw bytes, cut or
 * extended, or put together with RecordWriter.
 */
#include "scan/stagerecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "scan/records.h"
#include "testing/run_program.h"

namespace {

// The bound given to readUnits. Valid kinds run from 0 to 19, so the fixtures' 1, 2, 7, 12 and 13
// pass and 20 is the first one refused.
constexpr size_t KINDS = 20;  // node kinds of the fixtures' grammar

class StageRecords : public testing::Test {
 protected:
  // Has to stay above path, whose initializer uses it: members are initialized in the order of
  // their declaration. GoogleTest builds a new fixture object for each test, so each has a folder
  // of its own.
  std::string folder = makeTempDir();
  std::string path = folder + "/record";
  std::string error;
  // Runs after a failed ASSERT too, so the folder goes away however the test ends.
  void TearDown() override { std::filesystem::remove_all(folder); }

  // One way to break a good record. The reason is matched as a part of the error message, so it
  // may be the whole text or just the words that tell this case from the others.
  template <typename Record>
  struct Spoiled {
    std::function<void(Record&)> spoil;
    std::string reason;
  };
  // Each case spoils the good record; written, it must be refused for its reason.
  template <typename Record, typename Write, typename Read>
  void expectRefused(const Record& good, const std::vector<Spoiled<Record>>& cases, Write write, Read read) {
    for (const Spoiled<Record>& bad : cases) {
      // A fresh copy for each case, so that one spoiled field never hides or causes the refusal of
      // the next case.
      Record record = good;
      bad.spoil(record);
      // Were the write to fail, the read would judge whatever the last case left at path. A failed
      // ASSERT leaves this helper only; the test that called it goes on.
      ASSERT_TRUE(write(path, record, error)) << error;
      Record back;
      // Cleared so that the text searched below can only come from the read.
      error.clear();
      EXPECT_FALSE(read(path, back, error)) << bad.reason;
      EXPECT_NE(error.find(path + ": "), std::string::npos) << error;
      EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
    }
  }
};

// A clone line as the classes stage writes them.
CloneLine cloneLine(long line, long tbid = 10, long teid = 80) {
  // The numbers go in as text and come back through readCloneLine, so the fixture holds what
  // parsing a line yields. By default the tokens run from 10 to 80; the refusal cases pass a TBID
  // of 0, or one of 90 that lies past the TEID.
  std::string text = "0\t\tdist:0\t\tFILE src/a.php LINE:" + std::to_string(line) +
                     ":9 NODE_KIND:234 nVARs:4 NUM_NODE:170 TBID:" + std::to_string(tbid) + " TEID:" + std::to_string(teid);
  CloneLine clone;
  readCloneLine(text.c_str(), clone);
  return clone;
}

// One class of two copies with an inner group of two.
JudgeShard oneClassShard() {
  JudgeShard shard;
  // The class is number 4 of the whole scan but the first of this shard. The inner group below
  // names it by its place in the shard, 0, and its regions 0 and 1 are the two copies.
  shard.classes = {4};
  shard.classLines = {{cloneLine(3), cloneLine(40)}};
  shard.innerGroups.push_back({0, {8, 9}, {0, 1}});
  shard.innerLines = {{cloneLine(4), cloneLine(41)}};
  return shard;
}

// The good units record that the refusal cases start from. Its sizes agree: four tokens with four
// token lines and four spellings, nine lines, and three counts shared out between the fragments.
SourceUnits twoFragments() {
  SourceUnits file;
  file.file = "src/a b.php";
  file.parsed = true;
  file.lineCount = 9;
  file.tokens = {3, 4, 5, 6};
  file.tokenLines = {1, 1, 2, 9};
  file.spellings = {0, 77, 0, 9};
  // Tokens are numbered from 1 with the last included, while counts are a half-open range from 0:
  // this fragment spans tokens 1 to 4 and owns counts 0 and 1, the next one tokens 2 to 3 and
  // count 2 alone.
  file.fragments.push_back({UnitKind::METHOD, 12, 1, 4, 1, 9, 30, 2, false, 0, 2});
  file.fragments.push_back({UnitKind::BRANCH, 13, 2, 3, 1, 2, 8, 0, true, 2, 3});
  // Kinds must ascend within one fragment's range only: 1 and 7 belong to the first, and the step
  // back to 2 starts the second.
  file.counts = {{1, 4}, {7, 1}, {2, 2}};
  return file;
}

// Every field goes through: a later stage reading a field as another would
// change the classes without failing.
TEST_F(StageRecords, UnitsComeBackAsWritten) {
  // A file that did not parse travels in the same record as the others, its error with it, since
  // the failures are listed from the units later on.
  SourceUnits failed;
  failed.file = "bad.php";
  failed.error = "bad.php:2: syntax error";
  ASSERT_TRUE(writeUnits(path, {twoFragments(), failed}, error)) << error;
  std::vector<SourceUnits> units;
  ASSERT_TRUE(readUnits(path, KINDS, units, error)) << error;
  ASSERT_EQ(units.size(), 2u);
  const SourceUnits& file = units[0];
  SourceUnits expected = twoFragments();
  EXPECT_EQ(file.file, expected.file);
  EXPECT_EQ(file.tokens, expected.tokens);
  EXPECT_TRUE(file.tokenLines.empty()) << "the stages after the units never read them";
  EXPECT_EQ(file.spellings, expected.spellings);
  ASSERT_EQ(file.fragments.size(), 2u);
  // The second fragment tells more than the first: its counts start at index 2, so a lost
  // firstCount would yield kind 1 below instead of 2.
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
  // A negative score shows that the sign survives the record.
  cluster.buggyScores[4] = -3;
  cluster.oddCopy = 0;
  cluster.explanation = "the guard differs";
  cluster.kind = CodeKind::BOILERPLATE;
  ASSERT_TRUE(writeVerdicts(path, {cluster}, error)) << error;
  std::vector<ClusterFinding> read;
  ASSERT_TRUE(readVerdicts(path, read, error)) << error;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].clones[0].condition, "$a > 1");
  // Exact comparison holds because 1.5 has an exact binary form.
  EXPECT_EQ(read[0].clones[0].distance, 1.5);
  EXPECT_EQ(read[0].buggyScores[4], -3);
  EXPECT_EQ(read[0].explanation, cluster.explanation);
  EXPECT_EQ(read[0].report, cluster.report);
  EXPECT_EQ(read[0].kind, CodeKind::BOILERPLATE);
}

// A record cut short, of another kind or version, or whose fragments point
// past the file's tokens is refused with a reason, never read out of bounds.
TEST_F(StageRecords, RefusesWhatItCannotTrust) {
  ASSERT_TRUE(writeUnits(path, {twoFragments()}, error));
  std::string whole = readFile(path);
  SourceUnits pastTheEnd = twoFragments();
  // One past the four tokens of the file. Only the reader objects, so the write below still
  // succeeds.
  pastTheEnd.fragments[0].lastToken = 5;
  std::string outside = folder + "/outside";
  ASSERT_TRUE(writeUnits(outside, {pastTheEnd}, error));
  RecordWriter otherVersion("UNIT", 7);
  otherVersion.number<uint64_t>(0);
  // The first two cases differ in where the bytes end: without its last three the record is still
  // known as a UNIT record and reported as cut short, while ten bytes are not enough to be taken
  // for one.
  struct Case {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {whole.substr(0, whole.size() - 3), "record cut short"},
      {whole.substr(0, 10), "not a UNIT record"},
      {whole + "x", "trailing bytes"},
      {otherVersion.bytes(), "UNIT record of version 7, this program reads version 6"},
      {readFile(outside), "file 1: fragment 1: lastToken 5 beyond the file's tokens 4"},
  };
  for (const Case& bad : cases) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before readUnits opens it.
    std::ofstream(path, std::ios::binary) << bad.bytes;
    std::vector<SourceUnits> units;
    error.clear();
    EXPECT_FALSE(readUnits(path, KINDS, units, error)) << bad.reason;
    EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
  }
  std::vector<std::string> files;
  EXPECT_FALSE(readFileList(folder + "/missing", files, error));
  EXPECT_EQ(error, folder + "/missing: cannot open: No such file or directory");
  // This device never reaches an end, so a reader that first took in all the bytes would not
  // return; it has to be refused by its file type.
  EXPECT_FALSE(readFileList("/dev/zero", files, error));
  EXPECT_EQ(error, "/dev/zero: not a regular file");
  ASSERT_TRUE(writeFileList(path, {"src/a.php", "src/odd\nname.php"}, error));
  EXPECT_FALSE(readFileList(path, files, error));
  EXPECT_EQ(error, path + ": file 2: the name holds a line break or NUL");
}

TEST_F(StageRecords, JudgeShardsKeepInnerGroupsInsideTheirClass) {
  JudgeShard shard = oneClassShard();
  ASSERT_TRUE(writeJudgeShard(path, shard, error)) << error;
  JudgeShard read;
  ASSERT_TRUE(readJudgeShard(path, read, error)) << error;
  EXPECT_EQ(read.classes, (std::vector<size_t>{4}));
  EXPECT_EQ(read.innerGroups[0].fragments, (std::vector<uint32_t>{8, 9}));
  // Compared in their written form, which covers what the stages print of a line without listing
  // its fields here.
  EXPECT_EQ(writeCloneLines(read.classLines[0]), writeCloneLines(shard.classLines[0]));
  shard.innerGroups[0].regions = {0, 2};  // the class has two regions
  ASSERT_TRUE(writeJudgeShard(path, shard, error));
  EXPECT_FALSE(readJudgeShard(path, read, error));
  EXPECT_NE(error.find("inner group outside its class"), std::string::npos) << error;
}

// Every count, index and line number a later stage would use is checked
// against the record's own sizes: each case is one that crashed a stage or
// overflowed (found by fuzz/stage_record.cpp), refused with the field named.
TEST_F(StageRecords, UnitsOutsideTheirOwnSizesAreRefused) {
  // Setting the second count's kind to 1 repeats the first one's, so equal kinds are refused as
  // well: the order is strictly ascending.
  expectRefused<SourceUnits>(twoFragments(), {
      {[](SourceUnits& f) { f.counts[1].kind = KINDS; }, "file 1: fragment 1: counts: kind 20 not a kind of the grammar"},
      {[](SourceUnits& f) { f.counts[1].kind = 5000; }, "kind 5000 not a kind of the grammar"},
      {[](SourceUnits& f) { f.counts[1].kind = 1; }, "fragment 1: counts: kinds not ascending"},
      // Kinds of PHP's grammar in a Java file: past the dimensions its language is given.
      {[](SourceUnits& f) { f.file = "src/A.java"; }, "fragment 1: counts: kind 1 not a kind of the file's language"},
      {[](SourceUnits& f) { f.counts[0].count = 0; }, "counts: a count of 0"},
      {[](SourceUnits& f) { f.fragments[1].countEnd = 4; }, "fragment 2: countEnd 4 beyond the file's counts 3"},
      {[](SourceUnits& f) { f.fragments[1].firstCount = 4; }, "fragment 2: firstCount 4 beyond countEnd 3"},
      {[](SourceUnits& f) { f.fragments[0].firstToken = 0; }, "fragment 1: firstToken 0"},
      {[](SourceUnits& f) { f.fragments[1].firstToken = 4; }, "fragment 2: firstToken 4 beyond lastToken 3"},
      {[](SourceUnits& f) { f.fragments[0].lastLine = 10; }, "fragment 1: lastLine 10 beyond lineCount 9"},
      {[](SourceUnits& f) { f.fragments[0].firstLine = 0; }, "fragment 1: firstLine 0"},
      {[](SourceUnits& f) { f.fragments[1].nodeKind = -1; }, "fragment 2: nodeKind -1 not a kind of the grammar"},
      {[](SourceUnits& f) { f.fragments[1].unit = UnitKind(9); }, "file 1: unit kind 9 unknown"},
      {[](SourceUnits& f) { f.spellings.pop_back(); }, "spellings 3 for 4 tokens"},
      {[](SourceUnits& f) { f.ignored.push_back({3, 9, "generated"}); }, "ignored unit 1: tokens 3-9 outside the file's tokens 4"},
      {[](SourceUnits& f) { f.file = "src/a\nb.php"; }, "file 1: the name holds a line break or NUL"},
  }, [](const std::string& path, const SourceUnits& file, std::string& error) { return writeUnits(path, {file}, error); },
     [](const std::string& path, SourceUnits&, std::string& error) {
       // The record holds a list of files while the helper works on one value, so the list is read
       // into a local and dropped; only the result and the error matter to the helper.
       std::vector<SourceUnits> units;
       return readUnits(path, KINDS, units, error);
     });
  // An odd array of kinds and counts cannot be written through SourceUnits.
  RecordWriter odd("UNIT", 6);
  odd.number<uint64_t>(1);
  // The fields must follow in the order readUnits takes them, or it would stop with another reason
  // before reaching the array of one number. Kinds and counts lie there in turn, so its length has
  // to be even.
  odd.text("a.php"), odd.number<uint8_t>(1), odd.text(""), odd.number<uint32_t>(1);
  odd.numbers(std::vector<uint16_t>{}), odd.numbers(std::vector<uint16_t>{}), odd.number<uint64_t>(0);
  odd.numbers(std::vector<uint32_t>{1});
  odd.numbers(std::vector<uint32_t>{}), odd.texts({});  // no unit marked to be ignored
  std::ofstream(path, std::ios::binary) << odd.bytes();
  std::vector<SourceUnits> units;
  EXPECT_FALSE(readUnits(path, KINDS, units, error));
  EXPECT_NE(error.find("an odd number of kinds and counts"), std::string::npos) << error;
}

TEST_F(StageRecords, VerdictsOutsideTheirOwnSizesAreRefused) {
  // 2 to the power of 62 still fits a 64-bit long, but adding it to itself would overflow.
  constexpr long HUGE_LINE = long(1) << 62;
  ClusterFinding cluster;
  cluster.id = 1;
  cluster.clones.push_back({"line", "a.php", 3, 4, 10, 20, 30, 2, 0, "if", 2, "", ""});
  cluster.clones.push_back({"line", "b.php", 7, 4, 40, 50, 30, 2, 1.5, "if", 6, "", ""});
  // An index from 0, so with two copies 1 is the last valid value and the case that sets 2 is the
  // first beyond it.
  cluster.oddCopy = 1;
  expectRefused<ClusterFinding>(cluster, {
      {[](ClusterFinding& c) { c.clones.clear(), c.oddCopy = -1; }, "finding 1: no copies"},
      {[](ClusterFinding& c) { c.clones[0].firstLine = HUGE_LINE; }, "copy 1: firstLine 4611686018427387904 out of range"},
      {[](ClusterFinding& c) { c.clones[1].firstLine = -5; }, "copy 2: firstLine -5 out of range"},
      {[](ClusterFinding& c) { c.clones[0].lineCount = 0; }, "lineCount 0 out of range"},
      {[](ClusterFinding& c) { c.clones[0].lineCount = UINT32_MAX; }, "lineCount 4294967295 out of range"},
      {[](ClusterFinding& c) { c.clones[0].lastToken = 1; }, "lastToken 1 out of range"},
      {[](ClusterFinding& c) { c.clones[0].contextLine = -1; }, "contextLine -1 out of range"},
      {[](ClusterFinding& c) { c.clones[0].distance = -1; }, "distance not a distance"},
      {[](ClusterFinding& c) { c.oddCopy = 2; }, "oddCopy 2 out of range"},
      {[](ClusterFinding& c) { c.id = 0; }, "id 0 out of range"},
      {[](ClusterFinding& c) { c.buggyScores[2] = INT32_MIN; }, "buggy score -2147483648 out of range"},
  }, [](const std::string& path, const ClusterFinding& c, std::string& error) { return writeVerdicts(path, {c}, error); },
     [](const std::string& path, ClusterFinding&, std::string& error) {
       std::vector<ClusterFinding> findings;
       return readVerdicts(path, findings, error);
     });
}

// The clone lines of a shard go to the bug filter, which numbers lines and
// tokens from them and carries inner verdicts over by index.
TEST_F(StageRecords, JudgeShardsOutsideTheirOwnSizesAreRefused) {
  // Cases that would break two rules at once are evened out, so that the intended one is reported:
  // emptying the class also drops the inner group that points at its copies, and repeating class 5
  // also adds a second list of lines to keep the counts equal.
  expectRefused<JudgeShard>(oneClassShard(), {
      {[](JudgeShard& s) { s.classLines[0][1] = cloneLine(4611686018427387904L); }, "class 1, line 2: LINE 4611686018427387904 out of range"},
      {[](JudgeShard& s) { s.classLines[0][0] = cloneLine(-3); }, "class 1, line 1: LINE"},
      {[](JudgeShard& s) { s.innerLines[0][0] = cloneLine(4, 0, 80); }, "inner group 1, line 1: TBID 0 out of range"},
      {[](JudgeShard& s) { s.innerLines[0][1] = cloneLine(4, 90, 80); }, "TEID 80 out of range"},
      {[](JudgeShard& s) { s.classLines[0][0].file = "src/a\n.php"; }, "a line break or NUL in the file name"},
      {[](JudgeShard& s) { s.classLines = {{}}, s.innerGroups.clear(), s.innerLines.clear(); }, "class 1: no copies"},
      {[](JudgeShard& s) { s.classes = {5, 5}, s.classLines.push_back(s.classLines[0]); }, "class index 5 not ascending"},
      {[](JudgeShard& s) { s.innerGroups[0].cloneClass = 1; }, "inner group 1: an inner group outside its class"},
      {[](JudgeShard& s) { s.innerLines.push_back({}); }, "inner groups of unequal counts"},
  }, writeJudgeShard, readJudgeShard);
}

TEST_F(StageRecords, ClassesOutsideTheirOwnSizesAreRefused) {
  ClassesOutcome outcome;
  outcome.fileLines = {{"src/a.php", 9, 4}};
  outcome.totalLines = 9, outcome.duplicatedLines = 4;
  outcome.classLines = {{cloneLine(3), cloneLine(40)}};
  outcome.unitNames = {{"method", "method"}};
  outcome.similarity = {0.9f};
  // Each per-class list needs one entry for the one class; the case that adds a second similarity
  // breaks just this.
  outcome.fingerprints.resize(1);
  ASSERT_TRUE(writeClasses(path, outcome, error));
  ClassesOutcome good;
  // Proves that the unspoiled outcome is accepted, so the refusals below come from the spoiled
  // field. NaN is among them because it compares false with both 0 and 1, and a plain test for
  // values outside that range would let it pass.
  ASSERT_TRUE(readClasses(path, good, error)) << error;
  expectRefused<ClassesOutcome>(outcome, {
      {[](ClassesOutcome& o) { o.classLines[0].clear(); }, "class 1: no copies"},
      {[](ClassesOutcome& o) { o.classLines[0][0] = cloneLine(0); }, "class 1, line 1: LINE 0 out of range"},
      {[](ClassesOutcome& o) { o.similarity[0] = std::nanf(""); }, "class 1: similarity not between 0 and 1"},
      {[](ClassesOutcome& o) { o.similarity.push_back(1); }, "classes of unequal counts"},
      {[](ClassesOutcome& o) { o.fileLines[0].duplicated = 10; }, "fileLines 1: more lines duplicated than the file has"},
      {[](ClassesOutcome& o) { o.duplicatedLines = 10; }, "duplicatedLines beyond totalLines"},
  }, writeClasses, readClasses);
}

}  // namespace
