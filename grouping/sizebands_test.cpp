/*
 * Compares computeSizeBands with the output of the bandsplit program, both brought to the same
 * text of one line per band, and checks the message given for a refused distance.
 */
#include "grouping/sizebands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "testing/run_program.h"

namespace {

/// The bands as bandsplit prints them, one "low high radius" line each.
std::string printed(const std::vector<SizeBand>& bands) {
  std::string text;
  for (const SizeBand& band : bands) {
    char line[128];
    // The radii are compared as text, so %g has to give the same digits as the program's output.
    std::snprintf(line, sizeof line, "%ld %ld %g\n", band.low, band.high, band.radius);
    text += line;
  }
  return text;
}

std::string bandsplitTable(const std::string& arguments) {
  ProgramRun run = runProgram(std::string(BANDSPLIT_PATH) + " " + arguments);
  std::istringstream table(run.out);
  std::string headerLine, text;
  // The first line holds column titles, which would stop the number extraction below at once.
  std::getline(table, headerLine);
  long number, low, high;
  std::string radius;
  while (table >> number >> low >> high >> radius) text += std::to_string(low) + " " + std::to_string(high) + " " + radius + "\n";
  return text;
}

TEST(SizeBands, AreTheBandsOfBandsplit) {
  // The arguments repeat the three numbers as the command line, so both must change together.
  const struct {
    double distance;
    long baseSize, maxSize;
    const char* arguments;
  } cases[] = {{2.5, 30, 100, "2.5 30 100"}, {2, 50, 5000, "2 50 5000"}, {0, 5, 8, "0 5 8"}};
  for (const auto& c : cases) {
    std::vector<SizeBand> bands;
    std::string error;
    ASSERT_TRUE(computeSizeBands(c.distance, c.baseSize, c.maxSize, bands, error)) << error;
    EXPECT_EQ(printed(bands), bandsplitTable(c.arguments)) << c.arguments;
  }
}

TEST(SizeBands, ReportTheFailedCondition) {
  std::vector<SizeBand> bands;
  std::string error;
  // A negative distance fails the argument check, before any band is computed.
  EXPECT_FALSE(computeSizeBands(-1, 50, 100, bands, error));
  EXPECT_EQ(error, "d>=0.0");
}

}  // namespace
