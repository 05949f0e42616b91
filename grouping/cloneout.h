// Writing clone clusters as the bug filter reads them: one line per clone,
// an empty line after each cluster.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "grouping/clusters.h"
#include "grouping/vecstore.h"
#include "grouping/workpool.h"

/// The distance as the clone line carries it: digits and a dot only.
std::string formatDistance(float distance);

/// One clone line, without its line feed.
std::string cloneLine(const VectorSet& vectors, size_t index, const CloneMember& member);
/// The same for a fragment of the named file at the given distance.
std::string cloneLineOf(const std::string& file, size_t index, const Fragment& fragment, float distance);

/// The cluster's clone lines, each with its line feed, and the empty line after them.
std::string clusterText(const VectorSet& vectors, const CloneCluster& cluster);
/// The same from clone lines formatted already.
std::string clusterText(const std::vector<std::string>& lines);

/// Writes the cluster and the empty line after it; false on a write error.
bool writeCluster(FILE* out, const VectorSet& vectors, const CloneCluster& cluster);

/// Writes every cluster in order, as writeCluster does, the lines formatted
/// on the pool's threads; false on a write error.
bool writeClusters(FILE* out, const VectorSet& vectors, const std::vector<CloneCluster>& clusters, WorkPool& pool);
