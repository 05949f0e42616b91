#include "scan/pipeline.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>

#include "languages/languages.h"
#include "scan/unionfind.h"


VectorSet vectorsOfUnits(const std::vector<SourceUnits>& units, std::vector<FragmentRef>& refs, int dimension) {
  VectorSet vectors;
  size_t fragments = 0, counts = 0;
  for (const SourceUnits& file : units) fragments += file.fragments.size(), counts += file.counts.size();
  vectors.reserve(fragments, counts);
  vectors.setDimension(units.empty() ? 0 : dimension);
  refs.clear();
  refs.reserve(fragments);
  for (uint32_t f = 0; f < units.size(); f++) {
    // File names are not needed by the search; the index stands for them.
    uint32_t file = vectors.internFile(std::to_string(f));
    for (uint32_t i = 0; i < units[f].fragments.size(); i++) {
      const UnitFragment& unit = units[f].fragments[i];
      Fragment fragment;
      fragment.file = file;
      fragment.line = int(unit.firstLine);
      fragment.lastLine = int(unit.lastLine);
      fragment.nodeKind = unit.nodeKind;
      fragment.nodeCount = unit.nodeCount;
      fragment.tbid = unit.firstToken;
      fragment.teid = unit.lastToken;
      fragment.nVars = int(unit.variables);
      vectors.add(fragment, units[f].countsOf(unit));
      refs.push_back({f, i});
    }
  }
  return vectors;
}

std::vector<FragmentPlace> placesOfFragments(const std::vector<SourceUnits>& units,
                                             const std::vector<FragmentRef>& refs) {
  std::vector<FragmentPlace> places;
  places.reserve(refs.size());
  for (const FragmentRef& ref : refs) {
    const UnitFragment& unit = units[ref.file].fragments[ref.fragment];
    bool window = unit.unit == UnitKind::STATEMENTS || unit.unit == UnitKind::MEMBERS;
    places.push_back({ref.file, unit.firstToken, unit.lastToken, unit.firstLine, unit.lastLine, window});
  }
  return places;
}

namespace {

// Folded tokens make code of one shape look alike: an if and an array
// literal of keys, whatever they test and hold. Copies, even renamed ones,
// keep most of their names and literals; such look-alikes share few.
constexpr size_t FEWEST_SPELLINGS = 4;
constexpr double LEAST_SHARED_SPELLINGS = 0.3;

// Token positions count from 1 and the last one is included: a span from 3 to 5 starts at offset 2
// and has length 3.
std::span<const uint16_t> stretch(const std::vector<uint16_t>& tokens, const TokenSpan& span) {
  return std::span<const uint16_t>(tokens.data() + span.first - 1, span.last - span.first + 1);
}

TokenSpan spanOf(const std::vector<SourceUnits>& units, const FragmentRef& ref) {
  const UnitFragment& unit = units[ref.file].fragments[ref.fragment];
  return {ref.file, unit.firstToken, unit.lastToken};
}

}  // namespace

// Tests run from cheap to costly: lengths, then tokens, then spellings. A result below the
// threshold means no copy, and it may be either the measured similarity or 0, so callers must
// compare it with the threshold.
double copySimilarity(TokenMatcher& matcher, const std::vector<SourceUnits>& units, const TokenSpan& a,
                      const TokenSpan& b, double threshold) {
  std::span<const uint16_t> x = stretch(units[a.file].tokens, a), y = stretch(units[b.file].tokens, b);
  size_t shorter = std::min(x.size(), y.size()), longer = std::max(x.size(), y.size());
  // With a threshold of 0.8, stretches of 70 and 100 tokens end here, as 70 is less than 80, and
  // the matcher never runs.
  if (double(shorter) < threshold * double(longer)) return 0;
  double similarity = matcher.similarity(x, y);
  if (similarity < threshold) return similarity;
  // The same spans cut both lists, so spellings must hold one entry for each token, in the same
  // order.
  if (sharedSpellings(stretch(units[a.file].spellings, a), stretch(units[b.file].spellings, b), FEWEST_SPELLINGS) <
      LEAST_SHARED_SPELLINGS)
    return 0;
  return similarity;
}

