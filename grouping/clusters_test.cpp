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

CloneCluster cluster(std::initializer_list<uint32_t> ids) {
  CloneCluster made;
  for (uint32_t id : ids) made.members.push_back({id, 0.0f});
  return made;
}

TEST(RemoveRepeatedClusters, WritesOnlyClustersThatNoOtherCovers) {
  VectorSet vectors;
  const Fragment fragments[] = {
      fragment(0, 1, 50), fragment(1, 1, 50), fragment(2, 1, 50),  // 0-2: one copy in three files
      fragment(0, 1, 20), fragment(1, 5, 25),                       // 3-4: windows inside two of them
      fragment(0, 30, 45),                                          // 5: beside 3 in the first copy
      fragment(3, 1, 10),                                           // 6: elsewhere
  };
  for (const Fragment& f : fragments) vectors.add(f, {});
  std::vector<CloneCluster> clusters = {
      cluster({3, 4}),     // covered: each window inside a different copy
      cluster({0, 1, 2}),
      cluster({2, 0, 1}),  // the same copies around another query
      cluster({3, 5}),     // both inside one copy: a repeat within it, kept
      cluster({1, 2}),     // some of the copies
      cluster({3, 6}),     // partly elsewhere, kept
  };
  removeRepeatedClusters(clusters, vectors);
  EXPECT_EQ(membersOf(clusters), "[ 0 1 2 ][ 3 5 ][ 3 6 ]");
}

}  // namespace
