/*
 * Runs the driver over small hand-built trees and compares its progress messages on standard error
 * and the vectors it writes. The cases cover the merging modes, line ranges, the parameter file
 * and a very long statement list. Most tests go through runDriver(), which captures both outputs
 * of one run.
 */
#include "vectors/drivework.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "testing/run_program.h"
#include "vectors/testtrees.h"

namespace {

// What one run left behind: the value run() returned, its messages and the text of its vectors.
struct DriverRun {
  bool result;
  std::string err, vectors;
};

// A driver over the tree's parse tree; typeCount line left out of err.
DriverRun runDriver(VecTree& t, int tokens, int stride, int startln, int endln) {
  DriverRun run;
  testing::internal::CaptureStderr();
  run.vectors = writtenBy([&](FILE* f) {
    // The list parameter is 3 throughout; the tests vary only tokens and stride.
    TraGenMain driver(t.tree, tokens, stride, 3, f);
    run.result = driver.run(startln, endln);
  });
  run.err = testing::internal::GetCapturedStderr();
  // Cuts through the first newline. If there is none, npos + 1 wraps to 0 and nothing is removed.
  run.err.erase(0, run.err.find('\n') + 1);
  return run;
}

// A vector takes two lines in the output, so six newlines are three records.
int records(const std::string& vectors) {
  int lines = 0;
  for (char c : vectors) lines += c == '\n';
  return lines / 2;
}

TEST(TraGenMain, AllLinesWritesBasicThenMergedVectors) {
  SmallTree t;
  // With a threshold of 2 tokens and a stride of 1, the four-token tree gives one basic vector and
  // two merged ones, three in all.
  DriverRun run = runDriver(t, 2, 1, 0, 0);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.err,
            "Total counted terminals:4\n"
            "Line range used: All [0, 0]\n"
            "# basic vectors:1\n"
            "Total nodes > 6 (some children of atomic nodes are skipped), # nodes in the Sq tree:4\n"
            "Moved steps = 2, merged vectors = 2\n"
            "# vectors:3, including must-gen nodes:1\n");
  ASSERT_EQ(records(run.vectors), 3);
  EXPECT_EQ(run.vectors.rfind("# FILE:t.php, LINE:1, OFFSET:3, NODE_KIND:3, ", 0), 0u);  // the statement first
}

TEST(TraGenMain, ParametersSelectTheModes) {
  // The tail shows which steps ran: stride 0 stops after the basic vectors, -1 tokens gives merged
  // vectors only, and 0 tokens repeats the merging for three thresholds.
  const struct {
    int tokens, stride;
    const char* tail;  // what follows the line range line
    int records;
  } cases[] = {
      {2, 0, "# basic vectors:1\n", 1},  // no merging
      {-1, 1,
       "# basic vectors:0\n"
       "Total nodes > 6 (some children of atomic nodes are skipped), # nodes in the Sq tree:4\n"
       "Moved steps = 3, merged vectors = 3\n"
       "# vectors:3, including must-gen nodes:0\n",
       3},
      // Thresholds 30, 50 and 80 over a four-token tree: nothing is big enough.
      {0, 1,
       "# basic vectors:0\n"
       "Total nodes > 6 (some children of atomic nodes are skipped), # nodes in the Sq tree:4\n"
       "Moved steps = 1, merged vectors = 0\n"
       "Moved steps = 1, merged vectors = 0\n"
       "Moved steps = 1, merged vectors = 0\n"
       "# vectors:0, including must-gen nodes:0\n",
       0},
  };
  for (const auto& c : cases) {
    // A new tree for each case, because a run stores its token counts in the nodes.
    SmallTree t;
    DriverRun run = runDriver(t, c.tokens, c.stride, 0, 0);
    EXPECT_EQ(run.err, std::string("Total counted terminals:4\nLine range used: All [0, 0]\n") + c.tail)
        << c.tokens << "/" << c.stride;
    EXPECT_EQ(records(run.vectors), c.records);
  }
}

TEST(TraGenMain, LineRanges) {
  // The two refused ranges are a reversed one and a negative start. The token count is printed for
  // them too, since run() counts before it checks the range.
  const struct {
    int start, end;
    const char* err;  // after the token count
    const char* vector;
    bool result;
  } cases[] = {
      {5, 3,
       "Error: no vec. Check startln<=endln && startln>=0 && endln>=0: 5, 3\n"
       "Also, startln==0 means default vec gen for all lines.\n",
       "", false},
      {-1, 4,
       "Error: no vec. Check startln<=endln && startln>=0 && endln>=0: -1, 4\n"
       "Also, startln==0 means default vec gen for all lines.\n",
       "", false},
      {2, 2, "Line range used:  [2, 2]\n", "# FILE:t.php, LINE:2, OFFSET:2, NODE_KIND:5, ", true},
      // The skippable pair of $a and $b: its vector is assembled.
      {1, 2, "Line range used:  [1, 2]\n", "# FILE:t.php, LINE:1, OFFSET:2, NODE_KIND:5, ", true},
      {3, 3, "Line range used:  [3, 3]\n", "# FILE:t.php, LINE:1, OFFSET:3, NODE_KIND:3, ", true},
      {9, 9, "Line range used:  [9, 9]\n", "", true},  // outside the file: silently nothing
  };
  for (const auto& c : cases) {
    SmallTree t;
    // The threshold of 30 exceeds the four tokens of the tree, yet ranges still give vectors: the
    // threshold plays no part in this mode.
    DriverRun run = runDriver(t, 30, 1, c.start, c.end);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.err, std::string("Total counted terminals:4\n") + c.err) << c.start << "-" << c.end;
    // Compares only the start of the output. An empty expectation matches anything, so the record
    // count below is what proves that nothing was written.
    EXPECT_EQ(run.vectors.substr(0, std::string(c.vector).size()), c.vector);
    EXPECT_EQ(records(run.vectors), *c.vector ? 1 : 0);
  }
}

