#include "grouping/grouping.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "grouping/cloneout.h"
#include "grouping/sizebands.h"
#include "grouping/testvectors.h"
#include "testing/run_program.h"

namespace {

std::string fixture(const std::string& name) {
  const char* sourceDir = std::getenv("KINDRED_SOURCE_DIR");
  return std::string(sourceDir == nullptr ? ".." : sourceDir) + "/testdata/grouping/" + name;
}

ProgramRun group(const std::string& arguments) { return runProgram(std::string(KINDRED_GROUP_PATH) + " " + arguments); }

// The fixture's clusters, listed by hand: an exact copy with a near miss,
// but not the statement inside the first copy, which is as near and overlaps
// it (the cluster built around the near miss takes that statement instead of
// the first copy and so lies within the first cluster: not written); a pair
// of larger fragments farther apart, which their size allows. A pair of small
// fragments as far apart, and a lone large one, are in no cluster.
TEST(KindredGroup, WritesTheClustersOfTheFixture) {
  ProgramRun run = group(fixture("clones.vec"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, readFile(fixture("clones.expected")));
}

TEST(KindredGroup, ReportsBadInputAndMisuse) {
  std::string dir = makeTempDir();
  std::ofstream(dir + "/short.vec") << "# FILE:s.php, LINE:1, OFFSET:2, NODE_KIND:0, CONTEXT_KIND:0, NEIGHBOR_KIND:0, "
                                       "NUM_NODE:1, NUM_DECL:0, NUM_STMT:0, NUM_EXPR:0, TBID:1, TEID:2, VARs:{}0, \n"
                                       "1 0 \n";
  std::ofstream(dir + "/broken.vec") << readFile(fixture("clones.vec")) << "# FILE:x.php, LINE:1\n";
  const struct {
    std::string arguments;
    int status;
    std::string error;
  } cases[] = {
      {"", 2, "kindred-group: no vector file given (see --help)\n"},
      {"-d -1 x.vec", 2, "kindred-group: bad value for an option: -1 (see --help)\n"},
      {dir + "/none.vec", 1, "kindred-group: " + dir + "/none.vec: No such file or directory\n"},
      {fixture("clones.vec") + " " + dir + "/short.vec", 1,
       "kindred-group: " + dir + "/short.vec:2: vector has 2 counts where the vectors before have 8: vector files "
       "made by different grammars cannot be grouped together\n"},
      {dir + "/broken.vec", 0, "kindred-group: " + dir + "/broken.vec:19: malformed vector header\n"},
  };
  for (const auto& c : cases) {
    ProgramRun run = group(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.err, c.error) << c.arguments;
    EXPECT_EQ(run.out, c.status == 0 ? readFile(fixture("clones.expected")) : "") << c.arguments;
  }
  std::system(("rm -rf " + dir).c_str());
  EXPECT_EQ(group("--help").out.substr(0, 7), "Usage: ");
}

std::string written(const VectorSet& vectors, const std::vector<CloneCluster>& clusters) {
  std::string text;
  for (const CloneCluster& cluster : clusters)
    for (size_t i = 0; i < cluster.members.size(); i++) text += cloneLine(vectors, i, cluster.members[i]) + "\n";
  return text;
}

// The same clusters whatever the number of threads.
TEST(GroupVectors, IsRepeatableAndFindsNearlyAllNeighbours) {
  VectorSet vectors = nearMissFamilies(300, 10, 17);
  GroupingOptions options;
  options.recallSample = vectors.size();
  options.threads = 1;
  std::vector<CloneCluster> first, second;
  GroupingStats stats, parallelStats;
  std::string error;
  ASSERT_TRUE(groupVectors(vectors, options, first, stats, error));
  ASSERT_GT(stats.hashedBands, 0u);
  EXPECT_GE(double(stats.hashedRecall.found) / double(stats.hashedRecall.exact), 0.95);
  options.threads = 5;
  ASSERT_TRUE(groupVectors(vectors, options, second, parallelStats, error));
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(written(vectors, first), written(vectors, second));
  EXPECT_EQ(stats.hashedRecall.found, parallelStats.hashedRecall.found);
  EXPECT_EQ(stats.clustersBuilt, parallelStats.clustersBuilt);
}

// Hashing that finds almost nothing still finds every exact copy.
TEST(GroupVectors, AlwaysFindsExactCopies) {
  VectorSet families = nearMissFamilies(300, 5, 23), vectors;
  for (size_t id = 0; id < families.size(); id++) {
    std::vector<uint32_t> dense(size_t(families.dimension()), 0);
    for (const SparseCount& entry : families.counts(id)) dense[entry.kind] = entry.count;
    addTestVector(vectors, dense);
    addTestVector(vectors, dense);
  }
  GroupingOptions options;
  options.recall = 0.01;
  std::vector<CloneCluster> clusters;
  GroupingStats stats;
  std::string error;
  ASSERT_TRUE(groupVectors(vectors, options, clusters, stats, error));
  ASSERT_GT(stats.hashedBands, 0u);
  std::vector<bool> withItsCopy(vectors.size() / 2, false);
  for (const CloneCluster& cluster : clusters)
    for (const CloneMember& a : cluster.members)
      for (const CloneMember& b : cluster.members)
        if (a.vector % 2 == 0 && b.vector == a.vector + 1) withItsCopy[a.vector / 2] = true;
  EXPECT_EQ(std::count(withItsCopy.begin(), withItsCopy.end(), false), 0);
}

/// base with one more of each of the given kinds.
std::vector<uint32_t> raised(std::vector<uint32_t> base, std::initializer_list<size_t> kinds) {
  for (size_t kind : kinds) base[kind]++;
  return base;
}

// 161 nodes, in band 149 to 167 (distance 3.45 with -d 2); with nine more
// nodes it lies in the next band only.
const std::vector<uint32_t> METHOD = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11};

// A method and its copy with one statement more, on either side of a band
// edge: their sizes share no band, but 3 lies within the smaller one's distance.
TEST(GroupVectors, PairsCopiesAcrossABandEdge) {
  VectorSet vectors;
  addTestVector(vectors, METHOD);
  addTestVector(vectors, raised(METHOD, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(vectors.fragment(1).nodeCount, 170);
  std::vector<CloneCluster> clusters;
  GroupingStats stats;
  std::string error;
  ASSERT_TRUE(groupVectors(vectors, GroupingOptions(), clusters, stats, error));
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(written(vectors, clusters),
            "0\t\tdist:0\t\tFILE f0.php LINE:1:2 NODE_KIND:0 nVARs:0 NUM_NODE:161 TBID:1 TEID:2\n"
            "1\t\tdist:3\t\tFILE f1.php LINE:1:2 NODE_KIND:0 nVARs:0 NUM_NODE:170 TBID:1 TEID:2\n");
}

struct TestFragment {
  TestFragment(std::vector<uint32_t> counts, TestPlace place = {}) : counts(std::move(counts)), place(std::move(place)) {}
  std::vector<uint32_t> counts;
  TestPlace place;
};

/// The pairs as "a-b:distance", separated by spaces.
std::string listed(const std::vector<NeighbourPair>& pairs) {
  std::string text;
  for (const NeighbourPair& pair : pairs) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s%u-%u:%.3g", text.empty() ? "" : " ", pair.a, pair.b, pair.distance);
    text += entry;
  }
  return text;
}

std::vector<NeighbourPair> neighbourPairs(const VectorSet& vectors, size_t maxNeighbours, unsigned threads = 0) {
  GroupingOptions options;
  options.threads = threads;
  std::vector<NeighbourPair> pairs;
  GroupingStats stats;
  std::string error;
  EXPECT_TRUE(findNeighbourPairs(vectors, options, maxNeighbours, pairs, stats, error)) << error;
  return pairs;
}

// Default distance 2 at 50 nodes: below 50 nodes and in the band from 50,
// pairs may lie 2 apart.
TEST(FindNeighbourPairs, FindsThePairsWithinTheSmallerOnesDistance) {
  const std::vector<uint32_t> small = {3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint32_t> fifty = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 6, 0, 0, 0, 0};
  const struct {
    const char* what;
    std::vector<TestFragment> fragments;
    size_t maxNeighbours;
    const char* pairs;
  } cases[] = {
      {"exact copies and a near miss; 3 apart is too far",
       {{small}, {small}, {raised(small, {0})}, {raised(small, {1, 1, 1})}},
       0,
       "0-1:0 0-2:1 1-2:1"},
      {"a copy overlapping another in one file is not paired with it",
       {{small, {"x.php", 1, 10}}, {small, {"x.php", 5, 15}}, {small, {"x.php", 20, 30}}, {small, {"y.php"}}},
       0,
       "0-2:0 0-3:0 1-2:0 1-3:0 2-3:0"},
      {"exactly at the distance; the larger one's band does not widen it",
       {{fifty},
        {raised(fifty, {0, 1, 2, 3})},
        {raised(fifty, {0, 1, 2, 3, 4})},
        {METHOD},
        {raised(METHOD, {0, 1, 2, 3, 4, 5, 6, 7, 8})},
        {raised(METHOD, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})}},
       0,
       "0-1:2 1-2:1 3-4:3 4-5:1.73"},
      {"one neighbour each: a chain keeps its links, copies the earliest",
       {{small}, {raised(small, {0})}, {raised(small, {0, 1})}, {fifty}, {fifty}, {fifty}},
       1,
       "0-1:1 1-2:1 3-4:0 3-5:0"},
      {"nested near misses in one file are no pair, each keeps its other neighbour",
       {{small, {"x.php", 1, 30}}, {raised(small, {0}), {"x.php", 5, 20}}, {raised(small, {1}), {"y.php"}}},
       1,
       "0-2:1 1-2:1.41"},
      {"an overlapping copy takes no neighbour's place",
       {{small, {"x.php", 1, 10}}, {small, {"x.php", 5, 15}}, {small}},
       1,
       "0-2:0 1-2:0"},
      {"neighbours at one distance are taken by id, whatever their size",
       {{small},
        {{4, 4, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{3, 3, 4, 2, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{3, 3, 4, 2, 4, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{4, 4, 3, 3, 3, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
       1,
       "0-1:1.41 1-4:1 2-3:1"},
  };
  for (const auto& c : cases) {
    VectorSet vectors;
    for (const TestFragment& fragment : c.fragments) addTestVector(vectors, fragment.counts, fragment.place);
    EXPECT_EQ(listed(neighbourPairs(vectors, c.maxNeighbours)), c.pairs) << c.what;
  }
}

// Each of 5,000 copies keeps the 20 others of lowest id: the pairs among the
// first 21, and those of every later copy with the first 20.
TEST(FindNeighbourPairs, KeepsOnlyTheNearestOfManyCopies) {
  VectorSet vectors;
  for (int i = 0; i < 5000; i++) addTestVector(vectors, METHOD);
  std::vector<NeighbourPair> pairs = neighbourPairs(vectors, 20);
  EXPECT_EQ(pairs.size(), 21u * 20 / 2 + (5000 - 21) * 20);
  EXPECT_EQ(listed({pairs.end() - 2, pairs.end()}), "19-4998:0 19-4999:0");
}

/// Every pair within the distance of the last band holding the smaller size,
/// by comparing each vector with every other.
std::vector<NeighbourPair> bruteForcePairs(const VectorSet& vectors) {
  std::vector<SizeBand> bands;
  std::string error;
  EXPECT_TRUE(computeSizeBands(2.0, 50, 1000, bands, error));
  std::vector<NeighbourPair> pairs;
  for (uint32_t a = 0; a < vectors.size(); a++)
    for (uint32_t b = a + 1; b < vectors.size(); b++) {
      long smaller = std::min(vectors.fragment(a).nodeCount, vectors.fragment(b).nodeCount);
      double radius = 0;
      for (const SizeBand& band : bands)
        if (band.low <= smaller) radius = band.radius;
      double squared = squaredDistance(vectors.counts(a), vectors.counts(b));
      if (squared <= radius * radius + 1e-9) pairs.push_back({a, b, float(std::sqrt(squared))});
    }
  return pairs;
}

// Families of vectors from 100 to 400 nodes, each with members up to eleven
// nodes larger: many pairs lie across band edges. No band holds 500 points,
// so the search is exhaustive and must find every pair.
TEST(FindNeighbourPairs, FindsEveryPairAComparisonOfAllFinds) {
  std::mt19937_64 engine(5);
  VectorSet vectors;
  for (int family = 0; family < 60; family++) {
    std::vector<uint32_t> base(16);
    for (uint32_t& count : base) count = uint32_t(6 + engine() % 20);
    for (int member = 0; member < 5; member++) {
      std::vector<uint32_t> counts = base;
      for (uint64_t change = engine() % 12; change > 0; change--) counts[engine() % counts.size()]++;
      addTestVector(vectors, counts);
    }
  }
  std::vector<NeighbourPair> expected = bruteForcePairs(vectors);
  ASSERT_GT(expected.size(), 200u);
  EXPECT_EQ(listed(neighbourPairs(vectors, 0)), listed(expected));
}

TEST(FindNeighbourPairs, AreTheSameWhateverTheThreads) {
  VectorSet vectors = nearMissFamilies(300, 10, 17);
  for (size_t maxNeighbours : {0, 3}) {
    std::vector<NeighbourPair> one = neighbourPairs(vectors, maxNeighbours, 1);
    ASSERT_GT(one.size(), 1000u);
    EXPECT_EQ(listed(one), listed(neighbourPairs(vectors, maxNeighbours, 5))) << maxNeighbours;
  }
}

}  // namespace
