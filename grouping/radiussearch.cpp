#include "grouping/radiussearch.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <random>

namespace {

// Uniform in [0, 1) from the engine's raw output, whose sequence the standard
// fixes, so that a seed gives the same hashing with every library.
double uniform(std::mt19937_64& engine) { return double(engine() >> 11) * 0x1.0p-53; }

// Box-Muller: one standard normal value.
double gaussian(std::mt19937_64& engine) {
  double u = 1.0 - uniform(engine);  // in (0, 1]
  double v = uniform(engine);
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
}

uint64_t mixIntoKey(uint64_t key, int64_t bucket) {
  key ^= uint64_t(bucket) + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2);
  return key * 0xff51afd7ed558ccdULL;
}

// floor for the scaled projections, which lie far inside the range of
// int64_t: std::floor is a library call on processors without SSE4.1.
int64_t floorToInt(double x) {
  int64_t truncated = int64_t(x);
  return truncated - (double(truncated) > x);
}

/// Sorts table entries by their bucket (high half), keeping the order of
/// entries within a bucket: a radix sort, since the table is sorted once per
/// band and a comparison sort was most of the time spent building tables.
void sortByBucket(std::vector<uint64_t>& entries, std::vector<uint64_t>& scratch) {
  constexpr int DIGIT_BITS = 8;
  constexpr size_t DIGITS = 1 << DIGIT_BITS;
  scratch.resize(entries.size());
  for (int shift = 32; shift < 64; shift += DIGIT_BITS) {
    size_t starts[DIGITS + 1] = {};
    for (uint64_t entry : entries) starts[((entry >> shift) & (DIGITS - 1)) + 1]++;
    for (size_t d = 1; d <= DIGITS; d++) starts[d] += starts[d - 1];
    for (uint64_t entry : entries) scratch[starts[(entry >> shift) & (DIGITS - 1)]++] = entry;
    entries.swap(scratch);
  }
}

// A little slack for the rounding of float projections and of sqrt: squared
// distances between count vectors are integers.
constexpr double DISTANCE_SLACK = 1e-9;

}  // namespace

ProjectionBank::ProjectionBank(int dimension, uint64_t seed)
    : coefficients_(size_t(std::max(dimension, 0)) * MAX_PROJECTIONS), offsets_(MAX_PROJECTIONS) {
  std::mt19937_64 engine(seed);
  for (float& coefficient : coefficients_) coefficient = float(gaussian(engine));
  for (double& offset : offsets_) offset = uniform(engine);
}

void ProjectionBank::project(SparseVector v, int count, float* out) const {
  assert(count <= MAX_PROJECTIONS);
  float* __restrict sums = out;  // never aliases the coefficients: lets the loop vectorise
  std::fill(sums, sums + count, 0.0f);
  for (const SparseCount& entry : v) {
    const float* __restrict row = coefficients_.data() + size_t(entry.kind) * MAX_PROJECTIONS;
    float weight = float(entry.count);
    for (int j = 0; j < count; j++) sums[j] += weight * row[j];
  }
}

RadiusSearch::RadiusSearch(const VectorSet& vectors, const std::vector<uint32_t>& points, double radius,
                           const LshParameters& parameters, const ProjectionBank& bank)
    : vectors_(vectors), points_(points), radius_(radius), parameters_(parameters), bank_(bank),
      queryCounts_(size_t(std::max(vectors.dimension(), 0)), 0.0), lastSeenBy_(points.size(), 0) {
  for (uint32_t point : points) {
    double squaredNorm = 0;
    for (const SparseCount& entry : vectors.counts(point)) squaredNorm += double(entry.count) * entry.count;
    squaredNorms_.push_back(squaredNorm);
  }
  if (parameters_.tables > 0) buildTables();
}

uint64_t RadiusSearch::tableKey(const float* projections, int table) const {
  uint64_t key = uint64_t(table);
  for (int i = 0; i < parameters_.hashesPerTable; i++) {
    int projection = table * parameters_.hashesPerTable + i;
    double scaled = projections[projection] / parameters_.bucketWidth + bank_.offset(projection);
    key = mixIntoKey(key, floorToInt(scaled));
  }
  return key;
}

