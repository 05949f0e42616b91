/*
 * Pins the exact wording of the progress line and of durations, with plain values and no terminal
 * or clock.
 */
#include "scan/progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressText, EstimatesOnlyOnceAStageIsUnderWay) {
  struct Case {
    ProgressState state;
    const char* expected;
  };
  // In turn: steps not counted, share below a tenth, only one second into the stage, an estimate
  // of 20 * 0.5 / 0.5 seconds, and a stage with nothing left.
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

TEST(ProgressText, Durations) {
  EXPECT_EQ(formatDuration(0.4), "0s");
  EXPECT_EQ(formatDuration(59.6), "1m00s");
  EXPECT_EQ(formatDuration(3725), "1h02m");
}

}  // namespace
