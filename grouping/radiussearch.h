// Radius search among sparse count vectors: locality-sensitive hashing for
// Euclidean distance (p-stable projections, several tables), every candidate
// checked with the exact distance, or an exhaustive scan where that is cheaper.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "grouping/vecstore.h"
#include "grouping/workpool.h"

/// How the hashing is set up; tables == 0 means an exhaustive scan.
struct LshParameters {
  int hashesPerTable = 0;  ///< projections concatenated into one table's key
  int tables = 0;
  double bucketWidth = 0;  ///< width of a projection's buckets
};

/// Random projections shared by every search of a run: one Gaussian
/// coefficient per (node kind, projection) and one offset per projection.
class ProjectionBank {
 public:
  static constexpr int MAX_PROJECTIONS = 1536;

  /// The pool, when given, shares the work; the coefficients are the same.
  ProjectionBank(int dimension, uint64_t seed, WorkPool* pool = nullptr);
  /// The first `count` projections of v, before scaling by a bucket width.
  void project(SparseVector v, int count, float* out) const;
  double offset(int projection) const { return offsets_[projection]; }
  /// The buckets of the first `count` projections at this width:
  /// floor(projection / width + offset), whole numbers.
  void buckets(const float* projections, int count, double width, double* out) const;

 private:
  std::vector<float> coefficients_;  // [kind][projection]
  std::vector<double> offsets_;      // uniform in [0, 1)
};

struct Neighbour {
  uint32_t point;  ///< index into the search's points
  float distance;
};

/// Radius search over a fixed set of points (vector ids in a VectorSet).
/// Points in increasing size (sum of counts) are searched faster: a query
/// stops at the first later point too large to lie within the radius.
class RadiusSearch {
 public:
  /// The pool, when given, builds the tables and runs allLaterNeighbours.
  RadiusSearch(const VectorSet& vectors, const std::vector<uint32_t>& points, double radius,
               const LshParameters& parameters, const ProjectionBank& bank, WorkPool* pool = nullptr);

  /// Replaces out with the points after q (in the points' order) within the
  /// radius of point q; each pair is found from its first point.
  void laterNeighbours(uint32_t q, std::vector<Neighbour>& out);
  /// laterNeighbours of the first `queries` points, later[q] for point q, in
  /// the same order; only those that `kept` keeps, when given, so that the
  /// others are never all held at once.
  void allLaterNeighbours(size_t queries, std::vector<std::vector<Neighbour>>& later,
                          const std::function<bool(uint32_t q, uint32_t p)>& kept = nullptr);
  /// Every point other than q within the radius, found by comparing q with
  /// each: the reference for recall. Safe to call from several threads.
  void exactNeighbours(uint32_t q, std::vector<Neighbour>& out) const;

 private:
  /// What one query needs while it runs; one per thread.
  struct QueryState {
    std::vector<double> counts;        // the query's counts per kind, 0 outside a query
    std::vector<uint32_t> lastSeenBy;  // query stamp per point
    std::vector<uint32_t> candidates;  // of one bucket, not seen before
    uint32_t stamp = 0;
  };

  // A table entry packs the bucket's key (high half) and the point (low
  // half), so that sorting integers orders the buckets and, within each, the
  // points. Two buckets whose keys agree in 32 bits merge: that only adds
  // candidates, which are checked anyway.
  using BucketEntry = uint64_t;
  static uint32_t bucketOf(BucketEntry entry) { return uint32_t(entry >> 32); }
  static uint32_t pointOf(BucketEntry entry) { return uint32_t(entry); }

  /// The key of a table from the buckets of all projections.
  uint64_t tableKey(const double* buckets, int table) const;
  void buildTables();
  void hashPoints(uint32_t first, uint32_t last);
  void sortTable(int table);
  QueryState newQueryState() const;
  void laterNeighbours(uint32_t q, QueryState& state, std::vector<Neighbour>& out) const;
  void scanBucket(uint32_t q, int table, QueryState& state, std::vector<Neighbour>& out) const;
  /// The query's counts spread out by kind, so that a candidate's distance
  /// costs one pass over the candidate's own counts.
  void loadQuery(uint32_t q, QueryState& state) const;
  void unloadQuery(uint32_t q, QueryState& state) const;
  /// Whether candidate lies within the radius of the loaded query q.
  bool within(uint32_t q, uint32_t candidate, const QueryState& state, float& distance) const;
  /// Whether the points are in size order and p, after q, is too large, as
  /// every point after it then is.
  bool beyondReach(uint32_t q, uint32_t p) const;

  const VectorSet& vectors_;
  const std::vector<uint32_t>& points_;
  double radius_;
  LshParameters parameters_;
  const ProjectionBank& bank_;
  WorkPool* pool_;
  /// What the checks of a point read before its counts, in one place.
  struct PointFacts {
    double size = 0;  // the sum of its counts
    double norm = 0, squaredNorm = 0;
  };
  SparseVector countsOf(uint32_t p) const { return vectors_.counts(points_[p]); }

  std::vector<PointFacts> facts_;                 // per point
  bool sizeOrdered_ = false;                      // whether the sizes never decrease
  std::vector<uint32_t> reachEnds_;               // per point q, the first point after it beyond its reach
  std::vector<std::vector<BucketEntry>> tables_;  // each sorted
  std::vector<uint32_t> positions_;               // [point][table]: its entry's index
  QueryState ownState_;                           // of laterNeighbours(q, out)
};