void RadiusSearch::buildTables() {
  int tables = parameters_.tables;
  int projectionCount = tables * parameters_.hashesPerTable;
  std::vector<float> projections(static_cast<size_t>(projectionCount));
  tables_.assign(size_t(tables), {});
  for (auto& table : tables_) table.reserve(points_.size());
  for (uint32_t p = 0; p < points_.size(); p++) {
    bank_.project(vectors_.counts(points_[p]), projectionCount, projections.data());
    for (int t = 0; t < tables; t++)
      tables_[size_t(t)].push_back((tableKey(projections.data(), t) >> 32 << 32) | p);
  }
  positions_.resize(points_.size() * size_t(tables));
  std::vector<BucketEntry> scratch;
  for (int t = 0; t < tables; t++) {
    auto& table = tables_[size_t(t)];
    // The points went in in increasing order, so within a bucket they stay so.
    sortByBucket(table, scratch);
    for (uint32_t i = 0; i < table.size(); i++) positions_[size_t(pointOf(table[i])) * size_t(tables) + size_t(t)] = i;
  }
}

void RadiusSearch::loadQuery(uint32_t q) {
  for (const SparseCount& entry : vectors_.counts(points_[q])) queryCounts_[entry.kind] = entry.count;
}

void RadiusSearch::unloadQuery(uint32_t q) {
  for (const SparseCount& entry : vectors_.counts(points_[q])) queryCounts_[entry.kind] = 0;
}

bool RadiusSearch::within(uint32_t q, uint32_t candidate, float& distance) const {
  double limit = radius_ * radius_ + DISTANCE_SLACK;
  // Norms that differ by more than the radius cannot be that close.
  double normGap = std::sqrt(squaredNorms_[q]) - std::sqrt(squaredNorms_[candidate]);
  if (normGap * normGap > limit) return false;
  // |q - c|^2 = |q|^2 + sum over c's counts of c * (c - 2 q), exact in double.
  double squared = squaredNorms_[q];
  for (const SparseCount& entry : vectors_.counts(points_[candidate])) {
    double count = entry.count;
    squared += count * (count - 2.0 * queryCounts_[entry.kind]);
  }
  if (squared > limit) return false;
  distance = float(std::sqrt(std::max(squared, 0.0)));
  return true;
}

// A bucket's points come in increasing order, so the points after q are the
// entries after q's own. The candidates' counts lie anywhere in memory: they
// are fetched a few candidates ahead of their check.
void RadiusSearch::scanBucket(uint32_t q, int table, std::vector<Neighbour>& out) {
  const auto& entries = tables_[size_t(table)];
  size_t own = positions_[size_t(q) * size_t(parameters_.tables) + size_t(table)];
  uint32_t bucket = bucketOf(entries[own]);
  candidates_.clear();
  for (size_t i = own + 1; i < entries.size() && bucketOf(entries[i]) == bucket; i++) {
    uint32_t point = pointOf(entries[i]);
    if (lastSeenBy_[point] == stamp_) continue;
    lastSeenBy_[point] = stamp_;
    candidates_.push_back(point);
  }
  constexpr size_t FETCH_AHEAD = 8;
  for (size_t i = 0; i < candidates_.size(); i++) {
    if (i + FETCH_AHEAD < candidates_.size())
      __builtin_prefetch(vectors_.counts(points_[candidates_[i + FETCH_AHEAD]]).data());
    float distance;
    if (within(q, candidates_[i], distance)) out.push_back({candidates_[i], distance});
  }
}

void RadiusSearch::laterNeighbours(uint32_t q, std::vector<Neighbour>& out) {
  out.clear();
  loadQuery(q);
  if (parameters_.tables == 0) {
    float distance;
    for (uint32_t p = q + 1; p < points_.size(); p++)
      if (within(q, p, distance)) out.push_back({p, distance});
  } else {
    if (++stamp_ == 0) {  // the stamps wrapped around: start them afresh
      std::fill(lastSeenBy_.begin(), lastSeenBy_.end(), 0);
      stamp_ = 1;
    }
    for (int t = 0; t < parameters_.tables; t++) scanBucket(q, t, out);
  }
  unloadQuery(q);
}

void RadiusSearch::exactNeighbours(uint32_t q, std::vector<Neighbour>& out) {
  out.clear();
  loadQuery(q);
  for (uint32_t p = 0; p < points_.size(); p++) {
    float distance;
    if (p != q && within(q, p, distance)) out.push_back({p, distance});
  }
  unloadQuery(q);
}
