#include "scan/summarytext.h"

#include <gtest/gtest.h>

namespace {

TEST(SummaryText, GroupsThousands) {
  const struct {
    uint64_t number;
    const char* shown;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1243, "1,243"}, {1234567, "1,234,567"}};
  for (const auto& c : cases) EXPECT_EQ(grouped(c.number), c.shown);
}

// The figure shown lies on the same side of the threshold as the share, so
// that it explains the exit status; without a threshold, one decimal.
TEST(SummaryText, ShowsTheShareAsTheThresholdComparesIt) {
  const struct {
    double share, threshold;
    bool above;
    const char* shown;
  } cases[] = {
      {34.146, -1, false, "34.1%"},
      {10.6, 10.6, false, "10.6%"},
      {10.64, 10.6, true, "10.64%"},  // not "10.6%", which is not above 10.6
      {10.58, 10.59, false, "10.58%"},  // not "10.6%", which is
      {10.66, 10.6, true, "10.7%"},
      {0.001, 0, true, "0.001%"},
      {0, 0, false, "0.0%"},
      {100.0 * 106 / 1000, 10.6, false, "10.6%"},  // the same decimal by another way
      {50, 10.6, true, "50.0%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aboveThreshold(c.share, c.threshold), c.above) << c.share << " against " << c.threshold;
    EXPECT_EQ(shownShare(c.share, c.threshold), c.shown) << c.share << " against " << c.threshold;
  }
  EXPECT_EQ(shownThreshold(10.6), "10.6%");
  EXPECT_EQ(shownThreshold(20), "20%");
  EXPECT_EQ(shareOf(1, 0), 0.0);
}

ClusterFinding suspiciousClass(long id, const std::string& explanation, size_t copies) {
  ClusterFinding cluster;
  cluster.id = id;
  cluster.suspicious = true;
  cluster.explanation = explanation;
  cluster.clones.resize(copies);
  for (size_t i = 0; i < copies; i++) cluster.clones[i].file = "a.php", cluster.clones[i].firstLine = long(10 * (i + 1));
  return cluster;
}

// Likeliest first (the reading order, not the classes' order), the
// report's own sentence, and a count of the rest.
TEST(SummaryText, ListsTheFirstSuspiciousClasses) {
  ScanFindings findings;
  for (long id = 1; id <= 4; id++) findings.clusters.push_back(suspiciousClass(id, "Copy 2 (b.php:4) differs.", 2));
  findings.clusters[1].explanation = "";
  findings.clusters[2].explanation = "A \x1b[31mred\x1b[0m name.";
  findings.suspiciousOrder = {3, 1, 2, 0};
  std::vector<std::string> expected = {
      "  class 4 (2 copies): Copy 2 (b.php:4) differs.",
      "  class 2 (2 copies): first copy at a.php:10",
      "  class 3 (2 copies): A \\x1b[31mred\\x1b[0m name.",
      "  ... and 1 more in out/report.html",
  };
  EXPECT_EQ(suspiciousLines(findings, 3, "out/report.html"), expected);
  EXPECT_EQ(suspiciousLines(findings, 4, "out/report.html").size(), 4u) << "no line for none more";
  EXPECT_TRUE(suspiciousLines(ScanFindings{}, 5, "out/report.html").empty());
}

TEST(SummaryText, FilterNoticeSaysWhatWasLeftOut) {
  FilterNotice notice = filterNotice("--baseline", "report.json", 1180, 1243, "was there before", "were there before");
  EXPECT_EQ(notice.text, "filtered by --baseline report.json: 1,180 of 1,243 classes were there before");
  EXPECT_EQ(notice.leftOut, 1180u);
  EXPECT_EQ(notice.found, 1243u);
  EXPECT_EQ(filterNotice("--changed-since", "main", 1, 1, "has no copy", "have no copy").text,
            "filtered by --changed-since main: 1 of 1 class has no copy");
}

}  // namespace
