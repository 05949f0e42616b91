/*
 * Writes findings to a string stream and reads them back in the same order, then tries a record
 * that breaks off.
 */
#include "scan/findingsio.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(FindingsIo, RoundTripsEveryFieldWhateverTheText) {
  ClusterFinding finding;
  finding.id = 7;
  finding.suspicious = true;
  finding.filterMask = 3;
  finding.buggyScores[0] = -5;
  finding.buggyScores[2] = 10000;
  finding.rankLine = "Rank score: 3 * 2 =6  buggy score: -5 0 10000 0 0 ";
  finding.report = finding.rankLine + "\n0\t\tdist:0\t\tFILE a\\b.php LINE:1:2\n";
  // The backslash, tabs and line breaks in these texts are the characters that would break the
  // format if left unescaped.
  finding.clones.push_back({"0\t\tdist:0\t\tFILE a\\b.php LINE:1:2", "a\\b.php", 1, 2, 3, 40, 50, 4, 0.5, "if", 1,
                            "$a\t>\n1", ">"});
  finding.clones.push_back({"", "", 0, 0, -1, -1, 0, 0, 1.41421356, "", 0, "", ""});
  std::stringstream text;
  writeFinding(text, finding);
  writeFinding(text, ClusterFinding());
  ClusterFinding back;
  ASSERT_TRUE(readFinding(text, back));
  EXPECT_EQ(back.id, 7);
  EXPECT_TRUE(back.suspicious);
  EXPECT_EQ(back.filterMask, 3u);
  EXPECT_EQ(back.buggyScores[0], -5);
  EXPECT_EQ(back.buggyScores[2], 10000);
  EXPECT_EQ(back.report, finding.report);
  ASSERT_EQ(back.clones.size(), 2u);
  EXPECT_EQ(back.clones[0].cloneLine, finding.clones[0].cloneLine);
  EXPECT_EQ(back.clones[0].condition, "$a\t>\n1");
  EXPECT_EQ(back.clones[0].lastToken, 40);
  EXPECT_EQ(back.clones[0].nodeCount, 50);
  EXPECT_NEAR(back.clones[1].distance, 1.41421356, 1e-8);
  // Reads into the same object on purpose: the two clones of the first record must be gone. The
  // next read meets the end of the stream.
  ASSERT_TRUE(readFinding(text, back));
  EXPECT_TRUE(back.clones.empty());
  EXPECT_FALSE(readFinding(text, back));

  // A complete line of 12 fields that announces one clone, with no clone line after it.
  std::istringstream truncated("C\t1\t0\t0\t0\t0\t0\t0\t0\t\t\t1\n");
  EXPECT_FALSE(readFinding(truncated, back));
}

}  // namespace
