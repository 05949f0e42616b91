#include "grouping/grouping.h"

#include <algorithm>

#include "grouping/bandsearch.h"
#include "grouping/neighbourpairs.h"
#include "grouping/workpool.h"

namespace {

// Points per item when the clusters are built on the pool.
constexpr size_t POINTS_PER_RUN = 256;

/// The clusters built from a run of consecutive points.
struct RunClusters {
  std::vector<CloneCluster> clusters;
  size_t built = 0;
  OverlapGuard guard;
};

/// Builds the clusters around every vector from its point's neighbours.
class ClusterBuilder {
 public:
  ClusterBuilder(const VectorSet& vectors, const DistinctPoints& distinct, const PointNeighbours& neighbours)
      : vectors_(vectors), distinct_(distinct), neighbours_(neighbours) {}

  /// The clusters of every point in the order of the points, built in runs
  /// on the pool; built counts those of one member too.
  std::vector<CloneCluster> build(WorkPool& pool, size_t& built) const {
    size_t pointCount = distinct_.points.size();
    std::vector<RunClusters> runs((pointCount + POINTS_PER_RUN - 1) / POINTS_PER_RUN);
    forEachRun(&pool, pointCount, POINTS_PER_RUN, [&](size_t first, size_t last) {
      RunClusters& run = runs[first / POINTS_PER_RUN];
      for (size_t p = first; p < last; p++) clustersOfPoint(uint32_t(p), run);
    });
    std::vector<CloneCluster> clusters;
    built = 0;
    for (RunClusters& run : runs) {
      built += run.built;
      for (CloneCluster& cluster : run.clusters) clusters.push_back(std::move(cluster));
    }
    return clusters;
  }

 private:
  const std::vector<uint32_t>& copiesOf(uint32_t point) const { return distinct_.copies[point]; }

  /// Every copy of the point heads a cluster unless it joined one headed by
  /// an earlier copy: those clusters would be the same.
  void clustersOfPoint(uint32_t p, RunClusters& run) const {
    std::vector<CloneMember> candidates;
    for (uint32_t id : copiesOf(p)) candidates.push_back({id, 0.0f});
    for (const Neighbour& neighbour : neighbours_.of(p))
      for (uint32_t id : copiesOf(neighbour.point)) candidates.push_back({id, neighbour.distance});
    std::sort(candidates.begin(), candidates.end(), [](const CloneMember& a, const CloneMember& b) {
      return a.distance < b.distance || (a.distance == b.distance && a.vector < b.vector);
    });
    size_t copyCount = copiesOf(p).size();
    std::vector<bool> copyPlaced(copyCount, false), placed(candidates.size());
    for (size_t c = 0; c < copyCount; c++) {
      if (copyPlaced[c]) continue;
      CloneCluster cluster = clusterAround(vectors_, candidates[c].vector, candidates, run.guard, &placed);
      for (size_t other = c; other < copyCount; other++) copyPlaced[other] = copyPlaced[other] || placed[other];
      run.built++;
      if (cluster.members.size() > 1) run.clusters.push_back(std::move(cluster));
    }
  }

  const VectorSet& vectors_;
  const DistinctPoints& distinct_;
  const PointNeighbours& neighbours_;
};

}  // namespace

unsigned threadCount(const GroupingOptions& options) {
  return options.threads > 0 ? options.threads : defaultThreadCount();
}

bool groupVectors(const VectorSet& vectors, const GroupingOptions& options, std::vector<CloneCluster>& clusters,
                  GroupingStats& stats, std::string& error) {
  clusters.clear();
  WorkPool pool(threadCount(options));
  DistinctPoints distinct;
  PointNeighbours neighbours;
  if (!findPointNeighbours(vectors, options, pool, distinct, neighbours, stats, error)) return false;
  clusters = ClusterBuilder(vectors, distinct, neighbours).build(pool, stats.clustersBuilt);
  removeRepeatedClusters(clusters, vectors, &pool);
  return true;
}

bool findNeighbourPairs(const VectorSet& vectors, const GroupingOptions& options, size_t maxNeighbours,
                        std::vector<NeighbourPair>& pairs, GroupingStats& stats, std::string& error) {
  pairs.clear();
  WorkPool pool(threadCount(options));
  DistinctPoints distinct;
  PointNeighbours neighbours;
  GroupingOptions searched = options;
  searched.dropOverlapping = true;
  if (!findPointNeighbours(vectors, searched, pool, distinct, neighbours, stats, error)) return false;
  pairs = vectorPairs(vectors, distinct, neighbours, maxNeighbours, pool);
  return true;
}