TEST(TraGenMain, RangeInsideAnAtomicNode) {
  RunTree t([] {
    return std::vector<Tree*>{
        var("$a", 1), node("expr_without_variable", {tok("T_LNUMBER", "1", 2), tok("T_LNUMBER", "2", 3)})};
  });
  DriverRun run = runDriver(t, 30, 1, 3, 3);
  EXPECT_EQ(run.vectors.rfind("# FILE:t.php, LINE:3, OFFSET:3, NODE_KIND:6, ", 0), 0u);
}

TEST(TraGenMain, RangeOverNothingRelevantHasNoVector) {
  VecTree t;
  t.adopt(node("top_statement", {var("$a", 1), node("top_statement", {tok("';'", ";", 2)})}));
  DriverRun run = runDriver(t, 30, 1, 2, 2);
  EXPECT_EQ(run.err, "Total counted terminals:2\nLine range used:  [2, 2]\nWarning: no vec.\n");
  EXPECT_EQ(run.vectors, "");
}

struct ParameterCase {
  const char* content;
  // Expected tokens, stride and lists after the call, which starts from 6, 7 and 8.
  std::vector<int> values;
  bool valid;
  const char* warning;
};

TEST(TraGenMain, GetParametersReadsUpToThreeNumbers) {
  const char* invalid = "Warning: invalid number in configuration file `";
  // In "40 2x" the 2 is accepted and the x then fails the third read, giving 40, 2, 8. A number
  // too large for an int fails like text does, and the numbers after it are not read. The last
  // case holds both ends of the int range.
  const ParameterCase cases[] = {
      {"40 2 5", {40, 2, 5}, true, ""},
      {"40\n", {40, 7, 8}, true, ""},  // running out keeps the rest
      {"  -4\t+2\n\n5 9 junk", {-4, 2, 5}, true, ""},
      {"", {6, 7, 8}, true, ""},
      {"40 x", {40, 7, 8}, false, invalid},
      {"abc", {6, 7, 8}, false, invalid},
      {"40 2x", {40, 2, 8}, false, invalid},
      {"99999999999 2 3", {6, 7, 8}, false, invalid},
      {"2147483647 -2147483648 1", {2147483647, -2147483648, 1}, true, ""},
  };
  std::string dir = makeTempDir();
  for (const auto& c : cases) {
    std::string file = dir + "/params";
    std::ofstream(file) << c.content;
    // Unlike the driver's defaults of 30, 1 and 3, so a parameter left alone can be told from one
    // that was reset.
    int tokens = 6, stride = 7, lists = 8;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TraGenMain::getParameters(file.c_str(), tokens, stride, lists), c.valid) << c.content;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<int>{tokens, stride, lists}), c.values) << c.content;
    // Only the start is compared, as the rest of the message names a temporary file.
    EXPECT_EQ(err.substr(0, std::string(c.warning).size()), c.warning);
    if (*c.warning) {
      EXPECT_NE(err.find(file), std::string::npos);
    }
  }
  int tokens = 6, stride = 7, lists = 8;
  testing::internal::CaptureStderr();
  // A null name fails without a message, so the text captured below has one warning, for the
  // missing file.
  EXPECT_FALSE(TraGenMain::getParameters(nullptr, tokens, stride, lists));
  EXPECT_FALSE(TraGenMain::getParameters((dir + "/missing").c_str(), tokens, stride, lists));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: can't open configuration file  `" + dir + "/missing', use previous parameters.\n");
  EXPECT_EQ((std::vector<int>{tokens, stride, lists}), (std::vector<int>{6, 7, 8}));
  std::system(("rm -rf " + dir).c_str());
}

TEST(TraGenMain, FileConstructorStartsFromTheDefaults) {
  SmallTree t;
  std::string dir = makeTempDir();
  // One number only: the stride and list values must come from the defaults.
  std::ofstream(dir + "/params") << "40";
  testing::internal::CaptureStderr();
  // The output file may be null here because run() is never called.
  TraGenMain fromFile(t.tree, (dir + "/params").c_str(), nullptr);
  TraGenMain noFile(t.tree, nullptr, nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<int>{fromFile.config->mergeTokens, fromFile.config->mergeStride,
                              fromFile.config->mergeLists}),
            (std::vector<int>{40, 1, 3}));
  EXPECT_EQ(noFile.config->mergeTokens, 30);
  EXPECT_EQ(noFile.listMerger, nullptr);
  std::system(("rm -rf " + dir).c_str());
}

// As long as the longest files make a statement list: every pass, with
// default parameters, runs in time and memory linear in its length.
TEST(TraGenMain, SurvivesAVeryLongStatementList) {
  VecTree t;
  const int statements = 300000;
  Tree* list = node("top_statement_list", {});
  for (int line = 1; line <= statements; line++) {
    Tree* statement = node("unticked_statement", {var("$v", line), numbers(1, line), tok("';'", ";", line)});
    // Each round wraps the list so far in a new one, so the tree ends up some 300000 levels deep,
    // and a pass that recursed once per level would need that much stack.
    list = node("top_statement_list", {list, node("top_statement", {statement})});
  }
  t.adopt(node("start", {list}));
  DriverRun run = runDriver(t, 30, 1, 0, 0);
  EXPECT_NE(run.err.find("# basic vectors:0\n"), std::string::npos);
  // Three serialized nodes for each of the 300000 statements.
  EXPECT_NE(run.err.find("# nodes in the Sq tree:900000\n"), std::string::npos);
  // A lower bound is enough to show that merging went through the long list.
  EXPECT_GT(records(run.vectors), 100000);
}

}  // namespace
