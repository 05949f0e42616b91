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
  std::fill(out, out + count, 0.0f);
  for (const SparseCount& entry : v) {
    const float* row = coefficients_.data() + size_t(entry.kind) * MAX_PROJECTIONS;
    float weight = float(entry.count);
    for (int j = 0; j < count; j++) out[j] += weight * row[j];
  }
}

RadiusSearch::RadiusSearch(const VectorSet& vectors, const std::vector<uint32_t>& points, double radius,
                           const LshParameters& parameters, const ProjectionBank& bank)
    : vectors_(vectors), points_(points), radius_(radius), parameters_(parameters), bank_(bank),
      lastSeenBy_(points.size(), 0) {
  if (parameters_.tables > 0) buildTables();
}

uint64_t RadiusSearch::tableKey(const float* projections, int table) const {
  uint64_t key = uint64_t(table);
  for (int i = 0; i < parameters_.hashesPerTable; i++) {
    int projection = table * parameters_.hashesPerTable + i;
    double scaled = projections[projection] / parameters_.bucketWidth + bank_.offset(projection);
    key = mixIntoKey(key, int64_t(std::floor(scaled)));
  }
  return key;
}

void RadiusSearch::buildTables() {
  int tables = parameters_.tables;
  int projectionCount = tables * parameters_.hashesPerTable;
  std::vector<float> projections(static_cast<size_t>(projectionCount));
  keys_.resize(points_.size() * size_t(tables));
  tables_.assign(size_t(tables), {});
  for (auto& table : tables_) table.reserve(points_.size());
  for (uint32_t p = 0; p < points_.size(); p++) {
    bank_.project(vectors_.counts(points_[p]), projectionCount, projections.data());
    for (int t = 0; t < tables; t++) {
      uint64_t key = tableKey(projections.data(), t);
      keys_[size_t(p) * size_t(tables) + size_t(t)] = key;
      tables_[size_t(t)].push_back({key, p});
    }
  }
  for (auto& table : tables_) std::sort(table.begin(), table.end());
}

bool RadiusSearch::within(uint32_t q, uint32_t candidate, float& distance) const {
  double squared = squaredDistance(vectors_.counts(points_[q]), vectors_.counts(points_[candidate]));
  if (squared > radius_ * radius_ + DISTANCE_SLACK) return false;
  distance = float(std::sqrt(squared));
  return true;
}

void RadiusSearch::neighbours(uint32_t q, std::vector<Neighbour>& out) {
  if (parameters_.tables == 0) return exactNeighbours(q, out);
  out.clear();
  if (++stamp_ == 0) {  // the stamps wrapped around: start them afresh
    std::fill(lastSeenBy_.begin(), lastSeenBy_.end(), 0);
    stamp_ = 1;
  }
  lastSeenBy_[q] = stamp_;
  for (int t = 0; t < parameters_.tables; t++) {
    const auto& table = tables_[size_t(t)];
    uint64_t key = keys_[size_t(q) * size_t(parameters_.tables) + size_t(t)];
    auto bucket = std::lower_bound(table.begin(), table.end(), BucketEntry{key, 0});
    for (; bucket != table.end() && bucket->key == key; ++bucket) {
      if (lastSeenBy_[bucket->point] == stamp_) continue;
      lastSeenBy_[bucket->point] = stamp_;
      float distance;
      if (within(q, bucket->point, distance)) out.push_back({bucket->point, distance});
    }
  }
}

void RadiusSearch::exactNeighbours(uint32_t q, std::vector<Neighbour>& out) const {
  out.clear();
  for (uint32_t p = 0; p < points_.size(); p++) {
    float distance;
    if (p != q && within(q, p, distance)) out.push_back({p, distance});
  }
}
