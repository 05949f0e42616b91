#include "grouping/neighbourpairs.h"

#include <algorithm>
#include <numeric>
#include <span>

#include "grouping/clusters.h"

namespace {

// Vectors per item of the loops shared out on the pool.
constexpr size_t VECTORS_PER_RUN = 256;

bool bySecond(const NeighbourPair& x, const NeighbourPair& y) { return x.b < y.b; }

/// The neighbours each vector keeps, as pairs (v, w) from the vector v.
class KeptNeighbours {
 public:
  KeptNeighbours(const VectorSet& vectors, const DistinctPoints& distinct, const PointNeighbours& neighbours,
                 size_t maxNeighbours)
      : vectors_(vectors), distinct_(distinct), neighbours_(neighbours), maxNeighbours_(maxNeighbours),
        pointOf_(vectors.size()) {
    for (uint32_t p = 0; p < distinct.copies.size(); p++)
      for (uint32_t id : distinct.copies[p]) pointOf_[id] = p;
  }

  /// Without a limit, every pair is kept by both sides: v's pairs with the
  /// later vectors, by id. With one, v's nearest, nearest first.
  void append(uint32_t v, std::vector<NeighbourPair>& out, std::vector<NeighbourPair>& scratch) const {
    if (maxNeighbours_ == 0) allLater(v, out);
    else nearest(v, out, scratch);
  }

 private:
  /// Appends (v, w, distance) for the ids w in order that are not v and do
  /// not overlap it, at most limit of them; returns how many.
  size_t take(uint32_t v, std::span<const uint32_t> ids, float distance, size_t limit,
              std::vector<NeighbourPair>& out) const {
    size_t taken = 0;
    for (auto id = ids.begin(); id != ids.end() && taken < limit; ++id) {
      if (*id == v || fragmentsOverlap(vectors_.fragment(v), vectors_.fragment(*id))) continue;
      out.push_back({v, *id, distance});
      taken++;
    }
    return taken;
  }

  void allLater(uint32_t v, std::vector<NeighbourPair>& out) const {
    auto later = [v](const std::vector<uint32_t>& ids) {
      return std::span<const uint32_t>(std::upper_bound(ids.begin(), ids.end(), v), ids.end());
    };
    size_t start = out.size();
    uint32_t p = pointOf_[v];
    take(v, later(distinct_.copies[p]), 0.0f, SIZE_MAX, out);
    for (const Neighbour& neighbour : neighbours_.of(p))
      take(v, later(distinct_.copies[neighbour.point]), neighbour.distance, SIZE_MAX, out);
    std::sort(out.begin() + long(start), out.end(), bySecond);
  }

  /// The copies come first (distinct points lie at least 1 apart), then the
  /// neighbour points by distance; the copies of the points at one distance
  /// are taken by id across those points.
  void nearest(uint32_t v, std::vector<NeighbourPair>& out, std::vector<NeighbourPair>& scratch) const {
    uint32_t p = pointOf_[v];
    size_t left = maxNeighbours_ - take(v, distinct_.copies[p], 0.0f, maxNeighbours_, out);
    std::span<const Neighbour> around = neighbours_.of(p);
    for (size_t first = 0, end; first < around.size() && left > 0; first = end) {
      for (end = first + 1; end < around.size() && around[end].distance == around[first].distance;) end++;
      scratch.clear();
      for (size_t i = first; i < end; i++)
        take(v, distinct_.copies[around[i].point], around[i].distance, left, scratch);
      if (end - first > 1) std::sort(scratch.begin(), scratch.end(), bySecond);
      size_t taken = std::min(left, scratch.size());
      out.insert(out.end(), scratch.begin(), scratch.begin() + long(taken));
      left -= taken;
    }
  }

  const VectorSet& vectors_;
  const DistinctPoints& distinct_;
  const PointNeighbours& neighbours_;
  size_t maxNeighbours_;
  std::vector<uint32_t> pointOf_;  // per vector id
};

/// The runs' pairs one after another, each run freed once copied.
std::vector<NeighbourPair> concatenate(std::vector<std::vector<NeighbourPair>>& runs) {
  size_t total = 0;
  for (const auto& run : runs) total += run.size();
  std::vector<NeighbourPair> all;
  all.reserve(total);
  for (auto& run : runs) {
    all.insert(all.end(), run.begin(), run.end());
    std::vector<NeighbourPair>().swap(run);
  }
  return all;
}

/// The pairs kept from either side, each once with a < b, sorted by (a, b):
/// put in place by a, then each vector's sorted by b and repeats dropped.
std::vector<NeighbourPair> mergeSides(std::vector<NeighbourPair> kept, size_t vectorCount, WorkPool& pool) {
  std::vector<size_t> first(vectorCount + 1, 0);
  for (NeighbourPair& pair : kept) {
    if (pair.a > pair.b) std::swap(pair.a, pair.b);
    first[pair.a + 1]++;
  }
  std::partial_sum(first.begin(), first.end(), first.begin());
  std::vector<NeighbourPair> pairs(kept.size());
  std::vector<size_t> next(first.begin(), first.end() - 1);
  for (const NeighbourPair& pair : kept) pairs[next[pair.a]++] = pair;
  std::vector<NeighbourPair>().swap(kept);
  forEachRun(&pool, vectorCount, VECTORS_PER_RUN, [&](size_t firstVector, size_t lastVector) {
    for (size_t a = firstVector; a < lastVector; a++)
      std::sort(pairs.begin() + long(first[a]), pairs.begin() + long(first[a + 1]), bySecond);
  });
  auto same = [](const NeighbourPair& x, const NeighbourPair& y) { return x.a == y.a && x.b == y.b; };
  pairs.erase(std::unique(pairs.begin(), pairs.end(), same), pairs.end());
  return pairs;
}

}  // namespace

std::vector<NeighbourPair> vectorPairs(const VectorSet& vectors, const DistinctPoints& distinct,
                                       const PointNeighbours& neighbours, size_t maxNeighbours, WorkPool& pool) {
  KeptNeighbours kept(vectors, distinct, neighbours, maxNeighbours);
  std::vector<std::vector<NeighbourPair>> runs((vectors.size() + VECTORS_PER_RUN - 1) / VECTORS_PER_RUN);
  forEachRun(&pool, vectors.size(), VECTORS_PER_RUN, [&](size_t first, size_t last) {
    std::vector<NeighbourPair> scratch;
    for (size_t v = first; v < last; v++) kept.append(uint32_t(v), runs[first / VECTORS_PER_RUN], scratch);
  });
  std::vector<NeighbourPair> pairs = concatenate(runs);
  if (maxNeighbours > 0) pairs = mergeSides(std::move(pairs), vectors.size(), pool);
  return pairs;
}
