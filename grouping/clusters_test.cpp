#include "grouping/clusters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Fragment fragment(uint32_t file, long tbid, long teid, int line = 1, int lastLine = 1) {
  Fragment f;
  f.file = file;
  f.tbid = tbid;
  f.teid = teid;
  f.line = line;
  f.lastLine = lastLine;
  return f;
}

TEST(Overlap, SharedTokensInOneFileOverlap) {
  const struct {
    Fragment a, b;
    bool overlap;
    const char* what;
  } cases[] = {
      {fragment(0, 10, 20), fragment(0, 12, 18), true, "a statement inside its block"},
      {fragment(0, 10, 20), fragment(0, 20, 30), true, "windows sharing one token"},
      {fragment(0, 10, 20), fragment(0, 21, 30), false, "adjacent windows"},
      {fragment(0, 10, 20), fragment(1, 10, 20), false, "the same tokens in another file"},
      {fragment(0, -1, -1, 3, 9), fragment(0, -1, -1, 9, 12), true, "no token ranges: shared line"},
      {fragment(0, -1, -1, 3, 8), fragment(0, -1, -1, 9, 12), false, "no token ranges: disjoint lines"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fragmentsOverlap(c.a, c.b), c.overlap) << c.what;
    EXPECT_EQ(fragmentsOverlap(c.b, c.a), c.overlap) << c.what;
    OverlapGuard guard;
    ASSERT_TRUE(guard.accept(c.a));
    EXPECT_EQ(guard.accept(c.b), !c.overlap) << c.what;
  }
}

// Candidates join in distance order, so the nearer of two overlapping
// fragments wins and the other stays out.
TEST(ClusterAround, KeepsTheNearerOfTwoOverlappingCandidates) {
  VectorSet vectors;
  const Fragment fragments[] = {fragment(0, 1, 10), fragment(1, 1, 50), fragment(1, 5, 9), fragment(2, 1, 9)};
  for (const Fragment& f : fragments) vectors.add(f, {});
  OverlapGuard guard;
  std::vector<bool> placed(3);
  CloneCluster cluster = clusterAround(vectors, 0, {{2, 1.0f}, {1, 1.5f}, {3, 2.0f}}, guard, &placed);
  ASSERT_EQ(cluster.members.size(), 3u);
  EXPECT_EQ(cluster.members[1].vector, 2u);
  EXPECT_EQ(cluster.members[2].vector, 3u);
  EXPECT_EQ(placed, (std::vector<bool>{true, false, true}));
}

std::string membersOf(const std::vector<CloneCluster>& clusters) {
  std::string text;
  for (const CloneCluster& cluster : clusters) {
    text += "[";
    for (const CloneMember& member : cluster.members) text += " " + std::to_string(member.vector);
    text += " ]";
  }
  return text;
}

TEST(RemoveRepeatedClusters, WritesEachClusterOnceAndNoneInsideAnother) {
  std::vector<CloneCluster> clusters = {
      {{{3, 0}, {4, 1}}},          // inside [0 3 4 5]
      {{{0, 0}, {3, 1}, {4, 1}, {5, 2}}},
      {{{4, 0}, {3, 1}}},          // the first one again, around the other query
      {{{1, 0}, {2, 1}}},
      {{{5, 0}, {1, 1}}},          // shares members with both, inside neither
      {{{2, 0}, {1, 1}}},
  };
  removeRepeatedClusters(clusters, 6);
  EXPECT_EQ(membersOf(clusters), "[ 0 3 4 5 ][ 1 2 ][ 5 1 ]");
}

}  // namespace
