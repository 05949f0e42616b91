#include "scan/cloneclasses.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <numeric>
#include <queue>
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
  /// -1 when it ends before other begins, 1 when it begins after other
  /// ends, 0 when they overlap.
  int sideOf(const Span& other) const { return last < other.first ? -1 : other.last < first ? 1 : 0; }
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
/// files, touch (a copied run of methods is one region). Where the rules
/// ask runs in order, both sides must grow in step: both overlap, or both
/// lie beside on the same side. Two methods whose copies stand the other
/// way round, or a method alike to two copies of one shape side by side,
/// are then copies each, not one run. Within one file, units side by side
/// are more often copies of one another than one copied run: touching
/// there does not join.
bool joins(const RegionPair& region, const RegionPair& pair, bool inOrder) {
  if (pair.a.file == pair.b.file) return region.a.overlaps(pair.a) && region.b.overlaps(pair.b);
  return region.a.touches(pair.a) && region.b.touches(pair.b) &&
         (!inOrder || region.a.sideOf(pair.a) == region.b.sideOf(pair.b));
}

/// The region pairs still open to merging, found by their second side: a
/// copy that pairs with many others (every copy of a function pairs with
/// the first ones) keeps many region pairs open whose first sides are the
/// same, and trying each for every pair would cost their square.
class OpenRegions {
 public:
  explicit OpenRegions(std::vector<RegionPair>& merged) : merged_(merged) {}

  void clear() {
    bySecond_.clear();
    expiring_ = {};
    longestSecond_ = 0;
  }
  void add(size_t r) {
    bySecond_.emplace(merged_[r].b.first, r);
    expiring_.push({merged_[r].a.last, r});
    longestSecond_ = std::max(longestSecond_, merged_[r].b.tokens());
  }
  /// Region pair r is to become `grown`. Most pairs that join one fall
  /// inside it and change none of the places it is found by.
  void grow(size_t r, const RegionPair& grown) {
    RegionPair& region = merged_[r];
    bool moved = grown.b.first != region.b.first, longer = grown.a.last != region.a.last;
    if (moved) remove(r);
    region = grown;
    if (moved) bySecond_.emplace(region.b.first, r);
    if (longer) expiring_.push({region.a.last, r});
    longestSecond_ = std::max(longestSecond_, region.b.tokens());
  }
  void remove(size_t r) {
    auto [first, end] = bySecond_.equal_range(merged_[r].b.first);
    for (auto entry = first; entry != end; ++entry)
      if (entry->second == r) return void(bySecond_.erase(entry));
  }
  /// Closes the region pairs whose first side ends before `start`: the
  /// pairs come by the start of their first side.
  void closeBefore(uint32_t start) {
    while (!expiring_.empty() && expiring_.top().first + 1 < start) {
      auto [last, r] = expiring_.top();
      expiring_.pop();
      if (merged_[r].live && merged_[r].a.last == last) remove(r);
    }
  }
  /// The open region pairs whose second side may overlap or touch `side`,
  /// in the order they were opened.
  const std::vector<size_t>& near(const Span& side) {
    found_.clear();
    uint32_t from = side.first > longestSecond_ ? side.first - longestSecond_ : 0;
    for (auto entry = bySecond_.lower_bound(from); entry != bySecond_.end() && entry->first <= side.last + 1; ++entry)
      found_.push_back(entry->second);
    std::sort(found_.begin(), found_.end());
    return found_;
  }

 private:
  std::vector<RegionPair>& merged_;
  std::multimap<uint32_t, size_t> bySecond_;  ///< second side's first token -> region pair
  using Expiry = std::pair<uint32_t, size_t>;  ///< first side's last token, region pair
  std::priority_queue<Expiry, std::vector<Expiry>, std::greater<Expiry>> expiring_;
  uint32_t longestSecond_ = 0;
  std::vector<size_t> found_;
};

