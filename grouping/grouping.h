// Grouping characteristic vectors into clone clusters: the vectors are split
// into size bands, each pair of vectors searched for in the band of the
// smaller one's size, and a cluster built around every vector from its
// neighbours. The same search also gives the neighbour pairs themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grouping/clusters.h"
#include "grouping/vecstore.h"

struct GroupingOptions {
  /// Largest distance between clones of baseSize nodes; a band of larger
  /// fragments allows distance * sqrt(band's smallest size / baseSize), and
  /// two fragments may lie as far apart as the band of the smaller one's size
  /// allows (of the bands that hold that size, the last).
  double distance = 2.0;
  long baseSize = 50;
  /// Probability with which the hashing finds a neighbour at exactly the
  /// band's distance; nearer ones are found more surely.
  double recall = 0.97;
  uint64_t seed = 1;
  /// Query vectors whose neighbours are also found exhaustively, to measure
  /// the recall of the hashing (0: none).
  size_t recallSample = 0;
  /// Threads that search the size bands side by side (0: one per core). The
  /// clusters are the same whatever the number.
  unsigned threads = 0;
  /// Leave out the pairs of points that are one fragment each and overlap
  /// in their file (fragmentsOverlap), which findNeighbourPairs never keeps:
  /// nested units (a deep nest of branches) are near one another by the
  /// thousand.
  bool dropOverlapping = false;
};

/// The threads a run with these options uses.
unsigned threadCount(const GroupingOptions& options);

/// Neighbours of the sampled query vectors: all there are, and those the
/// search found (exact copies are always found).
struct RecallCounts {
  /// A sampled vector counts once in every band that searches it (the band
  /// of its size and those below that reach it); each of its neighbours is
  /// counted in the one band that answers for the pair.
  size_t queries = 0;
  size_t exact = 0;
  size_t found = 0;
  size_t exactNearMiss = 0;  ///< neighbours at a distance above 0
  size_t foundNearMiss = 0;
};

struct GroupingStats {
  size_t bands = 0;
  size_t hashedBands = 0;  ///< bands searched by hashing, not exhaustively
  size_t clustersBuilt = 0;
  RecallCounts recall;
  RecallCounts hashedRecall;  ///< queries of hashed bands only
};

/// Groups the vectors; false, with the reason in error, when the options
/// admit no size bands.
bool groupVectors(const VectorSet& vectors, const GroupingOptions& options, std::vector<CloneCluster>& clusters,
                  GroupingStats& stats, std::string& error);

/// Two vectors within the distance allowed for them; a < b.
struct NeighbourPair {
  uint32_t a, b;  ///< vector ids
  float distance;
};

/// Every pair of vectors within the distance allowed for the band of the
/// smaller one's size, each once, sorted by (a, b), by the same search as
/// groupVectors (exact copies are always found). Pairs of fragments that
/// overlap in one file (fragmentsOverlap) are left out. With maxNeighbours >
/// 0 each vector keeps only its maxNeighbours nearest (ties by id; a
/// fragment that overlaps it takes no place) and a pair is kept when either
/// side keeps it: the copies of one vector cost each of them that many
/// pairs, not one with every other. False, with the reason in error, when
/// the options admit no size bands. The pairs are the same whatever the
/// number of threads.
bool findNeighbourPairs(const VectorSet& vectors, const GroupingOptions& options, size_t maxNeighbours,
                        std::vector<NeighbourPair>& pairs, GroupingStats& stats, std::string& error);
