#include "grouping/grouping.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

#include "grouping/lshtuning.h"
#include "grouping/radiussearch.h"
#include "grouping/sizebands.h"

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

void add(GroupingStats& total, const GroupingStats& band) {
  total.hashedBands += band.hashedBands;
  total.clustersBuilt += band.clustersBuilt;
  add(total.recall, band.recall);
  add(total.hashedRecall, band.hashedRecall);
}

/// What the search of one band gives.
struct BandResult {
  std::vector<CloneCluster> clusters;
  GroupingStats stats;
};

/// Searches one band and builds the clusters around its vectors.
class BandGrouper {
 public:
  BandGrouper(const VectorSet& vectors, const GroupingOptions& options, const ProjectionBank& bank,
              const std::vector<bool>& sampled, BandResult& result)
      : vectors_(vectors), options_(options), bank_(bank), sampled_(sampled), stats_(result.stats),
        clusters_(result.clusters) {}

  void group(const std::vector<uint32_t>& members, double radius) {
    DistinctVectors distinct = distinctVectors(vectors_, members);
    copies_ = &distinct.copies;
    size_t pointCount = distinct.points.size();
    // Distinct count vectors lie at least 1 apart.
    bool search = radius >= 1.0 && pointCount > 1;
    LshParameters parameters;
    if (search) parameters = tuneParameters(vectors_, distinct.points, radius, options_.recall, options_.seed);
    RadiusSearch searcher(vectors_, distinct.points, radius, parameters, bank_);
    bool hashed = parameters.tables > 0;
    stats_.hashedBands += hashed;
    std::vector<std::vector<Neighbour>> neighbours(pointCount);
    if (search) findNeighbours(searcher, neighbours);
    for (uint32_t p = 0; p < pointCount; p++) {
      countRecall(p, neighbours[p], searcher, hashed);
      clustersOfPoint(p, neighbours[p]);
    }
  }

 private:
  const std::vector<uint32_t>& copiesOf(uint32_t point) const { return (*copies_)[point]; }

  /// Every pair is searched for once, from its first point, and written to
  /// the neighbours of both.
  static void findNeighbours(RadiusSearch& searcher, std::vector<std::vector<Neighbour>>& neighbours) {
    std::vector<Neighbour> later;
    for (uint32_t q = 0; q < neighbours.size(); q++) {
      searcher.laterNeighbours(q, later);
      for (const Neighbour& neighbour : later) {
        neighbours[q].push_back(neighbour);
        neighbours[neighbour.point].push_back({q, neighbour.distance});
      }
    }
  }

  /// Every copy of the point heads a cluster unless it joined one headed by
  /// an earlier copy: those clusters would be the same.
  void clustersOfPoint(uint32_t p, const std::vector<Neighbour>& neighbours) {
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
      CloneCluster cluster = clusterAround(vectors_, candidates[c].vector, candidates, guard_, &placed);
      for (size_t other = c; other < copyCount; other++) copyPlaced[other] = copyPlaced[other] || placed[other];
      stats_.clustersBuilt++;
      if (cluster.members.size() > 1) clusters_.push_back(std::move(cluster));
    }
  }

  size_t vectorsAt(const std::vector<Neighbour>& neighbours) const {
    size_t count = 0;
    for (const Neighbour& neighbour : neighbours) count += copiesOf(neighbour.point).size();
    return count;
  }

  void countRecall(uint32_t p, const std::vector<Neighbour>& found, RadiusSearch& searcher, bool hashed) {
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
    add(stats_.recall, counts);
    if (hashed) add(stats_.hashedRecall, counts);
  }

  const VectorSet& vectors_;
  const GroupingOptions& options_;
  const ProjectionBank& bank_;
  const std::vector<bool>& sampled_;
  GroupingStats& stats_;
  std::vector<CloneCluster>& clusters_;
  const std::vector<std::vector<uint32_t>>* copies_ = nullptr;
  OverlapGuard guard_;
};

/// Runs task(0) ... task(count - 1) on the given number of threads, each
/// thread taking the next task when it is done with one.
void runTasks(size_t count, unsigned threads, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next = 0;
  auto work = [&] {
    for (size_t i; (i = next++) < count;) task(i);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < std::min<size_t>(threads, count); t++) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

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

}  // namespace

unsigned threadCount(const GroupingOptions& options) {
  if (options.threads > 0) return options.threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

bool groupVectors(const VectorSet& vectors, const GroupingOptions& options, std::vector<CloneCluster>& clusters,
                  GroupingStats& stats, std::string& error) {
  clusters.clear();
  stats = GroupingStats();
  std::vector<uint32_t> bySize = idsBySize(vectors);
  long largest = bySize.empty() ? 0 : vectors.fragment(bySize.back()).nodeCount;
  std::vector<SizeBand> bands;
  if (!computeSizeBands(options.distance, options.baseSize, largest, bands, error)) return false;
  stats.bands = bands.size();
  ProjectionBank bank(vectors.dimension(), options.seed);
  std::vector<bool> sampled = sampleQueries(vectors.size(), options.recallSample, options.seed);
  std::vector<std::vector<uint32_t>> members;
  for (const SizeBand& band : bands) members.push_back(bandMembers(vectors, bySize, band));
  // The largest bands first, so that no thread is left with one at the end.
  std::vector<size_t> order(bands.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return members[a].size() > members[b].size(); });
  std::vector<BandResult> results(bands.size());
  runTasks(bands.size(), threadCount(options), [&](size_t task) {
    size_t b = order[task];
    if (!members[b].empty()) BandGrouper(vectors, options, bank, sampled, results[b]).group(members[b], bands[b].radius);
  });
  for (BandResult& result : results) {
    add(stats, result.stats);
    for (CloneCluster& cluster : result.clusters) clusters.push_back(std::move(cluster));
  }
  removeRepeatedClusters(clusters, vectors);
  return true;
}
