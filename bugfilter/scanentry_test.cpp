#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "bugfilter/scanweb.h"
#include "languages/c.h"
#include "languages/php.h"
#include "bugfilter/test_trees.h"
#include "testing/run_program.h"

namespace {

const std::string kNote = "NOTE: Command line options for filter IDs not implemented\n";

// The arguments are glued straight onto the program path, so a non-empty string has to begin with
// a space.
ProgramRun bugs(const std::string& arguments, const std::string& cluster) {
  return runProgram(std::string(KINDRED_BUGS_PATH) + arguments, cluster);
}

TEST(KindredBugs, TwoArgumentsGetTheUsageText) {
  ProgramRun run = bugs(" 1 2", "1 FILE x LINE:1:1\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string("Usage: ") + KINDRED_BUGS_PATH +
                         " [filter ID=0] [a clone cluster from stdin]\n"
                         "\t stdin is the input channel; stdout is the output channel.\n");
  EXPECT_EQ(run.out, "");
  // Zero or one argument passes the argc check in main, and the 7 changes nothing. An empty
  // cluster is a success without a report.
  for (const char* arguments : {"", " 7"}) {
    ProgramRun accepted = bugs(arguments, "");
    EXPECT_EQ(accepted.status, 0);
    EXPECT_EQ(accepted.err, kNote);
    EXPECT_EQ(accepted.out, "");
  }
}

// Clone lines for the statements of the fixture holding markers, with token
// ranges taken from the fixture's own tree.
std::string clusterOf(const std::string& file, const std::vector<std::string>& markers) {
  id_init();
  TokenTreeMap::init_shared_data();
  TokenTreeMap rules(phpLanguage());
  std::string cluster;
  for (const std::string& marker : markers) cluster += markerClone(rules, file, marker) + "\n";
  return cluster;
}

TEST(KindredBugs, FilesWithoutTreesAndRangesOutsideTheFile) {
  std::string broken = fixturePath("broken.php"), contexts = fixturePath("contexts.php");
  std::string cluster = "1\t\tFILE /nonexistent/kindred.php LINE:1:1 TBID:1 TEID:2\n"
                        "2\t\tFILE " + broken + " LINE:1:1 TBID:1 TEID:2\n"
                        "3\t\tFILE " + contexts + " LINE:1:1 TBID:50000 TEID:60000\n"
                        "4\t\tFILE " + contexts + " LINE:1:1 TBID:-5 TEID:99999\n";
  ProgramRun run = bugs("", cluster);
  EXPECT_EQ(run.status, 0);
  // With position 0, rfind can match at the very start alone, so this asks whether the note comes
  // first; the file errors follow it on the same stream.
  EXPECT_EQ(run.err.rfind(kNote, 0), 0u) << run.err;
  EXPECT_NE(run.err.find("Can't open file: /nonexistent/kindred.php\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("failed to parse file: " + broken + "\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(KindredBugs, StandardOutputThatCannotBeWrittenFails) {
  // The cluster has to be one that gets reported: with nothing written, the flush in main would
  // succeed even on /dev/full and the status would be 0.
  std::string cluster = clusterOf(fixturePath("contexts.php"), {"$ifInLoop", "$inWhile"});
  ProgramRun run = runProgram(std::string(KINDRED_BUGS_PATH) + " >/dev/full", cluster);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("cannot write standard output"), std::string::npos) << run.err;
}

// A kindred-vec vector as a clone line: OFFSET is the last line, the clone
// line wants the number of lines.
std::string cloneLineOfVector(const std::smatch& vector, int index) {
  long line = std::stol(vector[2]), last = std::stol(vector[3]);
  return std::to_string(index) + "\t\tdist:0\t\tFILE " + vector[1].str() + " LINE:" + vector[2].str() + ":" +
         std::to_string(last - line + 1) + " NODE_KIND:" + vector[4].str() + " nVARs:" + vector[8].str() +
         " NUM_NODE:" + vector[5].str() + " TBID:" + vector[6].str() + " TEID:" + vector[7].str();
}

// The vectors of the fixture's copies, by first and last line (and by node
// kind, when one is given).
std::string clusterFromVectors(const std::string& vectors, const std::vector<std::pair<int, int>>& spans,
                               int kind = -1) {
  static const std::regex header(
      "# FILE:(.*), LINE:([0-9]+), OFFSET:([0-9]+), NODE_KIND:([0-9]+), .* NUM_NODE:([0-9]+), .* "
      "TBID:(-?[0-9]+), TEID:(-?[0-9]+), VARs:\\{\\}([0-9]+), ");
  std::string cluster;
  int index = 0;
  for (auto [first, last] : spans) {
    for (std::sregex_iterator it(vectors.begin(), vectors.end(), header), end; it != end; ++it) {
      if (std::stoi((*it)[2]) != first || std::stoi((*it)[3]) != last) continue;
      if (kind >= 0 && std::stoi((*it)[4]) != kind) continue;
      cluster += cloneLineOfVector(*it, ++index) + "\n";
      break;
    }
  }
  return cluster;
}

TEST(KindredBugs, ReportsCopiesInDifferentContextsFromVectors) {
  std::string dir = makeTempDir();
  std::string source = dir + "/copies.php";
  // The temporary stream is closed at the end of this statement, so the copy is complete before
  // kindred-vec reads it.
  std::ofstream(source) << readFile(fixturePath("copies.php"));
  ProgramRun vec = runProgram(std::string(KINDRED_VEC_PATH) + " " + source);
  ASSERT_EQ(vec.status, 0) << vec.err;
  std::string vectors = readFile(source + ".vec");

  // An else branch at lines 12-17 in an if inside a foreach, a while body at
  // 33-38, and an else branch at 49-54 like the first.
  std::string differing = clusterFromVectors(vectors, {{12, 17}, {33, 38}});
  ASSERT_EQ(std::count(differing.begin(), differing.end(), '\n'), 2) << vectors;
  ProgramRun run = bugs("", differing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kNote);
  EXPECT_EQ(run.out, "Rank score: 3 * 2 =6  buggy score: 1 0 16 1 0 \n" + differing + "\n");

  std::string agreeing = clusterFromVectors(vectors, {{12, 17}, {49, 54}});
  ASSERT_EQ(std::count(agreeing.begin(), agreeing.end(), '\n'), 2) << vectors;
  run = bugs("", agreeing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  std::system(("rm -rf " + dir).c_str());
}

// A C file's cluster is read with the C rules: an if inside a loop against
// a while body differs; the two ifs inside loops agree.
TEST(KindredBugs, ReadsACClusterWithTheCRules) {
  std::string dir = makeTempDir();
  std::string source = dir + "/copies.c";
  std::ofstream(source) << readFile(fixturePath("../c/copies.c"));
  ProgramRun vec = runProgram(std::string(KINDRED_VEC_PATH) + " " + source);
  ASSERT_EQ(vec.status, 0) << vec.err;
  std::string vectors = readFile(source + ".vec");

  // The blocks themselves, not the statements that hold them.
  int block = cLanguage().kinds().id("compound_statement");
  std::string differing = clusterFromVectors(vectors, {{7, 12}, {22, 27}}, block);
  ASSERT_EQ(std::count(differing.begin(), differing.end(), '\n'), 2) << vectors;
  ProgramRun run = bugs("", differing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kNote);
  EXPECT_EQ(run.out, "Rank score: 1 * 2 =2  buggy score: 1 0 10 1 0 \n" + differing + "\n");

  std::string agreeing = clusterFromVectors(vectors, {{7, 12}, {15, 20}}, block);
  ASSERT_EQ(std::count(agreeing.begin(), agreeing.end(), '\n'), 2) << vectors;
  EXPECT_EQ(bugs("", agreeing).out, "");
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
