#include "grouping/bandsearch.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include "grouping/clusters.h"
#include "grouping/lshtuning.h"
#include "grouping/sizebands.h"

namespace {

// Points (or vectors) per item of the loops shared out on the pool.
constexpr size_t POINTS_PER_RUN = 256;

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

/// A vector's place in the order that brings exact copies together.
struct CopyKey {
  long size;
  uint64_t hash;
  uint32_t id;
  bool operator<(const CopyKey& o) const {
    return size < o.size || (size == o.size && (hash < o.hash || (hash == o.hash && id < o.id)));
  }
};

/// Adds the run of equal keys (but for the id) to groups, split by exact equality.
void splitEqualHashes(const VectorSet& vectors, std::vector<CopyKey>::const_iterator first,
                      std::vector<CopyKey>::const_iterator last, std::vector<std::vector<uint32_t>>& groups) {
  size_t runStart = groups.size();
  for (auto key = first; key != last; ++key) {
    auto group = std::find_if(groups.begin() + long(runStart), groups.end(), [&](const std::vector<uint32_t>& g) {
      return sameCounts(vectors.counts(g[0]), vectors.counts(key->id));
    });
    if (group == groups.end()) groups.push_back({key->id});
    else group->push_back(key->id);
  }
}

DistinctPoints distinctPoints(const VectorSet& vectors, WorkPool& pool) {
  std::vector<CopyKey> keys(vectors.size());
  forEachRun(&pool, keys.size(), POINTS_PER_RUN, [&](size_t first, size_t last) {
    for (size_t id = first; id < last; id++)
      keys[id] = {vectors.fragment(id).nodeCount, contentHash(vectors.counts(id)), uint32_t(id)};
  });
  std::sort(keys.begin(), keys.end());
  std::vector<std::vector<uint32_t>> groups;
  for (size_t start = 0, end; start < keys.size(); start = end) {
    for (end = start + 1; end < keys.size() && keys[end].size == keys[start].size && keys[end].hash == keys[start].hash;)
      end++;
    splitEqualHashes(vectors, keys.begin() + long(start), keys.begin() + long(end), groups);
  }
  auto sizeOf = [&](const std::vector<uint32_t>& group) { return vectors.fragment(group[0]).nodeCount; };
  std::sort(groups.begin(), groups.end(), [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    return sizeOf(a) < sizeOf(b) || (sizeOf(a) == sizeOf(b) && a[0] < b[0]);
  });
  DistinctPoints distinct;
  for (auto& group : groups) distinct.points.push_back(group[0]);
  distinct.copies = std::move(groups);
  return distinct;
}

/// The points one band searches, a range of the points (which are in size
/// order): first its own, whose sizes run from its low end to below the next
/// band's, then those above that a pair with an own point can reach.
struct BandPoints {
  size_t first = 0, ownEnd = 0, last = 0;
  double radius = 0;
};

// A little slack for the rounding of the squared radius: sizes and squared
// distances between count vectors are integers.
constexpr double SIZE_SLACK = 1e-9;

/// Two count vectors at distance r differ in size by at most r * r (for
/// integers, |a - b| <= (a - b)^2), so the own points of band k reach the
/// sizes up to its own top plus its radius squared.
std::vector<BandPoints> bandPoints(const VectorSet& vectors, const DistinctPoints& distinct,
                                   const std::vector<SizeBand>& bands) {
  const std::vector<uint32_t>& points = distinct.points;
  auto firstAbove = [&](double size) {
    auto above = std::partition_point(points.begin(), points.end(),
                                      [&](uint32_t id) { return double(vectors.fragment(id).nodeCount) <= size; });
    return size_t(above - points.begin());
  };
  std::vector<BandPoints> slices;
  for (size_t k = 0; k < bands.size(); k++) {
    double ownTop = k + 1 < bands.size() ? double(bands[k + 1].low) - 1 : std::numeric_limits<double>::infinity();
    double radius = bands[k].radius;
    slices.push_back({firstAbove(double(bands[k].low) - 1), firstAbove(ownTop),
                      firstAbove(ownTop + radius * radius + SIZE_SLACK), radius});
  }
  return slices;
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

/// Two points within the distance that applies to them, the smaller first.
struct PointPair {
  uint32_t a, b;
  float distance;
};

/// What the search of one band gives.
struct BandPairs {
  std::vector<PointPair> pairs;
  GroupingStats stats;
};

/// Searches one band for the pairs it answers for.
class BandSearch {
 public:
  BandSearch(const VectorSet& vectors, const DistinctPoints& distinct, const GroupingOptions& options,
             const ProjectionBank& bank, const std::vector<bool>& sampled, WorkPool& pool)
      : vectors_(vectors), distinct_(distinct), options_(options), bank_(bank), sampled_(sampled), pool_(pool) {}

  BandPairs search(const BandPoints& band) const {
    std::vector<uint32_t> points(distinct_.points.begin() + long(band.first), distinct_.points.begin() + long(band.last));
    // Distinct count vectors lie at least 1 apart.
    bool search = band.radius >= 1.0 && points.size() > 1;
    size_t queries = band.ownEnd - band.first;
    LshParameters parameters;
    if (search)
      parameters = tuneParameters(vectors_, points, queries, band.radius, options_.recall, options_.seed, &pool_);
    RadiusSearch searcher(vectors_, points, band.radius, parameters, bank_, &pool_);
    std::vector<std::vector<Neighbour>> later;
    // The recall is measured on all the search found; else what the pairs
    // leave out goes as it is found.
    std::function<bool(uint32_t, uint32_t)> kept;
    if (options_.dropOverlapping && options_.recallSample == 0)
      kept = [&](uint32_t q, uint32_t p) { return !overlapAlone(uint32_t(band.first + q), uint32_t(band.first + p)); };
    if (search) searcher.allLaterNeighbours(queries, later, kept);
    BandPairs result;
    result.stats.hashedBands = parameters.tables > 0;
    countRecall(band, searcher, later, result.stats);
    for (uint32_t q = 0; q < later.size(); q++) {
      for (const Neighbour& neighbour : later[q]) {
        uint32_t a = uint32_t(band.first + q), b = uint32_t(band.first + neighbour.point);
        if (!options_.dropOverlapping || !overlapAlone(a, b)) result.pairs.push_back({a, b, neighbour.distance});
      }
      std::vector<Neighbour>().swap(later[q]);
    }
    return result;
  }

 private:
  /// Whether points a and b are one fragment each, and these overlap.
  bool overlapAlone(uint32_t a, uint32_t b) const {
    const std::vector<uint32_t>&x = distinct_.copies[a], &y = distinct_.copies[b];
    return x.size() == 1 && y.size() == 1 && fragmentsOverlap(vectors_.fragment(x[0]), vectors_.fragment(y[0]));
  }

  size_t copyCount(const BandPoints& band, uint32_t local) const {
    return distinct_.copies[band.first + local].size();
  }

  /// The vectors at those of the points that pair with the point at local:
  /// any point when it is one of the band's own, else only own points.
  size_t vectorsAt(const BandPoints& band, uint32_t local, const std::vector<Neighbour>& neighbours) const {
    size_t own = band.ownEnd - band.first, count = 0;
    for (const Neighbour& neighbour : neighbours)
      if (local < own || neighbour.point < own) count += copyCount(band, neighbour.point);
    return count;
  }

  /// For the sampled vectors, the neighbours this band answers for: found,
  /// and all there are. Exact copies are counted in their own band.
  void countRecall(const BandPoints& band, const RadiusSearch& searcher,
                   const std::vector<std::vector<Neighbour>>& later, GroupingStats& stats) const {
    size_t pointCount = band.last - band.first, own = band.ownEnd - band.first;
    std::vector<size_t> queries(pointCount, 0);
    for (uint32_t p = 0; p < pointCount; p++)
      for (uint32_t id : distinct_.copies[band.first + p]) queries[p] += sampled_[id];
    if (std::count(queries.begin(), queries.end(), 0) == long(pointCount)) return;
    std::vector<std::vector<Neighbour>> found(pointCount);
    for (uint32_t q = 0; q < later.size(); q++)
      for (const Neighbour& neighbour : later[q]) {
        if (queries[q] > 0) found[q].push_back(neighbour);
        if (queries[neighbour.point] > 0) found[neighbour.point].push_back({q, neighbour.distance});
      }
    std::vector<Neighbour> exact;
    for (uint32_t p = 0; p < pointCount; p++) {
      if (queries[p] == 0) continue;
      searcher.exactNeighbours(p, exact);
      RecallCounts counts;
      counts.queries = queries[p];
      counts.exactNearMiss = queries[p] * vectorsAt(band, p, exact);
      counts.foundNearMiss = queries[p] * vectorsAt(band, p, found[p]);
      size_t copyPairs = p < own ? queries[p] * (copyCount(band, p) - 1) : 0;
      counts.exact = counts.exactNearMiss + copyPairs;
      counts.found = counts.foundNearMiss + copyPairs;
      add(stats.recall, counts);
      if (stats.hashedBands > 0) add(stats.hashedRecall, counts);
    }
  }

  const VectorSet& vectors_;
  const DistinctPoints& distinct_;
  const GroupingOptions& options_;
  const ProjectionBank& bank_;
  const std::vector<bool>& sampled_;
  WorkPool& pool_;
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

/// Every band searched on the pool, the largest first so that no thread is
/// left with one at the end; the results in the order of the bands.
std::vector<BandPairs> searchBands(const VectorSet& vectors, const DistinctPoints& distinct,
                                   const GroupingOptions& options, const std::vector<BandPoints>& bands,
                                   WorkPool& pool) {
  ProjectionBank bank(vectors.dimension(), options.seed, &pool);
  std::vector<bool> sampled = sampleQueries(vectors.size(), options.recallSample, options.seed);
  BandSearch searcher(vectors, distinct, options, bank, sampled, pool);
  std::vector<size_t> order(bands.size());
  std::iota(order.begin(), order.end(), 0);
  auto larger = [&](size_t a, size_t b) { return bands[a].last - bands[a].first > bands[b].last - bands[b].first; };
  std::stable_sort(order.begin(), order.end(), larger);
  std::vector<BandPairs> results(bands.size());
  pool.forEach(bands.size(), [&](size_t task) {
    size_t b = order[task];
    if (bands[b].ownEnd > bands[b].first) results[b] = searcher.search(bands[b]);
  });
  return results;
}

/// The pairs of all bands listed at both their points, in the order of the
/// bands, then each list sorted nearest first.
void collectNeighbours(std::vector<BandPairs>& bands, size_t pointCount, WorkPool& pool, PointNeighbours& neighbours) {
  std::vector<size_t>& first = neighbours.first;
  first.assign(pointCount + 1, 0);
  for (const BandPairs& band : bands)
    for (const PointPair& pair : band.pairs) first[pair.a + 1]++, first[pair.b + 1]++;
  std::partial_sum(first.begin(), first.end(), first.begin());
  neighbours.entries.resize(first.back());
  std::vector<size_t> next(first.begin(), first.end() - 1);
  for (BandPairs& band : bands) {
    for (const PointPair& pair : band.pairs) {
      neighbours.entries[next[pair.a]++] = {pair.b, pair.distance};
      neighbours.entries[next[pair.b]++] = {pair.a, pair.distance};
    }
    std::vector<PointPair>().swap(band.pairs);
  }
  forEachRun(&pool, pointCount, POINTS_PER_RUN, [&](size_t firstPoint, size_t lastPoint) {
    for (size_t p = firstPoint; p < lastPoint; p++)
      std::sort(neighbours.entries.begin() + long(first[p]), neighbours.entries.begin() + long(first[p + 1]),
                [](const Neighbour& x, const Neighbour& y) {
                  return x.distance < y.distance || (x.distance == y.distance && x.point < y.point);
                });
  });
}

}  // namespace

bool findPointNeighbours(const VectorSet& vectors, const GroupingOptions& options, WorkPool& pool,
                         DistinctPoints& distinct, PointNeighbours& neighbours, GroupingStats& stats,
                         std::string& error) {
  stats = GroupingStats();
  long largest = 0;
  for (size_t id = 0; id < vectors.size(); id++) largest = std::max(largest, vectors.fragment(id).nodeCount);
  std::vector<SizeBand> bands;
  if (!computeSizeBands(options.distance, options.baseSize, largest, bands, error)) return false;
  distinct = distinctPoints(vectors, pool);
  std::vector<BandPairs> results = searchBands(vectors, distinct, options, bandPoints(vectors, distinct, bands), pool);
  for (const BandPairs& result : results) add(stats, result.stats);
  stats.bands = bands.size();
  collectNeighbours(results, distinct.points.size(), pool, neighbours);
  return true;
}