namespace {

/// Whether two runs of members lie in one file: there they are a family of
/// like accessors or registrations, the file's own pattern, where a run
/// copied from another class is a copy.
bool runsOfOneFamily(const std::vector<SourceUnits>& units, const FragmentRef& a, const FragmentRef& b) {
  return a.file == b.file && units[a.file].fragments[a.fragment].unit == UnitKind::MEMBERS &&
         units[b.file].fragments[b.fragment].unit == UnitKind::MEMBERS;
}

// Copies keep the names of what they declare and assign: a run of members
// copied from another class keeps its members' names, and a constructor
// copied its fields'. Sides that share their shape but fewer than half of
// these names are a family of accessors or constructors of other fields
// (the getters of Composer's Package and of its CompletePackage), however
// alike their tokens.
constexpr double LEAST_SHARED_NAMES = 0.5;
// Fewer names than these say too little to tell a family from a copy.
constexpr size_t FEWEST_MEMBER_NAMES = 2, FEWEST_ASSIGNED_NAMES = 3;

// The spellings, distinct and ascending, of the names beside each token of
// the language's kind in the stretch: the first within two tokens after it
// (a function's name, past a by-reference `&`) or the one just before it
// (what `=` assigns to); none when the language names no such kind.
std::vector<uint16_t> namesBeside(const SourceUnits& file, const TokenSpan& span, const char* kindName, bool after) {
  const Language& language = languageFor(file.file);
  int kind = kindName != nullptr ? language.kinds().id(kindName) : -1;
  std::vector<uint16_t> names;
  if (kind < 0) return names;
  for (uint32_t token = span.first; token <= span.last; token++) {
    if (file.tokens[token - 1] != kind) continue;
    if (!after && token > span.first && file.spellings[token - 2] != 0) names.push_back(file.spellings[token - 2]);
    for (uint32_t next = token + 1; after && next <= std::min(span.last, token + 2); next++)
      if (uint16_t spelling = file.spellings[next - 1]; spelling != 0) {
        names.push_back(spelling);
        break;
      }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Whether both sides hold at least `fewest` names and the other shares fewer
// than LEAST_SHARED_NAMES of the larger side's.
bool shareTooFewNames(const std::vector<uint16_t>& x, const std::vector<uint16_t>& y, size_t fewest) {
  if (x.size() < fewest || y.size() < fewest) return false;
  std::vector<uint16_t> shared;
  std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(shared));
  return double(shared.size()) < LEAST_SHARED_NAMES * double(std::max(x.size(), y.size()));
}

// Whether a verified pair is alike in shape only: a run of members (or a
// run and a class) declaring other members, or code assigning other names.
bool namesOtherThings(const std::vector<SourceUnits>& units, const FragmentRef& a, const FragmentRef& b) {
  const SourceUnits &x = units[a.file], &y = units[b.file];
  TokenSpan xSpan = spanOf(units, a), ySpan = spanOf(units, b);
  const Language& language = languageFor(x.file);
  bool run = x.fragments[a.fragment].unit == UnitKind::MEMBERS || y.fragments[b.fragment].unit == UnitKind::MEMBERS;
  const char* function = language.units.tFunction;
  if (run && shareTooFewNames(namesBeside(x, xSpan, function, true), namesBeside(y, ySpan, function, true),
                              FEWEST_MEMBER_NAMES))
    return true;
  const char* assign = language.codeKinds.assign;
  return shareTooFewNames(namesBeside(x, xSpan, assign, false), namesBeside(y, ySpan, assign, false),
                          FEWEST_ASSIGNED_NAMES);
}

}  // namespace

std::vector<VerifiedPair> verifyCandidates(const std::vector<SourceUnits>& units, const std::vector<FragmentRef>& refs,
                                           const std::vector<CandidatePair>& candidates, double threshold,
                                           WorkPool& pool, const std::function<void(size_t pairs)>& compared) {
  constexpr size_t PAIRS_PER_RUN = 1024;
  std::vector<std::vector<VerifiedPair>> runs((candidates.size() + PAIRS_PER_RUN - 1) / PAIRS_PER_RUN);
  forEachRun(&pool, candidates.size(), PAIRS_PER_RUN, [&](size_t first, size_t last) {
    thread_local TokenMatcher matcher;
    std::vector<VerifiedPair>& verified = runs[first / PAIRS_PER_RUN];
    for (size_t i = first; i < last; i++) {
      const CandidatePair& pair = candidates[i];
      if (runsOfOneFamily(units, refs[pair.a], refs[pair.b])) continue;
      double similarity = copySimilarity(matcher, units, spanOf(units, refs[pair.a]), spanOf(units, refs[pair.b]),
                                         threshold);
      if (similarity >= threshold && !namesOtherThings(units, refs[pair.a], refs[pair.b]))
        verified.push_back({pair.a, pair.b, float(similarity)});
    }
    if (compared) compared(last - first);
  });
  std::vector<VerifiedPair> all;
  for (std::vector<VerifiedPair>& run : runs) all.insert(all.end(), run.begin(), run.end());
  return all;
}

bool findCandidates(const VectorSet& vectors, const CandidateOptions& options, std::vector<CandidatePair>& pairs,
                    std::string& error) {
  GroupingStats stats;
  return findNeighbourPairs(vectors, options.grouping, options.maxNeighbours, pairs, stats, error);
}

namespace {

bool isInnerUnit(UnitKind kind) {
  return kind == UnitKind::BRANCH || kind == UnitKind::LOOP_BODY || kind == UnitKind::CASE || kind == UnitKind::CATCH;
}

/// Finds the class region a fragment lies in: of those that hold it, the
/// first by class and region. A file's regions are sorted by their start
/// under a tree of the furthest end in each stretch, so a search visits
/// only the regions that hold the fragment, not every region of the file.
class RegionIndex {
 public:
  RegionIndex(const std::vector<CloneClass>& classes, size_t fileCount) : byFile_(fileCount) {
    for (size_t c = 0; c < classes.size(); c++)
      for (size_t r = 0; r < classes[c].regions.size(); r++)
        byFile_[classes[c].regions[r].file].entries.push_back({c, r, &classes[c].regions[r]});
    for (FileRegions& file : byFile_) file.index();
  }
  /// The (class, region) holding the tokens, or false.
  bool find(uint32_t file, uint32_t firstToken, uint32_t lastToken, size_t& cloneClass, size_t& region) const {
    const FileRegions& regions = byFile_[file];
    auto starts = std::upper_bound(regions.entries.begin(), regions.entries.end(), firstToken,
                                   [](uint32_t token, const Entry& entry) { return token < entry.region->firstToken; });
    const Entry* best = nullptr;
    regions.holding(1, 0, regions.entries.size(), size_t(starts - regions.entries.begin()), lastToken, best);
    if (best == nullptr) return false;
    cloneClass = best->cloneClass, region = best->index;
    return true;
  }

