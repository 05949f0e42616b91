#include "scan/cloneclasses.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "scan/unionfind.h"

uint64_t CloneClass::lines() const {
  uint64_t total = 0;
  for (const CloneRegion& region : regions) total += region.lineCount();
  return total;
}

namespace {

/// A stretch of tokens of one file with its lines and the fragment that
/// stands for it.
struct Span {
  uint32_t file, first, last;
  uint32_t firstLine, lastLine;
  uint32_t representative;
  bool windows;  ///< made of windows of statements only

  uint32_t tokens() const { return last - first + 1; }
  bool overlaps(const Span& other) const {
    return file == other.file && first <= other.last && other.first <= last;
  }
  bool touches(const Span& other) const {
    return file == other.file && first <= other.last + 1 && other.first <= last + 1;
  }
  /// Grows to cover other; keeps the larger representative.
  void cover(const Span& other, const std::vector<FragmentPlace>& places) {
    first = std::min(first, other.first);
    last = std::max(last, other.last);
    firstLine = std::min(firstLine, other.firstLine);
    lastLine = std::max(lastLine, other.lastLine);
    windows = windows && other.windows;
    if (tokensOf(places[other.representative]) > tokensOf(places[representative])) representative = other.representative;
  }
  static uint32_t tokensOf(const FragmentPlace& place) { return place.lastToken - place.firstToken + 1; }
};

Span spanOf(const std::vector<FragmentPlace>& places, uint32_t id) {
  const FragmentPlace& p = places[id];
  return {p.file, p.firstToken, p.lastToken, p.firstLine, p.lastLine, id, p.window};
}

bool before(const Span& x, const Span& y) { return std::tie(x.file, x.first, x.last) < std::tie(y.file, y.first, y.last); }

/// Two places found to be copies of each other, grown as pairs merge into it.
struct RegionPair {
  Span a, b;  ///< a before b
  float similarity;
  bool live = true;
};

/// Whether a pair grows a region pair: both sides overlap, or, between two
/// files, touch (a copied run of methods is one region). Within one file,
/// units side by side are more often copies of one another than one copied
/// run: touching there does not join.
bool joins(const RegionPair& region, const RegionPair& pair) {
  if (pair.a.file == pair.b.file) return region.a.overlaps(pair.a) && region.b.overlaps(pair.b);
  return region.a.touches(pair.a) && region.b.touches(pair.b);
}

/// Pairs whose sides both overlap or touch merge, within each pair of files.
/// Sorted by the first side's start, a pair can only meet region pairs whose
/// first side reaches it, so the open ones are few.
std::vector<RegionPair> mergePairs(const std::vector<FragmentPlace>& places, const std::vector<VerifiedPair>& pairs) {
  std::vector<RegionPair> oriented;
  oriented.reserve(pairs.size());
  for (const VerifiedPair& pair : pairs) {
    Span a = spanOf(places, pair.a), b = spanOf(places, pair.b);
    if (before(b, a)) std::swap(a, b);
    oriented.push_back({a, b, pair.similarity});
  }
  std::sort(oriented.begin(), oriented.end(), [](const RegionPair& x, const RegionPair& y) {
    return std::tie(x.a.file, x.b.file, x.a.first, x.b.first, x.a.last, x.b.last) <
           std::tie(y.a.file, y.b.file, y.a.first, y.b.first, y.a.last, y.b.last);
  });
  std::vector<RegionPair> merged;
  std::vector<size_t> open;
  std::pair<uint32_t, uint32_t> files{UINT32_MAX, UINT32_MAX};
  for (const RegionPair& pair : oriented) {
    if (files != std::pair(pair.a.file, pair.b.file)) open.clear(), files = {pair.a.file, pair.b.file};
    std::erase_if(open, [&](size_t r) { return merged[r].a.last + 1 < pair.a.first; });
    // The region pairs this pair touches on both sides grow into one, as
    // long as its two sides stay apart: copies of one function side by
    // side in a file pair each with the next, and merged they would cover
    // each other.
    RegionPair grown = pair;
    size_t into = SIZE_MAX;
    for (size_t r : open) {
      RegionPair& region = merged[r];
      if (!joins(region, pair)) continue;
      RegionPair joined = grown;
      joined.a.cover(region.a, places);
      joined.b.cover(region.b, places);
      if (joined.a.overlaps(joined.b)) continue;
      joined.similarity = std::min(joined.similarity, region.similarity);
      grown = joined;
      if (into == SIZE_MAX) into = r;
      else region.live = false;
    }
    std::erase_if(open, [&](size_t r) { return !merged[r].live; });
    if (into == SIZE_MAX) {
      merged.push_back(pair);
      open.push_back(merged.size() - 1);
    } else {
      merged[into] = grown;
    }
  }
  // Merging never lets the sides of a pair overlap, and a verified pair's
  // fragments never do. Windows side by side are a run of like statements
  // repeating itself; whole units side by side (functions, cases) are copies.
  std::erase_if(merged, [](const RegionPair& pair) {
    return !pair.live || (pair.a.touches(pair.b) && pair.a.windows && pair.b.windows);
  });
  return merged;
}

/// Whether two places are the same region: they share at least half of
/// what they cover together.
bool sameRegion(const Span& x, const Span& y) {
  if (!x.overlaps(y)) return false;
  uint64_t shared = std::min(x.last, y.last) - std::max(x.first, y.first) + 1;
  uint64_t joint = std::max(x.last, y.last) - std::min(x.first, y.first) + 1;
  return 2 * shared >= joint;
}

/// Links the sides of every region pair, and the sides that are the same region.
void linkRegions(const std::vector<Span>& sides, UnionFind& classes) {
  for (size_t i = 0; i + 1 < sides.size(); i += 2) classes.unite(i, i + 1);
  std::vector<size_t> order(sides.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return before(sides[x], sides[y]); });
  std::vector<size_t> open;
  for (size_t i : order) {
    std::erase_if(open, [&](size_t j) { return sides[j].file != sides[i].file || sides[j].last < sides[i].first; });
    for (size_t j : open)
      if (sameRegion(sides[i], sides[j])) classes.unite(i, j);
    open.push_back(i);
  }
}