/// Pairs whose sides both overlap or touch merge, within each pair of files.
/// Sorted by the first side's start, a pair can only meet region pairs whose
/// first side reaches it.
std::vector<RegionPair> mergePairs(const std::vector<FragmentPlace>& places, const std::vector<VerifiedPair>& pairs,
                                   const FormingRulesOf& rulesOf) {
  // The pairs are sorted as fragment ids, first side first: the spans of
  // millions of pairs at once would take five times the memory.
  std::vector<VerifiedPair> oriented(pairs);
  for (VerifiedPair& pair : oriented)
    if (before(spanOf(places, pair.b), spanOf(places, pair.a))) std::swap(pair.a, pair.b);
  std::sort(oriented.begin(), oriented.end(), [&](const VerifiedPair& x, const VerifiedPair& y) {
    const FragmentPlace &xa = places[x.a], &xb = places[x.b], &ya = places[y.a], &yb = places[y.b];
    return std::tie(xa.file, xb.file, xa.firstToken, xb.firstToken, xa.lastToken, xb.lastToken) <
           std::tie(ya.file, yb.file, ya.firstToken, yb.firstToken, ya.lastToken, yb.lastToken);
  });
  std::vector<RegionPair> merged;
  OpenRegions open(merged);
  std::pair<uint32_t, uint32_t> files{UINT32_MAX, UINT32_MAX};
  bool inOrder = false;
  for (const VerifiedPair& verified : oriented) {
    const RegionPair pair{spanOf(places, verified.a), spanOf(places, verified.b), verified.similarity};
    if (files != std::pair(pair.a.file, pair.b.file)) {
      open.clear();
      files = {pair.a.file, pair.b.file};
      inOrder = rulesOf && rulesOf(pair.a.file).runsInOrder;
    }
    open.closeBefore(pair.a.first);
    // The region pairs this pair touches on both sides grow into one, as
    // long as its two sides stay apart: copies of one function side by
    // side in a file pair each with the next, and merged they would cover
    // each other.
    RegionPair grown = pair;
    size_t into = SIZE_MAX;
    for (size_t r : open.near(pair.b)) {
      RegionPair& region = merged[r];
      if (!joins(region, pair, inOrder)) continue;
      RegionPair joined = grown;
      joined.a.cover(region.a, places);
      joined.b.cover(region.b, places);
      if (joined.a.overlaps(joined.b)) continue;
      joined.similarity = std::min(joined.similarity, region.similarity);
      grown = joined;
      if (into == SIZE_MAX) {
        into = r;
      } else {
        open.remove(r);
        region.live = false;
      }
    }
    if (into == SIZE_MAX) {
      merged.push_back(pair);
      open.add(merged.size() - 1);
    } else {
      open.grow(into, grown);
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
  for (size_t next = 0; next < order.size();) {
    // Sides of one place are one region at once: a copy that pairs with
    // many others is a side of each pair, and the sweep takes it once.
    size_t i = order[next];
    for (next++; next < order.size() && !before(sides[i], sides[order[next]]); next++) classes.unite(i, order[next]);
    std::erase_if(open, [&](size_t j) { return sides[j].file != sides[i].file || sides[j].last < sides[i].first; });
    for (size_t j : open)
      if (sameRegion(sides[i], sides[j])) classes.unite(i, j);
    open.push_back(i);
  }
}

CloneRegion regionOf(const Span& span) {
  return {span.file, span.first, span.last, span.firstLine, span.lastLine, span.representative};
}

uint32_t tokensOf(const CloneRegion& region) { return region.lastToken - region.firstToken + 1; }

/// A region of a class and what it was joined from: the number of sides,
/// and the distinct sides narrower than it, most frequent first. A copy
/// that pairs with a part of a larger region is alike to that part only.
struct JoinedRegion {
  CloneRegion whole;
  size_t links = 0;
  std::vector<CloneRegion> parts;
};

/// The parts of a region kept for the regrouping: the most frequent sides.
constexpr size_t MOST_PARTS = 8;

std::vector<CloneRegion> partsOf(const Span& whole, std::vector<Span>& sides) {
  std::sort(sides.begin(), sides.end(), before);
  std::vector<std::pair<size_t, Span>> distinct;
  for (const Span& side : sides) {
    if (side.first == whole.first && side.last == whole.last) continue;
    if (!distinct.empty() && distinct.back().second.first == side.first && distinct.back().second.last == side.last)
      distinct.back().first++;
    else
      distinct.push_back({1, side});
  }
  std::stable_sort(distinct.begin(), distinct.end(), [](const auto& x, const auto& y) {
    return x.first != y.first ? x.first > y.first : x.second.tokens() > y.second.tokens();
  });
  std::vector<CloneRegion> parts;
  for (size_t i = 0; i < distinct.size() && i < MOST_PARTS; i++) parts.push_back(regionOf(distinct[i].second));
  return parts;
}

/// The regions of one class: its sides in order, those of one file that
/// overlap joined into one.
std::vector<JoinedRegion> joinedRegions(std::vector<Span>& members, const std::vector<FragmentPlace>& places) {
  std::sort(members.begin(), members.end(), before);
  std::vector<Span> joined;
  std::vector<std::vector<Span>> sides;
  for (const Span& side : members) {
    if (!joined.empty() && joined.back().overlaps(side)) {
      joined.back().cover(side, places);
    } else {
      joined.push_back(side);
      sides.emplace_back();
    }
    sides.back().push_back(side);
  }
  std::vector<JoinedRegion> regions;
  for (size_t r = 0; r < joined.size(); r++)
    regions.push_back({regionOf(joined[r]), sides[r].size(), partsOf(joined[r], sides[r])});
  return regions;
}

/// A group of regions alike to its centre, the centre first.
struct Group {
  std::vector<size_t> members;  ///< indices into the class's regions
  std::vector<CloneRegion> regions;
  float lowest = 1;
  uint64_t tokens = 0;

  void take(size_t member, const CloneRegion& region, double alike) {
    members.push_back(member);
    regions.push_back(region);
    lowest = std::min(lowest, float(alike));
    tokens += tokensOf(region);
  }
  bool beats(const Group& other) const {
    return regions.size() != other.regions.size() ? regions.size() > other.regions.size() : tokens > other.tokens;
  }
};

/// The whole regions of `members` alike enough to the centre's, the centre first.
Group aroundCentre(const std::vector<JoinedRegion>& regions, const std::vector<size_t>& members, size_t centre,
                   const RegionSimilarity& similarity, double threshold) {
  Group group;
  group.take(centre, regions[centre].whole, 1);
  for (size_t r : members) {
    if (r == centre) continue;
    double alike = similarity(regions[centre].whole, regions[r].whole);
    if (alike >= threshold) group.take(r, regions[r].whole, alike);
  }
  return group;
}

/// Splits a class into groups alike to a centre each. The centre is the
/// region most pairs link to or the largest region, whichever gathers more
/// (then more code): a short snippet that pairs with a part of each copy
/// links as often as the copies do, and would scatter them. What a group
/// leaves is grouped again, so a class of two kinds of copies gives two.
/// Returns the groups; `left` keeps the regions none took.
std::vector<Group> splitAroundCentres(const std::vector<JoinedRegion>& regions, const RegionSimilarity& similarity,
                                      double threshold, const FormingRules& limits, std::vector<size_t>& left) {
  left.resize(regions.size());
  std::iota(left.begin(), left.end(), 0);
  std::vector<Group> groups;
  std::vector<size_t> single;
  size_t budget = limits.comparisonsPerRegion == SIZE_MAX || limits.comparisonsPerRegion > SIZE_MAX / regions.size()
                      ? SIZE_MAX
                      : limits.comparisonsPerRegion * regions.size();
  size_t compared = 0;
  for (int round = 0; round < limits.rounds && left.size() >= 2 && compared <= budget; round++) {
    compared += 2 * left.size();
    auto byLinks = [&](size_t x, size_t y) {
      return regions[x].links != regions[y].links ? regions[x].links < regions[y].links
                                                  : tokensOf(regions[x].whole) < tokensOf(regions[y].whole);
    };
    auto bySize = [&](size_t x, size_t y) { return tokensOf(regions[x].whole) < tokensOf(regions[y].whole); };
    Group best;
    for (size_t centre : {*std::max_element(left.begin(), left.end(), byLinks),
                          *std::max_element(left.begin(), left.end(), bySize)}) {
      Group group = aroundCentre(regions, left, centre, similarity, threshold);
      if (best.members.empty() || group.beats(best)) best = std::move(group);
    }
    std::vector<bool> taken(regions.size(), false);
    for (size_t r : best.members) taken[r] = true;
    if (best.members.size() >= 2) groups.push_back(std::move(best));
    else single.push_back(best.members[0]);
    std::erase_if(left, [&](size_t r) { return taken[r]; });
  }
  left.insert(left.end(), single.begin(), single.end());
  return groups;
}

/// Takes into the group, when one is alike to the copy, the region's whole
/// (when it may) or else its part most alike to the copy.
bool takeAlike(Group& group, const CloneRegion& copy, const JoinedRegion& region, size_t index, bool whole,
               const RegionSimilarity& similarity, double threshold) {
  if (whole) {
    double alike = similarity(copy, region.whole);
    if (alike >= threshold) return group.take(index, region.whole, alike), true;
  }
  double bestAlike = 0;
  const CloneRegion* best = nullptr;
  for (const CloneRegion& part : region.parts) {
    double alike = similarity(copy, part);
    if (alike >= threshold && alike > bestAlike) bestAlike = alike, best = &part;
  }
  if (best != nullptr) group.take(index, *best, bestAlike);
  return best != nullptr;
}

/// A region no group took may be a copy of what a group's regions have in
/// common: two short host methods that hold copies of one block pair as
/// wholes and make a group, while a third copy of the block, bare, is
/// alike only to the part of each host that it pairs with. Such a region
/// (the most linked first, at most MOST_REGROUPED of them) makes a group of
/// its own with the part of each region of a group most alike to it, when
/// every region of that group has one, and with the other regions no group
/// took that are alike to it (their whole or a part). The group's wholes
/// stay in their group.
std::vector<Group> regroupAroundParts(const std::vector<JoinedRegion>& regions, std::vector<size_t> left,
                                      const std::vector<Group>& groups, const RegionSimilarity& similarity,
                                      double threshold) {
  constexpr size_t MOST_REGROUPED = 16;
  std::stable_sort(left.begin(), left.end(), [&](size_t x, size_t y) { return regions[x].links > regions[y].links; });
  if (left.size() > MOST_REGROUPED) left.resize(MOST_REGROUPED);
  std::vector<bool> regrouped(regions.size(), false);
  std::vector<Group> found;
  for (size_t centre : left) {
    if (regrouped[centre]) continue;
    const CloneRegion& copy = regions[centre].whole;
    for (const Group& core : groups) {
      Group group;
      group.take(centre, copy, 1);
      bool everyRegion = std::all_of(core.members.begin(), core.members.end(), [&](size_t r) {
        return takeAlike(group, copy, regions[r], r, false, similarity, threshold);
      });
      if (!everyRegion) continue;
      for (size_t r : left)
        if (r != centre && !regrouped[r]) takeAlike(group, copy, regions[r], r, true, similarity, threshold);
      for (size_t r : left)
        if (std::find(group.members.begin(), group.members.end(), r) != group.members.end()) regrouped[r] = true;
      found.push_back(std::move(group));
      break;
    }
  }
  return found;
}

/// The class's regions in groups alike to a centre each.
std::vector<CloneClass> splitClass(std::vector<Span>& members, float similarity,
                                   const std::vector<FragmentPlace>& places, const RegionSimilarity& alike,
                                   double threshold, const FormingRulesOf& rulesOf) {
  std::vector<JoinedRegion> regions = joinedRegions(members, places);
  std::vector<CloneClass> classes;
  if (regions.size() <= 2) {
    CloneClass whole{{}, similarity};
    for (const JoinedRegion& region : regions) whole.regions.push_back(region.whole);
    classes.push_back(std::move(whole));
    return classes;
  }
  std::vector<size_t> left;
  FormingRules rules = rulesOf ? rulesOf(regions.front().whole.file) : FormingRules{};
  std::vector<Group> groups = splitAroundCentres(regions, alike, threshold, rules, left);
  std::vector<Group> regrouped = regroupAroundParts(regions, left, groups, alike, threshold);
  groups.insert(groups.end(), std::make_move_iterator(regrouped.begin()), std::make_move_iterator(regrouped.end()));
  for (Group& group : groups) {
    CloneClass formed{std::move(group.regions), std::min(similarity, group.lowest)};
    std::sort(formed.regions.begin(), formed.regions.end(), [](const CloneRegion& x, const CloneRegion& y) {
      return std::tie(x.file, x.firstToken) < std::tie(y.file, y.firstToken);
    });
    classes.push_back(std::move(formed));
  }
  return classes;
}

/// The regions of one file kept so far, as far as containment goes: only
/// those no other holds, which sorted by start also end in order, so the
/// one that starts last by a token reaches furthest of all that start by it.
class KeptRegions {
 public:
  bool holds(const CloneRegion& region) const {
    auto after = outermost_.upper_bound(region.firstToken);
    return after != outermost_.begin() && std::prev(after)->second >= region.lastToken;
  }
  void add(const CloneRegion& region) {
    if (holds(region)) return;
    auto held = outermost_.lower_bound(region.firstToken);
    while (held != outermost_.end() && held->second <= region.lastToken) held = outermost_.erase(held);
    outermost_.emplace(region.firstToken, region.lastToken);
  }

 private:
  std::map<uint32_t, uint32_t> outermost_;  ///< first token -> last token
};

/// Every region of one file kept so far, by first token, to find those a
/// region would cross. Kept regions never cross each other.
class KeptSpans {
 public:
  /// Whether region overlaps a kept region and neither holds the other.
  bool crosses(const CloneRegion& region) const {
    for (auto kept = spans_.begin(); kept != spans_.end() && kept->first <= region.lastToken; ++kept) {
      uint32_t first = kept->first, last = kept->second;
      bool overlaps = last >= region.firstToken;
      bool nested = (first <= region.firstToken && region.lastToken <= last) ||
                    (region.firstToken <= first && last <= region.lastToken);
      if (overlaps && !nested) return true;
    }
    return false;
  }
  void add(const CloneRegion& region) { spans_.emplace(region.firstToken, region.lastToken); }

 private:
  std::multimap<uint32_t, uint32_t> spans_;  ///< first token -> last token
};

/// Drops every class whose regions all lie inside regions of a class kept
/// before it (the classes come largest first). A class's copy that crosses
/// a kept class's copy (they overlap, neither holds the other) is left out
/// of it, and a class left with fewer than two copies is dropped: a
/// duplicated stretch of code is then in one class, or inside another's
/// copy, never half in two.
void dropContained(std::vector<CloneClass>& classes, size_t fileCount) {
  std::vector<KeptRegions> keptByFile(fileCount);
  std::vector<KeptSpans> spansByFile(fileCount);
  std::vector<CloneClass> kept;
  for (CloneClass& candidate : classes) {
    std::erase_if(candidate.regions,
                  [&](const CloneRegion& region) { return spansByFile[region.file].crosses(region); });
    if (candidate.regions.size() < 2) continue;
    bool contained = std::all_of(candidate.regions.begin(), candidate.regions.end(),
                                 [&](const CloneRegion& region) { return keptByFile[region.file].holds(region); });
    if (contained) continue;
    for (const CloneRegion& region : candidate.regions) {
      keptByFile[region.file].add(region);
      spansByFile[region.file].add(region);
    }
    kept.push_back(std::move(candidate));
  }
  classes = std::move(kept);
}

}  // namespace

std::vector<CloneClass> formCloneClasses(const std::vector<FragmentPlace>& places,
                                         const std::vector<VerifiedPair>& pairs, const RegionSimilarity& similarity,
                                         double threshold, const FormingRulesOf& rulesOf) {
  std::vector<RegionPair> regionPairs = mergePairs(places, pairs, rulesOf);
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
  for (size_t c = 0; c < members.size(); c++)
    for (CloneClass& group : splitClass(members[c], lowest[c], places, similarity, threshold, rulesOf))
      if (group.regions.size() >= 2) classes.push_back(std::move(group));
  std::sort(classes.begin(), classes.end(), [](const CloneClass& x, const CloneClass& y) {
    uint64_t xLines = x.lines(), yLines = y.lines();
    if (xLines != yLines) return xLines > yLines;
    const CloneRegion &p = x.regions[0], &q = y.regions[0];
    return std::tie(p.file, p.firstToken) < std::tie(q.file, q.firstToken);
  });
  dropContained(classes, fileCount);
  return classes;
}