 private:
  struct Entry {
    size_t cloneClass, index;
    const CloneRegion* region;
  };
  struct FileRegions {
    std::vector<Entry> entries;  ///< by first token
    std::vector<uint32_t> reach;  ///< tree node -> the furthest last token below it

    void index() {
      std::stable_sort(entries.begin(), entries.end(),
                       [](const Entry& x, const Entry& y) { return x.region->firstToken < y.region->firstToken; });
      reach.assign(4 * entries.size() + 4, 0);
      if (!entries.empty()) build(1, 0, entries.size());
    }
    uint32_t build(size_t node, size_t begin, size_t end) {
      if (end - begin == 1) return reach[node] = entries[begin].region->lastToken;
      size_t middle = (begin + end) / 2;
      return reach[node] = std::max(build(2 * node, begin, middle), build(2 * node + 1, middle, end));
    }
    /// Among entries [begin, end) before `starts` that reach lastToken, the first by class and region, into best.
    void holding(size_t node, size_t begin, size_t end, size_t starts, uint32_t lastToken, const Entry*& best) const {
      if (begin >= starts || begin >= end || reach[node] < lastToken) return;
      if (end - begin == 1) {
        const Entry& entry = entries[begin];
        if (best == nullptr || std::pair(entry.cloneClass, entry.index) < std::pair(best->cloneClass, best->index))
          best = &entry;
        return;
      }
      size_t middle = (begin + end) / 2;
      holding(2 * node, begin, middle, starts, lastToken, best);
      holding(2 * node + 1, middle, end, starts, lastToken, best);
    }
  };
  std::vector<FileRegions> byFile_;
};

}  // namespace

// Filters the verified pairs down to links between inner units in different regions of one class,
// joins the links into groups, then picks one fragment per region. Groups come out sorted, each
// with its fragments and regions as parallel lists.
std::vector<InnerGroup> innerUnitGroups(const std::vector<CloneClass>& classes, const std::vector<VerifiedPair>& pairs,
                                        const std::vector<SourceUnits>& units, const std::vector<FragmentRef>& refs) {
  RegionIndex index(classes, units.size());
  // Per fragment of an inner pair: its class and region; linked fragments
  // share a group, named by the smallest fragment id in it.
  std::vector<std::pair<uint32_t, uint32_t>> links;
  // SIZE_MAX marks a fragment not located yet. A found place is kept, as one fragment can occur in
  // many pairs.
  std::vector<std::pair<size_t, size_t>> placeOf(refs.size(), {SIZE_MAX, 0});
  auto locate = [&](uint32_t id) {
    if (placeOf[id].first != SIZE_MAX) return true;
    const UnitFragment& unit = units[refs[id].file].fragments[refs[id].fragment];
    size_t c, r;
    if (!index.find(refs[id].file, unit.firstToken, unit.lastToken, c, r)) return false;
    placeOf[id] = {c, r};
    return true;
  };
  auto unitOf = [&](uint32_t id) { return units[refs[id].file].fragments[refs[id].fragment].unit; };
  for (const VerifiedPair& pair : pairs) {
    if (!isInnerUnit(unitOf(pair.a)) || !isInnerUnit(unitOf(pair.b))) continue;
    if (!locate(pair.a) || !locate(pair.b)) continue;
    // A link must stay within one class, which makes every group belong to a single class, and
    // must cross regions, since a match inside one region says nothing about its copies.
    if (placeOf[pair.a].first != placeOf[pair.b].first || placeOf[pair.a].second == placeOf[pair.b].second) continue;
    links.push_back({pair.a, pair.b});
  }
  UnionFind linked(refs.size());
  // Links chain: 4 with 9 and 9 with 15 put all three in one group, even without a pair of 4 and
  // 15.
  for (auto [a, b] : links) linked.unite(a, b);
  std::vector<uint32_t> members;
  for (auto [a, b] : links) members.push_back(a), members.push_back(b);
  // A fragment may stand in several links, so duplicates go. The ascending order also matters
  // below, where emplace keeps the first id it sees for a region: of 4 and 9 in the same region, 4
  // stays.
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  // One fragment per region and group: the first in token order.
  std::map<uint32_t, std::map<size_t, uint32_t>> groups;  // group root -> region -> fragment
  for (uint32_t id : members) groups[uint32_t(linked.find(id))].emplace(placeOf[id].second, id);
  std::vector<InnerGroup> result;
  for (auto& [group, byRegion] : groups) {
    if (byRegion.size() < 2) continue;
    // Any member would give the same class, so the root's place serves for the whole group.
    InnerGroup inner{placeOf[group].first, {}, {}};
    for (auto [region, id] : byRegion) inner.fragments.push_back(id), inner.regions.push_back(region);
    result.push_back(std::move(inner));
  }
  // The map is ordered by group root; sorting by class and then fragments makes the order
  // independent of which member became the root.
  std::sort(result.begin(), result.end(),
            [](const InnerGroup& x, const InnerGroup& y) { return std::tie(x.cloneClass, x.fragments) < std::tie(y.cloneClass, y.fragments); });
  return result;
}
