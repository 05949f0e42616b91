/*
 * Small queries on scan results, for their wording and their counts.
 */
#include "scan/findings.h"

#include <algorithm>

std::string failureText(const FileFailure& failure) {
  // Matches only at the start: "a.php:3: error" stays whole for file a.php.
  if (failure.message.rfind(failure.file + ":", 0) == 0) return failure.message;
  return failure.file + ": " + failure.message;
}

size_t countAccepted(const std::vector<ClusterFinding>& clusters) {
  return size_t(std::count_if(clusters.begin(), clusters.end(),
                              [](const ClusterFinding& cluster) { return cluster.acceptance.accepted(); }));
}
