#include "grouping/grouping.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "grouping/lshtuning.h"
#include "grouping/radiussearch.h"
#include "grouping/sizebands.h"
#include "grouping/workpool.h"

namespace {

/// The distinct vectors of one band. Exact copies share one point, so they
/// are neighbours of each other whatever the hashing does.
struct DistinctVectors {
  std::vector<uint32_t> points;               // the smallest vector id with these counts
  std::vector<std::vector<uint32_t>> copies;  // per point, every id with its counts, ascending
};

uint64_t contentHash(SparseVector v) {
  uint64_t hash = 1469598103934665603ULL;
  for (const SparseCount& entry : v) {
    hash = (hash ^ entry.kind) * 1099511628211ULL;
    hash = (hash ^ entry.count) * 1099511628211ULL;
  }
  return hash;
}

bool sameCounts(SparseVector a, SparseVector b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SparseCount& x, const SparseCount& y) {
    return x.kind == y.kind && x.count == y.count;
  });
}

/// Adds the run of equal-hash members to groups, split by exact equality.
void splitEqualHashes(const VectorSet& vectors, std::vector<uint32_t>::const_iterator first,
                      std::vector<uint32_t>::const_iterator last, std::vector<std::vector<uint32_t>>& groups) {
  size_t runStart = groups.size();
  for (auto id = first; id != last; ++id) {
    auto group = std::find_if(groups.begin() + long(runStart), groups.end(), [&](const std::vector<uint32_t>& g) {
      return sameCounts(vectors.counts(g[0]), vectors.counts(*id));
    });
    if (group == groups.end()) groups.push_back({*id});
    else group->push_back(*id);
  }
}

DistinctVectors distinctVectors(const VectorSet& vectors, std::vector<uint32_t> members) {
  std::sort(members.begin(), members.end());
  std::vector<std::pair<uint64_t, uint32_t>> byHash;
  for (uint32_t id : members) byHash.push_back({contentHash(vectors.counts(id)), id});
  std::sort(byHash.begin(), byHash.end());
  std::vector<uint32_t> ids;
  for (auto [hash, id] : byHash) ids.push_back(id);
  std::vector<std::vector<uint32_t>> groups;
  for (size_t start = 0, end; start < byHash.size(); start = end) {
    for (end = start + 1; end < byHash.size() && byHash[end].first == byHash[start].first;) end++;
    splitEqualHashes(vectors, ids.begin() + long(start), ids.begin() + long(end), groups);
  }
  std::sort(groups.begin(), groups.end());  // by smallest id: the order of reading
  DistinctVectors distinct;
  for (auto& group : groups) distinct.points.push_back(group[0]);
  distinct.copies = std::move(groups);
  return distinct;
}

void add(RecallCounts& total, const RecallCounts& counts) {
  total.queries += counts.queries;
  total.exact += counts.exact;
  total.found += counts.found;
  total.exactNearMiss += counts.exactNearMiss;
  total.foundNearMiss += counts.foundNearMiss;
}

void add(GroupingStats& total, const GroupingStats& part) {
  total.hashedBands += part.hashedBands;
  total.clustersBuilt += part.clustersBuilt;
  add(total.recall, part.recall);
  add(total.hashedRecall, part.hashedRecall);
}

/// What the search of one band, or of a part of it, gives.
struct BandResult {
  std::vector<CloneCluster> clusters;
  GroupingStats stats;
};

/// Adds part after what total holds.
void append(BandResult& total, BandResult& part) {
  add(total.stats, part.stats);
  for (CloneCluster& cluster : part.clusters) total.clusters.push_back(std::move(cluster));
}

// Points per item when a band's clusters are built on the pool.
constexpr size_t POINTS_PER_RUN = 256;

/// Searches one band and builds the clusters around its vectors, sharing
/// the work of a large band out on the pool.
class BandGrouper {
 public:
  BandGrouper(const VectorSet& vectors, const GroupingOptions& options, const ProjectionBank& bank,
              const std::vector<bool>& sampled, WorkPool& pool)
      : vectors_(vectors), options_(options), bank_(bank), sampled_(sampled), pool_(pool) {}

