// Writing clone clusters as the bug filter reads them: one line per clone,
// an empty line after each cluster.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cloneline/cloneline.h"
#include "grouping/clusters.h"
#include "grouping/vecstore.h"
#include "grouping/workpool.h"

/// One clone line, without its line feed.
std::string cloneLine(const VectorSet& vectors, size_t index, const CloneMember& member);
/// The clone a fragment of the named file at the given distance is.
CloneLine cloneOf(const std::string& file, size_t index, const Fragment& fragment, float distance);
/// Its clone line.
std::string cloneLineOf(const std::string& file, size_t index, const Fragment& fragment, float distance);

/// The cluster's clone lines, each with its line feed, and the empty line after them.
std::string clusterText(const VectorSet& vectors, const CloneCluster& cluster);

/// Writes the cluster and the empty line after it; false on a write error.
bool writeCluster(FILE* out, const VectorSet& vectors, const CloneCluster& cluster);

/// Writes every cluster in order, as writeCluster does, the lines formatted
/// on the pool's threads; false on a write error.
bool writeClusters(FILE* out, const VectorSet& vectors, const std::vector<CloneCluster>& clusters, WorkPool& pool);
