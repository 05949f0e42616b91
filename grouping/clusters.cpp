#include "grouping/clusters.h"

#include <algorithm>
#include <bit>
#include <climits>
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

/// The places of every cluster, to find for a cluster one earlier in the
/// order that covers it: each of its members within a different member of
/// the earlier one. Covering is transitive, so a cluster that an earlier one
/// covers is also covered by an earlier one that no other covers: every
/// cluster can be checked on its own, side by side with the others.
class CoverageIndex {
 public:
  CoverageIndex(const std::vector<std::vector<Place>>& places, const std::vector<size_t>& order)
      : places_(places), order_(order) {
    for (uint32_t rank = 0; rank < order.size(); rank++)
      for (const Place& place : places[order[rank]]) {
        size_t c = widthClass(place.last - place.first);
        if (byWidthClass_.size() <= c) byWidthClass_.resize(c + 1);
        byWidthClass_[c].push_back({place, rank});
      }
    for (auto& entries : byWidthClass_) std::sort(entries.begin(), entries.end());
  }

  /// Whether a cluster before the one at rank in the order covers it.
  bool coveredByEarlier(uint32_t rank) const {
    const std::vector<Place>& places = places_[order_[rank]];
    const Place& probe = places.front();
    for (size_t c = widthClass(probe.last - probe.first); c < byWidthClass_.size(); c++) {
      // The places that hold the probe start at most their class's widest width before it.
      long widest = long((1ULL << c) - 1);
      long from = probe.first >= LONG_MIN + widest ? probe.first - widest : LONG_MIN;
      const std::vector<Entry>& entries = byWidthClass_[c];
      auto entry = std::lower_bound(entries.begin(), entries.end(), Entry{{probe.file, from, LONG_MIN}, 0});
      for (; entry != entries.end() && entry->place.file == probe.file && entry->place.first <= probe.first; ++entry)
        if (entry->rank < rank && probe.within(entry->place) && covers(places_[order_[entry->rank]], places))
          return true;
    }
    return false;
  }

 private:
  struct Entry {
    Place place;
    uint32_t rank;
    bool operator<(const Entry& o) const { return place < o.place || (place == o.place && rank < o.rank); }
  };

  /// Places are filed by the bit length of their width, so that the search
  /// for the places that hold a probe looks back only a class's widest width.
  static size_t widthClass(long width) { return size_t(std::bit_width(uint64_t(width))); }

  /// A cluster's places are sorted and, within a file, disjoint: the only one
  /// that can hold a place is the last one starting at or before it.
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

  const std::vector<std::vector<Place>>& places_;
  const std::vector<size_t>& order_;
  std::vector<std::vector<Entry>> byWidthClass_;  // each sorted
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

void removeRepeatedClusters(std::vector<CloneCluster>& clusters, const VectorSet& vectors, WorkPool* pool) {
  constexpr size_t CLUSTERS_PER_RUN = 256;
  std::vector<std::vector<Place>> places(clusters.size());
  std::vector<double> spans(clusters.size());
  forEachRun(pool, clusters.size(), CLUSTERS_PER_RUN, [&](size_t first, size_t last) {
    for (size_t c = first; c < last; c++) {
      places[c] = placesOf(vectors, clusters[c]);
      spans[c] = totalSpan(places[c]);
    }
  });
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
  CoverageIndex index(places, order);
  std::vector<char> covered(order.size());
  forEachRun(pool, order.size(), CLUSTERS_PER_RUN, [&](size_t first, size_t last) {
    for (size_t rank = first; rank < last; rank++) covered[rank] = index.coveredByEarlier(uint32_t(rank));
  });
  std::vector<CloneCluster> kept;
  for (size_t rank = 0; rank < order.size(); rank++)
    if (!covered[rank]) kept.push_back(std::move(clusters[order[rank]]));
  clusters = std::move(kept);
}
