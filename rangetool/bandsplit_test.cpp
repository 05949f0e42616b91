/*
 * Tests the size bands at two levels. The Bandsplit tests run the built program and compare its
 * exit status, standard output and messages, while the Bands tests call compute_bands and
 * count_bands directly to check counts, array growth and the end of the table. Expected rows are
 * exact text, so a change in rounding or number format shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "rangetool/bands.h"
#include "testing/run_program.h"

namespace {

// The arguments are pasted into one command string; cases below depend on shell syntax in it, such
// as '' for an empty argument.
ProgramRun bandsplit(const std::string& arguments) {
  return runProgram(std::string(BANDSPLIT_PATH) + " " + arguments);
}

struct TableCase {
  const char* arguments;
  const char* table;
};

// The header row holds the distance, both bounds, the number of bands, the first band's high end
// and the last band's low end. In the 5e-7 case the first band ends at ceil(5.0000005) = 6, the
// second starts at ceil(6.0000005) = 7, and its high end, 7 * 5.0000005 / 5, rounds up to 8.
TEST(Bandsplit, PrintsTheTablesOfTheWorkedExamples) {
  const TableCase cases[] = {
      {"1 1 10",
       "1\t1\t10\t5\t2\t25\n"
       "     1\t\t0\t2\t1\n"
       "     2\t\t1\t5\t1\n"
       "     3\t\t4\t14\t2\n"
       "     4\t\t10\t35\t3.16228\n"
       "     5\t\t25\t-1\t5\n"},
      {"0 5 8",
       "0\t5\t8\t5\t5\t9\n"
       "     1\t\t0\t5\t0\n"
       "     2\t\t6\t6\t0\n"
       "     3\t\t7\t7\t0\n"
       "     4\t\t8\t8\t0\n"
       "     5\t\t9\t-1\t0\n"},
      // Below epsilon the step is that of a zero distance, but the distance
      // itself still shifts U and is printed as given.
      {"5e-7 5 8",
       "5e-07\t5\t8\t3\t6\t9\n"
       "     1\t\t0\t6\t5e-07\n"
       "     2\t\t7\t8\t5.91608e-07\n"
       "     3\t\t9\t-1\t6.7082e-07\n"},
  };
  for (const TableCase& c : cases) {
    ProgramRun run = bandsplit(c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments;
    EXPECT_EQ(run.out, c.table) << c.arguments;
  }
}

// The first band ends at ceil(32.5) = 33. The third starts at 39 - 30 * 2.5 / 30 = 36.5, rounded
// up to 37, and its distance is 2.5 * sqrt(37 / 30) = 2.77639.
TEST(Bandsplit, SplitsTwoAndAHalfOverThirtyToAHundred) {
  ProgramRun run = bandsplit("2.5 30 100");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "2.5\t30\t100\t9\t33\t101\n");
  EXPECT_NE(run.out.find("     2\t\t30\t39\t2.5\n"), std::string::npos);
  EXPECT_NE(run.out.find("     3\t\t37\t47\t2.77639\n"), std::string::npos);
  EXPECT_NE(run.out.find("     9\t\t101\t-1\t"), std::string::npos);
}

TEST(Bandsplit, RejectsBadArguments) {
  const struct {
    const char* arguments;
    int status;
    const char* message;
  } cases[] = {
      {"1 2", 127, "Usage: "},
      {"1 2 3 4", 127, "Usage: "},
      {"-1 1 10", 1, "d>=0.0"},
      {"nan 1 10", 1, "d>=0.0"},
      {"inf 1 10", 1, "isfinite(d)"},
      {"1 0 10", 1, "lo>=1"},
      {"1 10 5", 1, "hi>=lo"},
      {"1 99999999999999999999 1", 1, "lowerbound is a whole number that fits in a long"},
      {"1 1 99999999999999999999", 1, "upperbound is a whole number that fits in a long"},
      {"1 1 1e3", 1, "upperbound is a whole number"},
      {"1 1abc 10", 1, "lowerbound is a whole number"},
      {"1 '' 10", 1, "lowerbound is a whole number"},
      {"'' 1 10", 1, "dist is a number"},
      {"1x 1 10", 1, "dist is a number"},
      {"1e300 1 10", 1, "band end fits in a long"},
      {"0 9007199254740993 9007199254741000", 1, "band low end moves forward"},
      // A band a size: 2^30 bands, 16 GB of table, were it computed.
      {"0 1 1000000000000", 1, "failed condition: bands<=16777216"},
      {"1e-5 1000000000 1000000000000", 1, "failed condition: bands<=16777216"},
  };
  for (const auto& c : cases) {
    ProgramRun run = bandsplit(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    // A refused request must leave standard output empty, so that no partial table can be taken
    // for a result.
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
  }
}

// On Linux /dev/full opens normally but fails each write for lack of space. Output this short can
// sit in the stdio buffer, so the failure may surface only at the flush in print_bands.
TEST(Bandsplit, FailsWhenStandardOutputCannotBeWritten) {
  ProgramRun run = runProgram(std::string(BANDSPLIT_PATH) + " 1 1 10 >/dev/full");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find(": cannot write standard output: No space left on device\n"), std::string::npos) << run.err;
}

// The count is taken without the table, so that too many bands are refused
// before any is held; it must agree with the table.
TEST(Bands, CountsTheBandsOfTheTable) {
  const struct {
    double d;
    long lowerbound, upperbound;
  } cases[] = {{1, 1, 10}, {0, 5, 8}, {2.5, 30, 100}, {0, 1, 5000}, {3, 7, 4000}};
  for (const auto& c : cases) {
    band_table table;
    long count = 0;
    ASSERT_EQ(compute_bands(c.d, c.lowerbound, c.upperbound, &table), BANDS_DONE);
    // A limit equal to the number of bands must pass, and one lower must be refused.
    EXPECT_EQ(count_bands(c.d, c.lowerbound, c.upperbound, table.count, &count), BANDS_DONE);
    EXPECT_EQ(count, table.count) << c.d << " " << c.lowerbound << " " << c.upperbound;
    EXPECT_EQ(count_bands(c.d, c.lowerbound, c.upperbound, table.count - 1, &count), BANDS_TOO_MANY);
    free_bands(&table);
  }
}

// More bands than the first two enlargements hold: both arrays must grow.
TEST(Bands, GrowsBothArraysTogether) {
  band_table table;
  ASSERT_EQ(compute_bands(0.0, 1, 5000, &table), BANDS_DONE);
  // At distance zero band i, from 1 on, holds just the size i + 1, so the first low end above 5000
  // is at index 5000. Reaching it takes three enlargements, from 2048 to 5120 entries.
  EXPECT_EQ(table.count, 5001);
  EXPECT_GE(table.num_ranges, table.count);
  EXPECT_EQ(table.lows[4999], 5000);
  EXPECT_EQ(table.highs[4999], 5000);
  EXPECT_EQ(table.highs[5000], -1);
  free_bands(&table);
}

TEST(Bands, LastBandStartsAboveTheUpperBound) {
  band_table table;
  ASSERT_EQ(compute_bands(3.0, 7, 4000, &table), BANDS_DONE);
  EXPECT_GT(table.lows[table.count - 1], 4000);
  // The band before the last must still start within the bound, which shows that the walk stopped
  // at the first one past it.
  EXPECT_LE(table.lows[table.count - 2], 4000);
  EXPECT_EQ(table.highs[table.count - 1], -1);
  free_bands(&table);
}

}  // namespace