  BandResult group(const std::vector<uint32_t>& members, double radius) {
    DistinctVectors distinct = distinctVectors(vectors_, members);
    copies_ = &distinct.copies;
    size_t pointCount = distinct.points.size();
    // Distinct count vectors lie at least 1 apart.
    bool search = radius >= 1.0 && pointCount > 1;
    LshParameters parameters;
    if (search)
      parameters =
          tuneParameters(vectors_, distinct.points, pointCount, radius, options_.recall, options_.seed, &pool_);
    RadiusSearch searcher(vectors_, distinct.points, radius, parameters, bank_, &pool_);
    std::vector<std::vector<Neighbour>> neighbours(pointCount);
    if (search) findNeighbours(searcher, neighbours);
    BandResult result = clustersOfPoints(neighbours, searcher, parameters.tables > 0);
    result.stats.hashedBands = parameters.tables > 0;
    return result;
  }

 private:
  /// The clusters built from a run of consecutive points.
  struct RunResult {
    BandResult result;
    OverlapGuard guard;
  };

  const std::vector<uint32_t>& copiesOf(uint32_t point) const { return (*copies_)[point]; }

  /// Every pair is searched for once, from its first point, and written to
  /// the neighbours of both.
  static void findNeighbours(RadiusSearch& searcher, std::vector<std::vector<Neighbour>>& neighbours) {
    std::vector<std::vector<Neighbour>> later;
    searcher.allLaterNeighbours(neighbours.size(), later);
    for (uint32_t q = 0; q < neighbours.size(); q++) {
      for (const Neighbour& neighbour : later[q]) {
        neighbours[q].push_back(neighbour);
        neighbours[neighbour.point].push_back({q, neighbour.distance});
      }
    }
  }

  /// The clusters of every point in the order of the points, built in runs.
  BandResult clustersOfPoints(const std::vector<std::vector<Neighbour>>& neighbours, const RadiusSearch& searcher,
                              bool hashed) {
    std::vector<RunResult> runs((neighbours.size() + POINTS_PER_RUN - 1) / POINTS_PER_RUN);
    forEachRun(&pool_, neighbours.size(), POINTS_PER_RUN, [&](size_t first, size_t last) {
      RunResult& run = runs[first / POINTS_PER_RUN];
      for (size_t p = first; p < last; p++) {
        countRecall(uint32_t(p), neighbours[p], searcher, hashed, run.result.stats);
        clustersOfPoint(uint32_t(p), neighbours[p], run);
      }
    });
    BandResult band;
    for (RunResult& run : runs) append(band, run.result);
    return band;
  }

  /// Every copy of the point heads a cluster unless it joined one headed by
  /// an earlier copy: those clusters would be the same.
  void clustersOfPoint(uint32_t p, const std::vector<Neighbour>& neighbours, RunResult& run) const {
    std::vector<CloneMember> candidates;
    for (uint32_t id : copiesOf(p)) candidates.push_back({id, 0.0f});
    for (const Neighbour& neighbour : neighbours)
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
      run.result.stats.clustersBuilt++;
      if (cluster.members.size() > 1) run.result.clusters.push_back(std::move(cluster));
    }
  }

  size_t vectorsAt(const std::vector<Neighbour>& neighbours) const {
    size_t count = 0;
    for (const Neighbour& neighbour : neighbours) count += copiesOf(neighbour.point).size();
    return count;
  }

  void countRecall(uint32_t p, const std::vector<Neighbour>& found, const RadiusSearch& searcher, bool hashed,
                   GroupingStats& stats) const {
    size_t queries = 0;
    for (uint32_t id : copiesOf(p)) queries += sampled_[id];
    if (queries == 0) return;
    std::vector<Neighbour> exact;
    searcher.exactNeighbours(p, exact);
    RecallCounts counts;
    counts.queries = queries;
    counts.exactNearMiss = queries * vectorsAt(exact);
    counts.foundNearMiss = queries * vectorsAt(found);
    counts.exact = counts.exactNearMiss + queries * (copiesOf(p).size() - 1);
    counts.found = counts.foundNearMiss + queries * (copiesOf(p).size() - 1);
    add(stats.recall, counts);
    if (hashed) add(stats.hashedRecall, counts);
  }

  const VectorSet& vectors_;
  const GroupingOptions& options_;
  const ProjectionBank& bank_;
  const std::vector<bool>& sampled_;
  WorkPool& pool_;
  const std::vector<std::vector<uint32_t>>* copies_ = nullptr;
};

