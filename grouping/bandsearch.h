// The neighbour search of a grouping run. The vectors are folded into
// distinct points and the points split into size bands; each band answers
// for the pairs whose smaller point has one of its own sizes, and searches
// them at its distance among every size such a pair can have. So each pair
// of points within the distance of the band of its smaller one's size is
// found once, in that band.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "grouping/grouping.h"
#include "grouping/radiussearch.h"
#include "grouping/vecstore.h"
#include "grouping/workpool.h"

/// The distinct count vectors of a set. Exact copies share one point, so
/// they are neighbours of each other whatever the hashing does.
struct DistinctPoints {
  std::vector<uint32_t> points;               ///< per point its smallest vector id; by size, then that id
  std::vector<std::vector<uint32_t>> copies;  ///< per point every vector id with its counts, ascending
};

/// The neighbours of every point (indices into DistinctPoints), each list
/// nearest first, ties by point.
struct PointNeighbours {
  std::vector<size_t> first;       ///< per point the start of its list in entries, and the end
  std::vector<Neighbour> entries;  ///< every pair twice, once at each of its points

  std::span<const Neighbour> of(size_t point) const {
    return {entries.data() + first[point], first[point + 1] - first[point]};
  }
};

/// Folds the vectors into points and finds every pair of points within the
/// distance of the band of the smaller one's size (the last band that holds
/// it: the one with the largest distance), by hashing or exhaustively as
/// each band's cost model says, on the pool. Fills the search's part of
/// stats (bands, hashed bands, recall). False, with the reason in error,
/// when the options admit no size bands.
bool findPointNeighbours(const VectorSet& vectors, const GroupingOptions& options, WorkPool& pool,
                         DistinctPoints& distinct, PointNeighbours& neighbours, GroupingStats& stats,
                         std::string& error);
