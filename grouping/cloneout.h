// Writing clone clusters as the bug filter reads them: one line per clone,
// an empty line after each cluster.
#pragma once

#include <cstdio>
#include <string>

#include "grouping/clusters.h"
#include "grouping/vecstore.h"

/// The distance as the clone line carries it: digits and a dot only.
std::string formatDistance(float distance);

/// One clone line, without its line feed.
std::string cloneLine(const VectorSet& vectors, size_t index, const CloneMember& member);

/// Writes the cluster and the empty line after it; false on a write error.
bool writeCluster(FILE* out, const VectorSet& vectors, const CloneCluster& cluster);
