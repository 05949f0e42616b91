#include "grouping/radiussearch.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <random>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

// Uniform in [0, 1) from the engine's raw output, whose sequence the standard
// fixes, so that a seed gives the same hashing with every library.
double uniform(std::mt19937_64& engine) { return double(engine() >> 11) * 0x1.0p-53; }

// Box-Muller: one standard normal value from u in (0, 1] and v in [0, 1).
double gaussian(double u, double v) { return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v); }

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

ProjectionBank::ProjectionBank(int dimension, uint64_t seed, WorkPool* pool)
    : coefficients_(size_t(std::max(dimension, 0)) * MAX_PROJECTIONS), offsets_(MAX_PROJECTIONS) {
  // The engine's numbers are drawn in order, the costly part of turning them
  // into Gaussian values is shared out.
  std::mt19937_64 engine(seed);
  std::vector<std::pair<double, double>> uniforms(coefficients_.size());
  for (auto& [u, v] : uniforms) {
    u = 1.0 - uniform(engine);  // in (0, 1]
    v = uniform(engine);
  }
  for (double& offset : offsets_) offset = uniform(engine);
  forEachRun(pool, uniforms.size(), 1 << 14, [&](size_t first, size_t last) {
    for (size_t i = first; i < last; i++) coefficients_[i] = float(gaussian(uniforms[i].first, uniforms[i].second));
  });
}

namespace {

// sums[j] = the sum over v's counts of count * coefficient[kind][j], a
// multiplication and an addition each (never fused, so that every build
// and processor gives the same floats). Inlined into each of its callers,
// to be compiled for each one's instruction set.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline void projectInto(const float* coefficients, size_t stride, SparseVector v, int count, float* out) {
  float* __restrict sums = out;  // never aliases the coefficients: lets the loop vectorise
  std::fill(sums, sums + count, 0.0f);
  for (const SparseCount& entry : v) {
    const float* __restrict row = coefficients + size_t(entry.kind) * stride;
    float weight = float(entry.count);
    for (int j = 0; j < count; j++) sums[j] += weight * row[j];
  }
}

