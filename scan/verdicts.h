// The last stage of a scan: the bug filter's verdict on every cluster.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bugfilter/scanweb.h"
#include "scan/findings.h"

/// The PHP rules with one parse cache for all clusters, so that each file is
/// parsed once. Construct it after the registry is filled.
class ClusterJudge {
 public:
  ClusterJudge();
  ClusterJudge(const ClusterJudge&) = delete;
  ClusterJudge& operator=(const ClusterJudge&) = delete;
  ~ClusterJudge();

  /// Starts parsing files into the cache on a thread of its own, so that the
  /// parsing overlaps work that comes before the clusters. Until judge is
  /// called nothing else in this process may parse. judge stops it after the
  /// file in hand; a cluster parses what it did not reach.
  void parseAhead(std::vector<std::string> files);

  /// Runs the rules over each cluster (its clone lines, as clusters.txt holds
  /// them) and fills one finding per cluster, in the same order, with the
  /// clones' contexts and the bug filter's report.
  std::vector<ClusterFinding> judge(const std::vector<std::vector<std::string>>& clusters);

 private:
  std::unique_ptr<ContextInconsistency_PHP> rules;
  std::thread ahead;
  std::atomic<bool> stopAhead{false};

  void finishParsingAhead();
};
