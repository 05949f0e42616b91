// The last stage of a scan: the bug filter's verdict on every cluster.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "scan/findings.h"

/// Runs the PHP rules over each cluster (its clone lines, as clusters.txt
/// holds them) in this process, with one parse cache for all of them, and
/// fills one finding per cluster with the clones' contexts. Every reported
/// cluster is written to bugsOut as kindred-bugs writes it. The registry must
/// be filled.
std::vector<ClusterFinding> judgeClusters(const std::vector<std::vector<std::string>>& clusters,
                                          std::ostream& bugsOut);
