// The last stage of a scan: the bug filter's verdict on every cluster.
#pragma once

#include <string>
#include <vector>

#include "scan/findings.h"

/// Runs the PHP rules over each cluster (its clone lines, as clusters.txt
/// holds them) in this process, with one parse cache for all of them so that
/// each file is parsed once, and fills one finding per cluster, in the same
/// order, with the clones' contexts and the bug filter's report. The registry
/// must be filled.
std::vector<ClusterFinding> judgeClusters(const std::vector<std::vector<std::string>>& clusters);
