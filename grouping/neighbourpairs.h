// Pairs of vectors from the neighbours of their points. The copies of a
// point are expanded only as far as the pairs kept need: with a limit on
// the neighbours, a point of many copies costs each of them its limit.
#pragma once

#include <vector>

#include "grouping/bandsearch.h"
#include "grouping/grouping.h"
#include "grouping/workpool.h"

/// The pairs that findNeighbourPairs describes, from the points' neighbours.
std::vector<NeighbourPair> vectorPairs(const VectorSet& vectors, const DistinctPoints& distinct,
                                       const PointNeighbours& neighbours, size_t maxNeighbours, WorkPool& pool);
