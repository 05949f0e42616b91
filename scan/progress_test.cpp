/*
 * Checks the pure text functions behind the progress line with fixed inputs, so neither a terminal
 * nor a clock is needed.
 */
#include "scan/progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressText, EstimatesOnlyOnceAStageIsUnderWay) {
  struct Case {
    ProgressState state;
    const char* expected;
  };
  // The last three numbers are work share, stage seconds and run seconds. The third case is half
  // done but one second into its stage, so it gets no estimate; the fourth has 20 * (1 - 0.5) /
  // 0.5 = 20 seconds left.
  const Case cases[] = {
      {{"finding candidates", 0, 0, "", 0, 30, 75}, "finding candidates, 1m15s elapsed"},
      {{"parsing", 3, 936, "files", 0.05, 30, 31}, "parsing: 3 of 936 files, 31s elapsed"},
      {{"parsing", 300, 936, "files", 0.5, 1, 2}, "parsing: 300 of 936 files, 2s elapsed"},
      // The share of the work, not of the files, sets the pace.
      {{"parsing", 50, 936, "files", 0.5, 20, 21}, "parsing: 50 of 936 files, 21s elapsed, about 20s left"},
      {{"comparing", 10, 10, "candidate pairs", 1, 20, 90}, "comparing: 10 of 10 candidate pairs, 1m30s elapsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(progressText(c.state), c.expected);
}

// One column is kept free; whole parts go first, then the first is cut.
TEST(ProgressText, FitsTheTerminalsWidth) {
  const std::string line = "parsing: 120 of 936 files, 14s elapsed, about 40s left";
  struct Case {
    size_t columns;
    std::string expected;
  };
  // The line has 54 bytes: 55 columns show it whole, 54 drop the estimate.
  const Case cases[] = {
      {80, line},
      {line.size() + 1, line},
      {line.size(), "parsing: 120 of 936 files, 14s elapsed"},
      {39, "parsing: 120 of 936 files, 14s elapsed"},
      {38, "parsing: 120 of 936 files"},
      {26, "parsing: 120 of 936 files"},
      {25, "parsing: 120 of 936 file"},
      {1, ""},
      {0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fitToWidth(line, c.columns), c.expected) << c.columns;
  // The room of 4 bytes ends between the two bytes of the accented letter, so the cut moves back
  // to 3.
  EXPECT_EQ(fitToWidth("caf\xc3\xa9s, 1s elapsed", 5), "caf") << "never half a character";
}

TEST(ProgressText, Durations) {
  EXPECT_EQ(formatDuration(0.4), "0s");
  EXPECT_EQ(formatDuration(59.6), "1m00s");
  // 3725 seconds are 1h 2m 5s; from an hour on the seconds are dropped.
  EXPECT_EQ(formatDuration(3725), "1h02m");
}

}  // namespace
