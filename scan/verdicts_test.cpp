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

// The engine on its own, cluster by cluster: the reports to match.
std::string reportsOfOneEngine(const std::vector<std::vector<std::string>>& clusters) {
  ContextInconsistency_PHP rules;
  rules.initNodes(cxtNodes);
  std::ostringstream out;
  for (const std::vector<std::string>& lines : clusters) {
    std::istringstream in([&] {
      std::string text;
      for (const std::string& line : lines) text += line + "\n";
      return text;
    }());
    rules.readCluster(in);
    rules.runRules();
    rules.outputCluster(out);
  }
  return out.str();
}

std::string reportsOf(const std::vector<ClusterFinding>& findings) {
  std::string reports;
  for (const ClusterFinding& cluster : findings) reports += cluster.report;
  return reports;
}

// However many threads judge and however small the batches (one cluster
// each, or all at once), the verdicts are the engine's own; a file that does
// not parse or does not exist is the rules' to report.
TEST(ClusterJudge, BatchesAndThreadsChangeNoVerdict) {
  id_init();
  TokenTreeMap::init_shared_data();
  const std::string copies = fixturePath("copies.php"), contexts = fixturePath("contexts.php"),
                    broken = fixturePath("broken.php"), missing = "/nonexistent/kindred/missing.php";
  std::vector<std::vector<std::string>> clusters;
  for (long first : {3, 40, 90})
    clusters.push_back({cloneLine(copies, {first, first + 30}), cloneLine(contexts, {first, first + 30}),
                        cloneLine(copies, {first + 60, first + 90})});
  clusters.push_back({cloneLine(broken, {1, 3}), cloneLine(copies, {5, 40})});
  clusters.push_back({cloneLine(missing, {1, 3}), cloneLine(contexts, {5, 40})});
  clusters.push_back({cloneLine(contexts, {100, 140}), cloneLine(contexts, {150, 190})});
  ::testing::internal::CaptureStderr();
  std::string expected = reportsOfOneEngine(clusters);
  std::string first;
  for (int threads : {1, 3})
    for (uint64_t budget : {uint64_t(0), uint64_t(1) << 30}) {
      WorkPool pool(threads);
      ClusterJudge judge(pool, budget);
      std::vector<ClusterFinding> findings = judge.judge(clusters);
      EXPECT_EQ(reportsOf(findings), expected) << threads << " " << budget;
      if (first.empty()) first = described(findings);
      EXPECT_EQ(described(findings), first) << threads << " " << budget;
    }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