void projectPortably(const float* coefficients, size_t stride, SparseVector v, int count, float* out) {
  projectInto(coefficients, stride, v, count, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Twice the width where the processor has AVX; "avx" brings no fused
// multiply-add, so the results are those of projectPortably.
__attribute__((target("avx"))) void projectWithAvx(const float* coefficients, size_t stride, SparseVector v,
                                                   int count, float* out) {
  projectInto(coefficients, stride, v, count, out);
}
bool processorHasAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
#else
void projectWithAvx(const float* coefficients, size_t stride, SparseVector v, int count, float* out) {
  projectPortably(coefficients, stride, v, count, out);
}
bool processorHasAvx() { return false; }
#endif
const bool HAS_AVX = processorHasAvx();

void bucketsPortably(const float* projections, const double* offsets, double width, int count, double* out) {
  for (int j = 0; j < count; j++) out[j] = double(floorToInt(projections[j] / width + offsets[j]));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Four at a time: the same values, as division, addition and floor are
// exact to the last bit everywhere.
__attribute__((target("avx"))) void bucketsWithAvx(const float* projections, const double* offsets, double width,
                                                   int count, double* out) {
  __m256d widths = _mm256_set1_pd(width);
  int j = 0;
  for (; j + 4 <= count; j += 4) {
    __m256d scaled = _mm256_div_pd(_mm256_cvtps_pd(_mm_loadu_ps(projections + j)), widths);
    _mm256_storeu_pd(out + j, _mm256_floor_pd(_mm256_add_pd(scaled, _mm256_loadu_pd(offsets + j))));
  }
  for (; j < count; j++) out[j] = std::floor(projections[j] / width + offsets[j]);
}
#else
void bucketsWithAvx(const float* projections, const double* offsets, double width, int count, double* out) {
  bucketsPortably(projections, offsets, width, count, out);
}
#endif

}  // namespace

void ProjectionBank::buckets(const float* projections, int count, double width, double* out) const {
  assert(count <= MAX_PROJECTIONS);
  if (HAS_AVX) bucketsWithAvx(projections, offsets_.data(), width, count, out);
  else bucketsPortably(projections, offsets_.data(), width, count, out);
}

void ProjectionBank::project(SparseVector v, int count, float* out) const {
  assert(count <= MAX_PROJECTIONS);
  if (HAS_AVX) projectWithAvx(coefficients_.data(), MAX_PROJECTIONS, v, count, out);
  else projectPortably(coefficients_.data(), MAX_PROJECTIONS, v, count, out);
}

RadiusSearch::RadiusSearch(const VectorSet& vectors, const std::vector<uint32_t>& points, double radius,
                           const LshParameters& parameters, const ProjectionBank& bank, WorkPool* pool)
    : vectors_(vectors), points_(points), radius_(radius), parameters_(parameters), bank_(bank), pool_(pool) {
  facts_.reserve(points.size());
  for (uint32_t point : points) {
    PointFacts facts;
    for (const SparseCount& entry : vectors.counts(point)) {
      facts.squaredNorm += double(entry.count) * entry.count;
      facts.size += entry.count;
    }
    facts.norm = std::sqrt(facts.squaredNorm);
    facts_.push_back(facts);
  }
  sizeOrdered_ = std::is_sorted(facts_.begin(), facts_.end(),
                                [](const PointFacts& a, const PointFacts& b) { return a.size < b.size; });
  reachEnds_.resize(points.size());
  for (uint32_t q = 0, end = 0; q < points.size(); q++) {
    end = std::max(end, q + 1);
    while (end < points.size() && !beyondReach(q, end)) end++;
    reachEnds_[q] = end;
  }
  if (parameters_.tables > 0) buildTables();
  ownState_ = newQueryState();
}

// Points per item of the loops shared out on the pool.
constexpr size_t POINTS_PER_RUN = 256;

uint64_t RadiusSearch::tableKey(const double* buckets, int table) const {
  uint64_t key = uint64_t(table);
  for (int i = 0; i < parameters_.hashesPerTable; i++)
    key = mixIntoKey(key, int64_t(buckets[table * parameters_.hashesPerTable + i]));
  return key;
}

void RadiusSearch::buildTables() {
  size_t tables = size_t(parameters_.tables);
  tables_.assign(tables, std::vector<BucketEntry>(points_.size()));
  forEachRun(pool_, points_.size(), POINTS_PER_RUN,
             [this](size_t first, size_t last) { hashPoints(uint32_t(first), uint32_t(last)); });
  positions_.resize(points_.size() * tables);
  auto sort = [this](size_t table) { sortTable(int(table)); };
  if (pool_ != nullptr) pool_->forEach(tables, sort);
  else for (size_t t = 0; t < tables; t++) sort(t);
}

/// Puts points first to last (exclusive) into every table, unsorted.
void RadiusSearch::hashPoints(uint32_t first, uint32_t last) {
  int projectionCount = parameters_.tables * parameters_.hashesPerTable;
  std::vector<float> projections(static_cast<size_t>(projectionCount));
  std::vector<double> buckets(static_cast<size_t>(projectionCount));
  for (uint32_t p = first; p < last; p++) {
    bank_.project(countsOf(p), projectionCount, projections.data());
    bank_.buckets(projections.data(), projectionCount, parameters_.bucketWidth, buckets.data());
    for (int t = 0; t < parameters_.tables; t++)
      tables_[size_t(t)][p] = (tableKey(buckets.data(), t) >> 32 << 32) | p;
  }
}

void RadiusSearch::sortTable(int t) {
  auto& table = tables_[size_t(t)];
  std::vector<BucketEntry> scratch;
  // The points went in in increasing order, so within a bucket they stay so.
  sortByBucket(table, scratch);
  size_t tables = size_t(parameters_.tables);
  for (uint32_t i = 0; i < table.size(); i++) positions_[size_t(pointOf(table[i])) * tables + size_t(t)] = i;
}

RadiusSearch::QueryState RadiusSearch::newQueryState() const {
  QueryState state;
  state.counts.assign(size_t(std::max(vectors_.dimension(), 0)), 0.0);
  if (parameters_.tables > 0) state.lastSeenBy.assign(points_.size(), 0);
  return state;
}

void RadiusSearch::loadQuery(uint32_t q, QueryState& state) const {
  for (const SparseCount& entry : countsOf(q)) state.counts[entry.kind] = entry.count;
}

void RadiusSearch::unloadQuery(uint32_t q, QueryState& state) const {
  for (const SparseCount& entry : countsOf(q)) state.counts[entry.kind] = 0;
}

bool RadiusSearch::beyondReach(uint32_t q, uint32_t p) const {
  return sizeOrdered_ && facts_[p].size - facts_[q].size > radius_ * radius_ + DISTANCE_SLACK;
}

bool RadiusSearch::within(uint32_t q, uint32_t candidate, const QueryState& state, float& distance) const {
  double limit = radius_ * radius_ + DISTANCE_SLACK;
  // Integer counts differ in sum by at most their squared distance.
  const PointFacts &query = facts_[q], &other = facts_[candidate];
  if (std::abs(query.size - other.size) > limit) return false;
  // Norms that differ by more than the radius cannot be that close.
  double normGap = query.norm - other.norm;
  if (normGap * normGap > limit) return false;
  // |q - c|^2 = |q|^2 + sum over c's counts of c * (c - 2 q), exact in double.
  double squared = query.squaredNorm;
  for (const SparseCount& entry : countsOf(candidate)) {
    double count = entry.count;
    squared += count * (count - 2.0 * state.counts[entry.kind]);
  }
  if (squared > limit) return false;
  distance = float(std::sqrt(std::max(squared, 0.0)));
  return true;
}

// A bucket's points come in increasing order, so the points after q are the
// entries after q's own, and the first one beyond q's reach ends them. The
// candidates' facts and counts are fetched a few candidates ahead of their
// check.
void RadiusSearch::scanBucket(uint32_t q, int table, QueryState& state, std::vector<Neighbour>& out) const {
  const auto& entries = tables_[size_t(table)];
  size_t own = positions_[size_t(q) * size_t(parameters_.tables) + size_t(table)];
  uint32_t bucket = bucketOf(entries[own]);
  std::vector<uint32_t>& candidates = state.candidates;
  candidates.clear();
  uint32_t reach = reachEnds_[q];
  for (size_t i = own + 1; i < entries.size() && bucketOf(entries[i]) == bucket; i++) {
    uint32_t point = pointOf(entries[i]);
    if (point >= reach) break;
    if (state.lastSeenBy[point] == state.stamp) continue;
    state.lastSeenBy[point] = state.stamp;
    candidates.push_back(point);
  }
  constexpr size_t FETCH_AHEAD = 8;
  for (size_t i = 0; i < candidates.size(); i++) {
    if (i + FETCH_AHEAD < candidates.size()) {
      __builtin_prefetch(&facts_[candidates[i + FETCH_AHEAD]]);
      __builtin_prefetch(countsOf(candidates[i + FETCH_AHEAD]).data());
    }
    float distance;
    if (within(q, candidates[i], state, distance)) out.push_back({candidates[i], distance});
  }
}

void RadiusSearch::laterNeighbours(uint32_t q, QueryState& state, std::vector<Neighbour>& out) const {
  out.clear();
  loadQuery(q, state);
  if (parameters_.tables == 0) {
    float distance;
    for (uint32_t p = q + 1; p < points_.size() && !beyondReach(q, p); p++)
      if (within(q, p, state, distance)) out.push_back({p, distance});
  } else {
    if (++state.stamp == 0) {  // the stamps wrapped around: start them afresh
      std::fill(state.lastSeenBy.begin(), state.lastSeenBy.end(), 0);
      state.stamp = 1;
    }
    for (int t = 0; t < parameters_.tables; t++) scanBucket(q, t, state, out);
  }
  unloadQuery(q, state);
}

void RadiusSearch::laterNeighbours(uint32_t q, std::vector<Neighbour>& out) { laterNeighbours(q, ownState_, out); }

void RadiusSearch::allLaterNeighbours(size_t queries, std::vector<std::vector<Neighbour>>& later,
                                      const std::function<bool(uint32_t q, uint32_t p)>& kept) {
  later.assign(queries, {});
  forEachRun(pool_, queries, POINTS_PER_RUN, [&](size_t first, size_t last) {
    QueryState state = newQueryState();
    for (size_t q = first; q < last; q++) {
      laterNeighbours(uint32_t(q), state, later[q]);
      if (!kept) continue;
      std::erase_if(later[q], [&](const Neighbour& neighbour) { return !kept(uint32_t(q), neighbour.point); });
      later[q].shrink_to_fit();
    }
  });
}

void RadiusSearch::exactNeighbours(uint32_t q, std::vector<Neighbour>& out) const {
  out.clear();
  QueryState state;
  state.counts.assign(size_t(std::max(vectors_.dimension(), 0)), 0.0);
  loadQuery(q, state);
  for (uint32_t p = 0; p < points_.size(); p++) {
    float distance;
    if (p != q && within(q, p, state, distance)) out.push_back({p, distance});
  }
}