/// The regions of one class: its sides in order, those of one file that
/// overlap joined into one, each with the number of sides it took.
CloneClass classOf(std::vector<Span>& members, float similarity, const std::vector<FragmentPlace>& places,
                   std::vector<size_t>& links) {
  std::sort(members.begin(), members.end(), before);
  CloneClass result{{}, similarity};
  std::vector<Span> joined;
  links.clear();
  for (const Span& side : members) {
    if (!joined.empty() && joined.back().overlaps(side)) {
      joined.back().cover(side, places);
      links.back()++;
    } else {
      joined.push_back(side);
      links.push_back(1);
    }
  }
  for (const Span& span : joined)
    result.regions.push_back({span.file, span.first, span.last, span.firstLine, span.lastLine, span.representative});
  return result;
}

/// The regions of `members` (indices into the class) alike enough to the
/// centre, the centre first.
std::vector<size_t> aroundCentre(const CloneClass& cloneClass, const std::vector<size_t>& members, size_t centre,
                                 const RegionSimilarity& similarity, double threshold, float& lowest) {
  std::vector<size_t> kept{centre};
  lowest = 1;
  for (size_t r : members) {
    if (r == centre) continue;
    double alike = similarity(cloneClass.regions[centre], cloneClass.regions[r]);
    if (alike < threshold) continue;
    kept.push_back(r);
    lowest = std::min(lowest, float(alike));
  }
  return kept;
}

uint32_t tokensOf(const CloneRegion& region) { return region.lastToken - region.firstToken + 1; }

