// Clone clusters: built around a query vector from its neighbours, never with
// two fragments that overlap in one file, and written once however often
// they are found.
#pragma once

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "grouping/vecstore.h"
#include "grouping/workpool.h"

struct CloneMember {
  uint32_t vector;  ///< id in the VectorSet
  float distance;   ///< to the cluster's query vector
};

/// The query vector first, then the other members by distance to it.
struct CloneCluster {
  std::vector<CloneMember> members;
};

/// Whether two fragments share source: the same file and intersecting token
/// ranges (line ranges where a token range is unknown).
bool fragmentsOverlap(const Fragment& a, const Fragment& b);

/// The fragments accepted into one cluster, pairwise disjoint, so that a new
/// one is checked against its two neighbours in source order only.
class OverlapGuard {
 public:
  /// Accepts the fragment unless it overlaps one accepted before.
  bool accept(const Fragment& fragment);
  void clear() { accepted_.clear(); }

 private:
  std::set<std::tuple<uint32_t, long, long>> accepted_;  // file, first, last
};

/// Builds the cluster around query: candidates (sorted by distance, then id)
/// join in that order unless they overlap a member. placed, when not null,
/// tells for each candidate whether it joined.
CloneCluster clusterAround(const VectorSet& vectors, uint32_t query, const std::vector<CloneMember>& candidates,
                           OverlapGuard& guard, std::vector<bool>* placed = nullptr);

/// Drops every cluster that another one covers: each of its members lies
/// within a different member of the other (so identical clusters, clusters
/// made of some of another's members, and the windows of a copied sequence
/// that the whole sequence's cluster holds are written once). Orders the
/// rest: more members first, then more code, then by place. The pool, when
/// given, shares the work; the result is the same.
void removeRepeatedClusters(std::vector<CloneCluster>& clusters, const VectorSet& vectors, WorkPool* pool = nullptr);
