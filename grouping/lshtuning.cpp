#include "grouping/lshtuning.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MAX_HASHES_PER_TABLE = 24;
constexpr int MAX_TABLES = ProjectionBank::MAX_PROJECTIONS / MAX_HASHES_PER_TABLE;
constexpr double WIDTH_FACTORS[] = {1.0, 2.0, 4.0, 8.0};
constexpr int SAMPLE_QUERIES = 40;
constexpr int SAMPLE_POINTS_PER_QUERY = 1500;
// Below this many points an exhaustive scan costs less than the sampling.
constexpr size_t FEWEST_POINTS_TO_HASH = 500;

/// What the cost model knows about the points.
struct PointSample {
  double pointCount;
  double queryCount;
  double meanNonZero;             // average number of non-zero counts
  // Distances between random pairs of points, each with how often it came up.
  std::vector<std::pair<double, double>> distances;
  double pairs;
};

/// The distances of the squared distances, equal ones folded into one entry
/// with their number, nearest first.
std::vector<std::pair<double, double>> histogram(std::vector<double> squared) {
  std::sort(squared.begin(), squared.end());
  std::vector<std::pair<double, double>> counted;
  for (double square : squared) {
    double distance = std::sqrt(square);
    if (counted.empty() || counted.back().first != distance) counted.push_back({distance, 0});
    counted.back().second++;
  }
  return counted;
}

// Below this every count's square, and the sum of a few thousand of them,
// is an integer that a double holds exactly, however it is summed.
constexpr uint32_t LARGEST_EXACT_COUNT = 1u << 16;

/// The squared distance from the query, its counts spread out by kind in
/// dense (|q|^2 in queryNorm), to v: one pass over v's own counts.
double squaredDistanceFrom(const std::vector<double>& dense, double queryNorm, bool queryExact, SparseVector query,
                             SparseVector v) {
  double squared = queryNorm;
  uint32_t largest = 0;
  for (const SparseCount& entry : v) {
    double count = entry.count;
    squared += count * (count - 2.0 * dense[entry.kind]);
    largest = std::max(largest, entry.count);
  }
  if (!queryExact || largest >= LARGEST_EXACT_COUNT) squared = squaredDistance(query, v);
  return squared;
}

/// A point's vector hashed: the same vector gives the same key whatever its
/// place among the points.
uint64_t contentKey(const SparseVector& counts, uint64_t seed) {
  uint64_t hash = seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  for (const SparseCount& count : counts) {
    hash ^= (uint64_t(count.kind) << 32 | count.count) + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
    hash *= 0xBF58476D1CE4E5B9ULL;
  }
  return hash ^ (hash >> 31);
}

/// The first `wanted` of points first to end in the order of their keys,
/// repeated as often as needed to give `wanted`.
std::vector<uint32_t> drawnByContent(const VectorSet& vectors, const uint32_t* first, const uint32_t* end,
                                     size_t wanted, uint64_t seed) {
  std::vector<std::pair<uint64_t, uint32_t>> keyed;
  keyed.reserve(size_t(end - first));
  for (const uint32_t* point = first; point != end; ++point)
    keyed.push_back({contentKey(vectors.counts(*point), seed), *point});
  size_t kept = std::min(wanted, keyed.size());
  // The keys are distinct (each holds its point), so this is the order
  // partial_sort gives, found faster: it is a heap sort when all are kept.
  if (kept < keyed.size()) std::nth_element(keyed.begin(), keyed.begin() + long(kept), keyed.end());
  std::sort(keyed.begin(), keyed.begin() + long(kept));
  std::vector<uint32_t> drawn;
  for (size_t i = 0; i < wanted && kept > 0; i++) drawn.push_back(keyed[i % kept].second);
  return drawn;
}

// The sample is drawn by the points' contents, not their places: a file
// renamed or added elsewhere reorders the points, and a sample drawn by
// place would tune other parameters and so find other neighbours, moving
// the edges of clone classes far from the change.
PointSample samplePoints(const VectorSet& vectors, const std::vector<uint32_t>& points, size_t queries,
                         uint64_t seed, WorkPool* pool) {
  size_t n = points.size();
  // Fewer for small sets, whose exhaustive scan would cost little more.
  size_t perQuery = std::min<size_t>(SAMPLE_POINTS_PER_QUERY, n / 4);
  std::vector<uint32_t> queried = drawnByContent(vectors, points.data(), points.data() + queries, SAMPLE_QUERIES, seed);
  std::vector<uint32_t> against =
      drawnByContent(vectors, points.data(), points.data() + n, SAMPLE_QUERIES * perQuery, seed ^ 0xA5A5A5A5ULL);
  std::vector<uint32_t> drawn;  // each query, then the points it is measured against
  for (int q = 0; q < SAMPLE_QUERIES; q++) {
    drawn.push_back(queried[size_t(q)]);
    // Each query is measured against another stretch of the points.
    for (size_t j = 0; j < perQuery; j++) drawn.push_back(against[(size_t(q) * perQuery + j) % against.size()]);
  }
  double nonZero = 0;
  for (int q = 0; q < SAMPLE_QUERIES; q++) nonZero += double(vectors.counts(drawn[size_t(q) * (perQuery + 1)]).size());
  std::vector<double> distances(SAMPLE_QUERIES * perQuery);
  int dimension = std::max(vectors.dimension(), 0);
  forEachRun(pool, SAMPLE_QUERIES, 1, [&](size_t q, size_t) {
    const uint32_t* measured = drawn.data() + q * (perQuery + 1);
    SparseVector query = vectors.counts(measured[0]);
    std::vector<double> dense(size_t(dimension), 0.0);
    double queryNorm = 0;
    bool queryExact = true;
    for (const SparseCount& entry : query) {
      dense[entry.kind] = entry.count;
      queryNorm += double(entry.count) * entry.count;
      queryExact = queryExact && entry.count < LARGEST_EXACT_COUNT;
    }
    for (size_t j = 0; j < perQuery; j++)
      distances[q * perQuery + j] =
          squaredDistanceFrom(dense, queryNorm, queryExact, query, vectors.counts(measured[1 + j]));
  });
  double pairs = double(distances.size());
  return {double(n), double(queries), std::max(1.0, nonZero / SAMPLE_QUERIES), histogram(std::move(distances)), pairs};
}