/// Splits a class into groups alike to a centre each. The centre is the
/// region most pairs link to or the largest region, whichever gathers more
/// (then more code): a short snippet that pairs with a part of each copy
/// links as often as the copies do, and would scatter them. What a group
/// leaves is grouped again, so a class of two kinds of copies gives two.
std::vector<CloneClass> splitAroundCentres(const CloneClass& cloneClass, const std::vector<size_t>& links,
                                           const RegionSimilarity& similarity, double threshold) {
  if (cloneClass.regions.size() <= 2) return {cloneClass};
  constexpr int MOST_GROUPS = 16;
  std::vector<size_t> left(cloneClass.regions.size());
  std::iota(left.begin(), left.end(), 0);
  std::vector<CloneClass> groups;
  for (int round = 0; round < MOST_GROUPS && left.size() >= 2; round++) {
    auto byLinks = [&](size_t x, size_t y) {
      return links[x] != links[y] ? links[x] < links[y] : tokensOf(cloneClass.regions[x]) < tokensOf(cloneClass.regions[y]);
    };
    auto bySize = [&](size_t x, size_t y) { return tokensOf(cloneClass.regions[x]) < tokensOf(cloneClass.regions[y]); };
    std::vector<size_t> best;
    float bestLowest = 1;
    uint64_t bestTokens = 0;
    for (size_t centre : {*std::max_element(left.begin(), left.end(), byLinks),
                          *std::max_element(left.begin(), left.end(), bySize)}) {
      float lowest;
      std::vector<size_t> group = aroundCentre(cloneClass, left, centre, similarity, threshold, lowest);
      uint64_t tokens = 0;
      for (size_t r : group) tokens += tokensOf(cloneClass.regions[r]);
      if (group.size() > best.size() || (group.size() == best.size() && tokens > bestTokens))
        best = group, bestLowest = lowest, bestTokens = tokens;
    }
    std::vector<size_t> taken = best.size() >= 2 ? best : std::vector<size_t>{best[0]};
    if (best.size() >= 2) {
      std::sort(best.begin(), best.end());
      CloneClass group{{}, std::min(cloneClass.similarity, bestLowest)};
      for (size_t r : best) group.regions.push_back(cloneClass.regions[r]);
      groups.push_back(std::move(group));
    }
    std::erase_if(left, [&](size_t r) { return std::find(taken.begin(), taken.end(), r) != taken.end(); });
  }
  return groups;
}

bool inside(const CloneRegion& inner, const CloneRegion& outer) {
  return inner.file == outer.file && outer.firstToken <= inner.firstToken && inner.lastToken <= outer.lastToken;
}

/// Drops every class whose regions all lie inside regions of a class kept
/// before it (the classes come largest first).
void dropContained(std::vector<CloneClass>& classes, size_t fileCount) {
  std::vector<std::vector<CloneRegion>> keptByFile(fileCount);
  std::vector<CloneClass> kept;
  for (CloneClass& candidate : classes) {
    bool contained = std::all_of(candidate.regions.begin(), candidate.regions.end(), [&](const CloneRegion& region) {
      const std::vector<CloneRegion>& sameFile = keptByFile[region.file];
      return std::any_of(sameFile.begin(), sameFile.end(), [&](const CloneRegion& k) { return inside(region, k); });
    });
    if (contained) continue;
    for (const CloneRegion& region : candidate.regions) keptByFile[region.file].push_back(region);
    kept.push_back(std::move(candidate));
  }
  classes = std::move(kept);
}

}  // namespace

std::vector<CloneClass> formCloneClasses(const std::vector<FragmentPlace>& places,
                                         const std::vector<VerifiedPair>& pairs, const RegionSimilarity& similarity,
                                         double threshold) {
  std::vector<RegionPair> regionPairs = mergePairs(places, pairs);
  std::vector<Span> sides;
  sides.reserve(2 * regionPairs.size());
  for (const RegionPair& pair : regionPairs) sides.push_back(pair.a), sides.push_back(pair.b);
  UnionFind linked(sides.size());
  linkRegions(sides, linked);
  std::vector<size_t> classOfRoot(sides.size(), SIZE_MAX);
  std::vector<std::vector<Span>> members;
  std::vector<float> lowest;
  for (size_t i = 0; i < sides.size(); i++) {
    size_t root = linked.find(i);
    if (classOfRoot[root] == SIZE_MAX) {
      classOfRoot[root] = members.size();
      members.emplace_back();
      lowest.push_back(1.0f);
    }
    members[classOfRoot[root]].push_back(sides[i]);
    lowest[classOfRoot[root]] = std::min(lowest[classOfRoot[root]], regionPairs[i / 2].similarity);
  }
  std::vector<CloneClass> classes;
  uint32_t fileCount = 0;
  for (const FragmentPlace& place : places) fileCount = std::max(fileCount, place.file + 1);
  std::vector<size_t> links;
  for (size_t c = 0; c < members.size(); c++) {
    CloneClass formed = classOf(members[c], lowest[c], places, links);
    for (CloneClass& group : splitAroundCentres(formed, links, similarity, threshold))
      if (group.regions.size() >= 2) classes.push_back(std::move(group));
  }
  std::sort(classes.begin(), classes.end(), [](const CloneClass& x, const CloneClass& y) {
    uint64_t xLines = x.lines(), yLines = y.lines();
    if (xLines != yLines) return xLines > yLines;
    const CloneRegion &p = x.regions[0], &q = y.regions[0];
    return std::tie(p.file, p.firstToken) < std::tie(q.file, q.firstToken);
  });
  dropContained(classes, fileCount);
  return classes;
}
