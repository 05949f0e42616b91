#include "grouping/radiussearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "grouping/lshtuning.h"
#include "grouping/testvectors.h"

namespace {

// The tuning relies on the collision formula: check it against how often the
// bank's projections put two points at a known distance into one bucket.
TEST(Projections, CollideAsOftenAsTheFormulaSays) {
  constexpr int DIMENSION = 8;
  ProjectionBank bank(DIMENSION, 7);
  VectorSet vectors;
  addTestVector(vectors, {5, 0, 3, 0, 0, 0, 0, 0});
  addTestVector(vectors, {5, 2, 3, 0, 0, 1, 0, 0});  // sqrt(5) apart
  double distance = std::sqrt(5.0);
  constexpr int PROJECTIONS = ProjectionBank::MAX_PROJECTIONS;
  std::vector<float> a(PROJECTIONS), b(PROJECTIONS);
  bank.project(vectors.counts(0), PROJECTIONS, a.data());
  bank.project(vectors.counts(1), PROJECTIONS, b.data());
  for (double width : {1.0, 4.0, 10.0}) {
    int same = 0;
    // The bucket is computed as in RadiusSearch::tableKey: scale by the width, shift by the
    // offset, round down.
    for (int j = 0; j < PROJECTIONS; j++)
      same += std::floor(a[j] / width + bank.offset(j)) == std::floor(b[j] / width + bank.offset(j));
    // With 1536 projections the standard error of the share is at most about 0.013, so 0.05 leaves
    // nearly four of them.
    EXPECT_NEAR(double(same) / PROJECTIONS, collisionProbability(distance, width), 0.05) << width;
  }
  EXPECT_EQ(collisionProbability(0, 1.0), 1.0);
}

TEST(RadiusSearch, HashingFindsNearlyAllNeighbours) {
  VectorSet vectors = nearMissFamilies(300, 10, 11);
  std::vector<uint32_t> points(vectors.size());
  std::iota(points.begin(), points.end(), 0);
  constexpr double RADIUS = 2.0;
  LshParameters parameters = tuneParameters(vectors, points, points.size(), RADIUS, 0.97, 3);
  // Without tables the search would scan exhaustively and the recall below would say nothing about
  // hashing.
  ASSERT_GT(parameters.tables, 0) << "3000 points should be worth hashing";
  ProjectionBank bank(vectors.dimension(), 3);
  RadiusSearch search(vectors, points, RADIUS, parameters, bank);
  size_t exactCount = 0, foundCount = 0;
  std::vector<Neighbour> exact, found;
  for (uint32_t q = 0; q < points.size(); q++) {
    search.exactNeighbours(q, exact);
    search.laterNeighbours(q, found);
    for (const Neighbour& n : found) EXPECT_LE(n.distance, RADIUS + 1e-6);
    // exactNeighbours gives each pair from both sides, laterNeighbours only from its first point,
    // so only later points count here.
    for (const Neighbour& n : exact) exactCount += n.point > q;
    foundCount += found.size();
  }
  ASSERT_GT(exactCount, 500u);
  EXPECT_GE(double(foundCount) / double(exactCount), 0.95);
}

// The hashing chosen for a set of points is the same in any order of them:
// a file renamed or added elsewhere reorders the points, and other hashing
// would find other neighbours and move clone classes far from the change.
TEST(RadiusSearch, TuningDoesNotDependOnThePointsOrder) {
  VectorSet vectors = nearMissFamilies(200, 20, 11);
  std::vector<uint32_t> points(vectors.size());
  std::iota(points.begin(), points.end(), 0);
  LshParameters inOrder = tuneParameters(vectors, points, points.size(), 2.0, 0.97, 3);
  ASSERT_GT(inOrder.tables, 0);
  for (uint64_t seed = 1; seed <= 10; seed++) {
    std::vector<uint32_t> shuffled = points;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(seed));
    LshParameters reordered = tuneParameters(vectors, shuffled, shuffled.size(), 2.0, 0.97, 3);
    EXPECT_EQ(inOrder.tables, reordered.tables) << seed;
    EXPECT_EQ(inOrder.hashesPerTable, reordered.hashesPerTable) << seed;
    EXPECT_EQ(inOrder.bucketWidth, reordered.bucketWidth) << seed;
  }
}

}  // namespace
