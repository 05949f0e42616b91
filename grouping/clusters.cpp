#include "grouping/clusters.h"

#include <algorithm>
#include <numeric>

namespace {

/// A fragment's extent in its file: its token range, or its lines when the
/// writer did not number its tokens.
std::pair<long, long> extent(const Fragment& fragment) {
  if (fragment.tbid < 0 || fragment.teid < 0) return {fragment.line, fragment.lastLine};
  return {fragment.tbid, fragment.teid};
}

std::vector<uint32_t> sortedMembers(const CloneCluster& cluster) {
  std::vector<uint32_t> ids;
  for (const CloneMember& member : cluster.members) ids.push_back(member.vector);
  std::sort(ids.begin(), ids.end());
  return ids;
}

/// Kept clusters by member, to find those that might contain a new one.
class ContainmentIndex {
 public:
  explicit ContainmentIndex(size_t vectorCount) : byMember_(vectorCount) {}

  bool containedInKept(const std::vector<uint32_t>& ids) const {
    uint32_t rarest = *std::min_element(ids.begin(), ids.end(), [this](uint32_t a, uint32_t b) {
      return byMember_[a].size() < byMember_[b].size();
    });
    for (uint32_t kept : byMember_[rarest])
      if (std::includes(keptIds_[kept].begin(), keptIds_[kept].end(), ids.begin(), ids.end())) return true;
    return false;
  }

  void keep(std::vector<uint32_t> ids) {
    uint32_t kept = uint32_t(keptIds_.size());
    for (uint32_t id : ids) byMember_[id].push_back(kept);
    keptIds_.push_back(std::move(ids));
  }

 private:
  std::vector<std::vector<uint32_t>> byMember_;
  std::vector<std::vector<uint32_t>> keptIds_;
};

}  // namespace

bool fragmentsOverlap(const Fragment& a, const Fragment& b) {
  if (a.file != b.file) return false;
  auto [aFirst, aLast] = extent(a);
  auto [bFirst, bLast] = extent(b);
  return aFirst <= bLast && bFirst <= aLast;
}

bool OverlapGuard::accept(const Fragment& fragment) {
  auto [first, last] = extent(fragment);
  auto after = accepted_.lower_bound({fragment.file, first, first});
  if (after != accepted_.end() && std::get<0>(*after) == fragment.file && std::get<1>(*after) <= last)
    return false;
  if (after != accepted_.begin()) {
    auto before = std::prev(after);
    if (std::get<0>(*before) == fragment.file && std::get<2>(*before) >= first) return false;
  }
  accepted_.insert({fragment.file, first, last});
  return true;
}

CloneCluster clusterAround(const VectorSet& vectors, uint32_t query, const std::vector<CloneMember>& candidates,
                           OverlapGuard& guard, std::vector<bool>* placed) {
  guard.clear();
  guard.accept(vectors.fragment(query));
  CloneCluster cluster{{{query, 0.0f}}};
  for (size_t i = 0; i < candidates.size(); i++) {
    const CloneMember& candidate = candidates[i];
    bool joins = candidate.vector != query && guard.accept(vectors.fragment(candidate.vector));
    if (joins) cluster.members.push_back(candidate);
    if (placed != nullptr) (*placed)[i] = joins || candidate.vector == query;
  }
  return cluster;
}

void removeRepeatedClusters(std::vector<CloneCluster>& clusters, size_t vectorCount) {
  std::vector<std::vector<uint32_t>> ids(clusters.size());
  for (size_t c = 0; c < clusters.size(); c++) ids[c] = sortedMembers(clusters[c]);
  std::vector<size_t> order(clusters.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (ids[a].size() != ids[b].size()) return ids[a].size() > ids[b].size();
    if (ids[a] != ids[b]) return ids[a] < ids[b];
    return clusters[a].members[0].vector < clusters[b].members[0].vector;
  });
  ContainmentIndex index(vectorCount);
  std::vector<CloneCluster> kept;
  for (size_t c : order) {
    if (index.containedInKept(ids[c])) continue;
    index.keep(std::move(ids[c]));
    kept.push_back(std::move(clusters[c]));
  }
  clusters = std::move(kept);
}