std::vector<bool> sampleQueries(size_t vectorCount, size_t sampleSize, uint64_t seed) {
  std::vector<uint32_t> ids(vectorCount);
  std::iota(ids.begin(), ids.end(), 0);
  std::mt19937_64 engine(seed ^ 0x5eed5eedULL);
  std::vector<bool> sampled(vectorCount, false);
  for (size_t i = 0; i < std::min(sampleSize, vectorCount); i++) {
    std::swap(ids[i], ids[i + engine() % (vectorCount - i)]);
    sampled[ids[i]] = true;
  }
  return sampled;
}

/// Vector ids by size, then by id, so that a band is one run of them.
std::vector<uint32_t> idsBySize(const VectorSet& vectors) {
  std::vector<uint32_t> ids(vectors.size());
  std::iota(ids.begin(), ids.end(), 0);
  std::stable_sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
    return vectors.fragment(a).nodeCount < vectors.fragment(b).nodeCount;
  });
  return ids;
}

std::vector<uint32_t> bandMembers(const VectorSet& vectors, const std::vector<uint32_t>& bySize,
                                  const SizeBand& band) {
  auto sizeBelow = [&](uint32_t id, long size) { return vectors.fragment(id).nodeCount < size; };
  auto first = std::lower_bound(bySize.begin(), bySize.end(), band.low, sizeBelow);
  auto last = first;
  while (last != bySize.end() && band.holds(vectors.fragment(*last).nodeCount)) ++last;
  return std::vector<uint32_t>(first, last);
}

/// Every band searched on the pool, the largest first so that no thread is
/// left with one at the end; the results in the order of the bands.
BandResult searchBands(const VectorSet& vectors, const GroupingOptions& options, const std::vector<SizeBand>& bands,
                       const std::vector<uint32_t>& bySize, WorkPool& pool) {
  ProjectionBank bank(vectors.dimension(), options.seed, &pool);
  std::vector<bool> sampled = sampleQueries(vectors.size(), options.recallSample, options.seed);
  std::vector<std::vector<uint32_t>> members;
  for (const SizeBand& band : bands) members.push_back(bandMembers(vectors, bySize, band));
  std::vector<size_t> order(bands.size());
  std::iota(order.begin(), order.end(), 0);
  auto larger = [&](size_t a, size_t b) { return members[a].size() > members[b].size(); };
  std::stable_sort(order.begin(), order.end(), larger);
  std::vector<BandResult> results(bands.size());
  pool.forEach(bands.size(), [&](size_t task) {
    size_t b = order[task];
    if (!members[b].empty())
      results[b] = BandGrouper(vectors, options, bank, sampled, pool).group(members[b], bands[b].radius);
  });
  BandResult all;
  for (BandResult& result : results) append(all, result);
  return all;
}

}  // namespace

unsigned threadCount(const GroupingOptions& options) {
  return options.threads > 0 ? options.threads : defaultThreadCount();
}

bool groupVectors(const VectorSet& vectors, const GroupingOptions& options, std::vector<CloneCluster>& clusters,
                  GroupingStats& stats, std::string& error) {
  clusters.clear();
  stats = GroupingStats();
  std::vector<uint32_t> bySize = idsBySize(vectors);
  long largest = bySize.empty() ? 0 : vectors.fragment(bySize.back()).nodeCount;
  std::vector<SizeBand> bands;
  if (!computeSizeBands(options.distance, options.baseSize, largest, bands, error)) return false;
  WorkPool pool(threadCount(options));
  BandResult all = searchBands(vectors, options, bands, bySize, pool);
  clusters = std::move(all.clusters);
  stats = all.stats;
  stats.bands = bands.size();
  removeRepeatedClusters(clusters, vectors, &pool);
  return true;
}
