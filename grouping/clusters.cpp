#include "grouping/clusters.h"

#include <algorithm>
#include <climits>
#include <map>
#include <numeric>
#include <tuple>

namespace {

/// A fragment's extent in its file: its token range, or its lines when the
/// writer did not number its tokens.
std::pair<long, long> extent(const Fragment& fragment) {
  if (fragment.tbid < 0 || fragment.teid < 0) return {fragment.line, fragment.lastLine};
  return {fragment.tbid, fragment.teid};
}

/// Where a member lies: its file and extent.
struct Place {
  uint32_t file;
  long first, last;
  bool operator<(const Place& o) const { return std::tie(file, first, last) < std::tie(o.file, o.first, o.last); }
  bool operator==(const Place& o) const = default;
  bool within(const Place& o) const { return file == o.file && o.first <= first && last <= o.last; }
};

std::vector<Place> placesOf(const VectorSet& vectors, const CloneCluster& cluster) {
  std::vector<Place> places;
  for (const CloneMember& member : cluster.members) {
    const Fragment& fragment = vectors.fragment(member.vector);
    auto [first, last] = extent(fragment);
    places.push_back({fragment.file, first, last});
  }
  std::sort(places.begin(), places.end());
  return places;
}

// In double: the extents come from the input and may be as large as a long.
double totalSpan(const std::vector<Place>& places) {
  double span = 0;
  for (const Place& place : places) span += double(place.last) - double(place.first) + 1;
  return span;
}

/// The places of the clusters kept so far, to find one that covers a new
/// cluster: each of its members within a different member of the kept one.
class CoverageIndex {
 public:
  bool coveredByKept(const std::vector<Place>& places) const {
    const Place& probe = places.front();
    auto widest = widestInFile_.find(probe.file);
    if (widest == widestInFile_.end()) return false;
    // Kept places that hold the probe start at most the widest span before it.
    auto from = byPlace_.lower_bound({probe.file, probe.first - widest->second, LONG_MIN});
    auto to = byPlace_.upper_bound({probe.file, probe.first, LONG_MAX});
    for (auto kept = from; kept != to; ++kept)
      if (probe.within(kept->first) && covers(keptPlaces_[kept->second], places)) return true;
    return false;
  }

  void keep(std::vector<Place> places) {
    uint32_t cluster = uint32_t(keptPlaces_.size());
    for (const Place& place : places) {
      byPlace_.insert({place, cluster});
      long& widest = widestInFile_[place.file];
      widest = std::max(widest, place.last - place.first);
    }
    keptPlaces_.push_back(std::move(places));
  }

 private:
  /// Kept places are sorted and, within a file, disjoint: the only one that
  /// can hold a place is the last one starting at or before it.
  static bool covers(const std::vector<Place>& kept, const std::vector<Place>& places) {
    std::vector<size_t> holders;
    for (const Place& place : places) {
      auto after = std::upper_bound(kept.begin(), kept.end(), Place{place.file, place.first, LONG_MAX});
      if (after == kept.begin() || !place.within(*std::prev(after))) return false;
      holders.push_back(size_t(std::prev(after) - kept.begin()));
    }
    std::sort(holders.begin(), holders.end());
    return std::adjacent_find(holders.begin(), holders.end()) == holders.end();
  }

  std::multimap<Place, uint32_t> byPlace_;
  std::map<uint32_t, long> widestInFile_;
  std::vector<std::vector<Place>> keptPlaces_;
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

void removeRepeatedClusters(std::vector<CloneCluster>& clusters, const VectorSet& vectors) {
  std::vector<std::vector<Place>> places(clusters.size());
  std::vector<double> spans(clusters.size());
  for (size_t c = 0; c < clusters.size(); c++) {
    places[c] = placesOf(vectors, clusters[c]);
    spans[c] = totalSpan(places[c]);
  }
  // A cluster can only be covered by one with as many members and as much
  // code, so those come first.
  std::vector<size_t> order(clusters.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (places[a].size() != places[b].size()) return places[a].size() > places[b].size();
    if (spans[a] != spans[b]) return spans[a] > spans[b];
    if (places[a] != places[b]) return places[a] < places[b];
    return clusters[a].members[0].vector < clusters[b].members[0].vector;
  });
  CoverageIndex index;
  std::vector<CloneCluster> kept;
  for (size_t c : order) {
    if (index.coveredByKept(places[c])) continue;
    index.keep(std::move(places[c]));
    kept.push_back(std::move(clusters[c]));
  }
  clusters = std::move(kept);
}
