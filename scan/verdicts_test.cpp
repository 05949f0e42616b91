#include "scan/verdicts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bugfilter/test_trees.h"
#include "phpparse/frontend.h"

namespace {

std::string described(const std::vector<ClusterFinding>& findings) {
  std::ostringstream out;
  for (const ClusterFinding& cluster : findings) {
    out << cluster.report;
    for (const CloneFinding& clone : cluster.clones)
      out << clone.contextKind << "@" << clone.contextLine << " (" << clone.condition << ")\n";
  }
  return out.str();
}

std::string reportsOf(const std::vector<ClusterFinding>& findings) {
  std::string reports;
  for (const ClusterFinding& cluster : findings) reports += cluster.report;
  return reports;
}

// However many threads judge and however small the batches (one cluster
// each, or all at once), the verdicts are the same; a file that does not
// parse or does not exist is reported once, as the rules word it.
TEST(ClusterJudge, BatchesAndThreadsChangeNoVerdict) {
  id_init();
  TokenTreeMap::init_shared_data();
  const std::string copies = fixturePath("copies.php"), contexts = fixturePath("contexts.php"),
                    broken = fixturePath("broken.php"), missing = "/nonexistent/kindred/missing.php";
  std::vector<std::vector<std::string>> lines;
  for (long first : {3, 40, 90})
    lines.push_back({cloneLine(copies, {first, first + 30}), cloneLine(contexts, {first, first + 30}),
                     cloneLine(copies, {first + 60, first + 90})});
  lines.push_back({cloneLine(broken, {1, 3}), cloneLine(copies, {5, 40})});
  lines.push_back({cloneLine(missing, {1, 3}), cloneLine(contexts, {5, 40})});
  lines.push_back({cloneLine(contexts, {100, 140}), cloneLine(contexts, {150, 190})});
  std::vector<std::vector<CloneLine>> clusters(lines.size());
  for (size_t c = 0; c < lines.size(); c++) ASSERT_TRUE(readCloneLines(lines[c], clusters[c]));
  std::string expected, first;
  for (int threads : {1, 3})
    for (uint64_t budget : {uint64_t(0), uint64_t(1) << 30}) {
      WorkPool pool(threads);
      ClusterJudge judge(pool, budget);
      ::testing::internal::CaptureStderr();
      std::vector<ClusterFinding> findings = judge.judge(clusters);
      std::string messages = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(messages.find("failed to parse file: " + broken), std::string::npos) << messages;
      EXPECT_EQ(messages.find("Can't open file: " + missing), messages.rfind("Can't open file: " + missing));
      if (expected.empty()) expected = reportsOf(findings);
      EXPECT_EQ(reportsOf(findings), expected) << threads << " " << budget;
      if (first.empty()) first = described(findings);
      EXPECT_EQ(described(findings), first) << threads << " " << budget;
    }
}

}  // namespace
