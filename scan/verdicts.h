// The last stage of a scan: the bug filter's verdict on every cluster.
#pragma once

#include <string>
#include <vector>

#include "scan/findings.h"

/// Runs the PHP rules over each cluster (its clone lines, as clusters.txt
/// holds them) and fills one finding per cluster, in the same order, with the
/// clones' contexts and the bug filter's report. The clusters are judged in
/// worker processes, each with its own parse cache, a file's clusters together
/// so that it is parsed once; scratchDir holds their answers meanwhile. A
/// worker that dies leaves its clusters unjudged, which goes to failures. The
/// registry must be filled.
std::vector<ClusterFinding> judgeClusters(const std::vector<std::vector<std::string>>& clusters, int workers,
                                          const std::string& scratchDir, std::vector<FileFailure>& failures);