// Costs in nanoseconds, measured on the WordPress vectors (bench/): a
// projection step is a vectorised multiply-add, a bucket entry is read in
// sequence, a candidate's check reads its counts from anywhere in memory.
constexpr double PROJECTION_STEP_COST = 0.25;  // per projection and non-zero count
constexpr double BUCKET_ENTRY_COST = 2;
constexpr double CANDIDATE_COST = 150;
constexpr double SCANNED_COUNT_COST = 1.5;     // per non-zero count, comparing in sequence
constexpr double KEY_STEP_COST = 2;            // per projection, rounding it into a table's key
constexpr double SORT_STEP_COST = 3;           // per table entry and halving of the points, sorting

/// Comparing every query with every point.
double exhaustiveCost(const PointSample& sample) {
  return sample.queryCount * sample.pointCount * (SCANNED_COUNT_COST * sample.meanNonZero + BUCKET_ENTRY_COST);
}

/// Hashing: projecting every point and putting it into the sorted tables;
/// for every query, reading its buckets and checking the distinct
/// candidates found there. `collisions` holds, per sampled distance, the
/// collision probability at the parameters' bucket width. Once the cost
/// cannot fall below `ceiling` (the cheapest found so far) the sum stops and
/// the result is only known to be at least that: every term is
/// non-negative when `monotone` says so, and sums and products of
/// non-negative doubles never fall as a term grows.
double hashingCost(const PointSample& sample, const LshParameters& parameters, const std::vector<double>& collisions,
                   bool monotone, double ceiling) {
  double scale = sample.pointCount / sample.pairs;
  double projections = double(parameters.hashesPerTable) * parameters.tables;
  double tableEntry = KEY_STEP_COST * parameters.hashesPerTable + SORT_STEP_COST * std::log2(sample.pointCount);
  double perPoint = PROJECTION_STEP_COST * projections * sample.meanNonZero + tableEntry * parameters.tables;
  auto cost = [&](double entries, double candidates) {
    double perQuery = BUCKET_ENTRY_COST * entries * scale + CANDIDATE_COST * candidates * scale;
    return sample.pointCount * perPoint + sample.queryCount * perQuery;
  };
  constexpr size_t TERMS_PER_CHECK = 256;
  double entries = 0, candidates = 0;
  for (size_t d = 0; d < sample.distances.size(); d++) {
    if (monotone && d % TERMS_PER_CHECK == 0 && cost(entries, candidates) >= ceiling) return ceiling;
    double times = sample.distances[d].second;
    double perTable = std::pow(collisions[d], parameters.hashesPerTable);
    entries += times * perTable * parameters.tables;
    candidates += times * (1.0 - std::pow(1.0 - perTable, parameters.tables));
  }
  return cost(entries, candidates);
}

/// Tables needed so that a point at the radius is found with probability recall.
int tablesNeeded(double radius, double recall, int hashesPerTable, double width) {
  double perTable = std::pow(collisionProbability(radius, width), hashesPerTable);
  if (perTable >= 1.0) return 1;
  double tables = std::ceil(std::log(1.0 - recall) / std::log1p(-perTable));
  return tables > MAX_TABLES ? MAX_TABLES + 1 : std::max(1, int(tables));
}

}  // namespace

double collisionProbability(double distance, double bucketWidth) {
  if (distance <= 0) return 1.0;
  double t = bucketWidth / distance;
  double tail = 0.5 * std::erfc(t / std::sqrt(2.0));  // P(N(0,1) < -t)
  return 1.0 - 2.0 * tail - 2.0 / (std::sqrt(2.0 * M_PI) * t) * (1.0 - std::exp(-t * t / 2.0));
}

double findProbability(double distance, const LshParameters& parameters) {
  double perTable = std::pow(collisionProbability(distance, parameters.bucketWidth), parameters.hashesPerTable);
  return 1.0 - std::pow(1.0 - perTable, parameters.tables);
}

LshParameters tuneParameters(const VectorSet& vectors, const std::vector<uint32_t>& points, size_t queries,
                             double radius, double recall, uint64_t seed, WorkPool* pool) {
  LshParameters best;  // exhaustive
  if (points.size() < FEWEST_POINTS_TO_HASH || queries == 0 || radius <= 0) return best;
  PointSample sample = samplePoints(vectors, points, queries, seed, pool);
  double bestCost = exhaustiveCost(sample);
  for (double factor : WIDTH_FACTORS) {
    double width = factor * radius;
    // The same for every number of projections per table.
    std::vector<double> collisions;
    collisions.reserve(sample.distances.size());
    for (auto [distance, times] : sample.distances) collisions.push_back(collisionProbability(distance, width));
    bool monotone = std::all_of(collisions.begin(), collisions.end(), [](double p) { return p >= 0 && p <= 1; });
    for (int k = 1; k <= MAX_HASHES_PER_TABLE; k++) {
      int tables = tablesNeeded(radius, recall, k, width);
      if (tables > MAX_TABLES) break;
      LshParameters candidate{k, tables, width};
      double cost = hashingCost(sample, candidate, collisions, monotone, bestCost);
      if (cost < bestCost) best = candidate, bestCost = cost;
    }
  }
  return best;
}
