/*
 * Turns clone classes and inner groups into clone lines, then folds the verdicts on them back into
 * one finding per class and counts duplicated lines. A region or group names fragments by id: the
 * id looks up counts and the fragment in the VectorSet, and its file through refs into units. The
 * verdicts arrive in one list, classes first and inner groups after them, and adoptInnerVerdicts
 * relies on that order.
 */
#include "scan/classfindings.h"

#include <algorithm>
#include <cmath>

#include "grouping/cloneout.h"
#include "scan/disagreement.h"

std::vector<CloneLine> cloneLinesOf(const CloneClass& cloneClass, const std::vector<SourceUnits>& units,
                                    const VectorSet& vectors, const std::vector<FragmentRef>& refs) {
  std::vector<CloneLine> lines;
  // Distances are measured from the first region's representative, so the first line gets 0. The
  // class must have at least one region.
  SparseVector first = vectors.counts(cloneClass.regions[0].representative);
  for (size_t i = 0; i < cloneClass.regions.size(); i++) {
    const CloneRegion& region = cloneClass.regions[i];
    const Fragment& fragment = vectors.fragment(region.representative);
    // A copy, because the stored fragment keeps its own extent while the clone line must span the
    // whole region, which can be wider than its representative.
    Fragment whole = fragment;
    whole.line = int(region.firstLine);
    whole.lastLine = int(region.lastLine);
    whole.tbid = region.firstToken;
    whole.teid = region.lastToken;
    float distance = float(std::sqrt(squaredDistance(first, vectors.counts(region.representative))));
    lines.push_back(cloneOf(units[refs[region.representative].file].file, i, whole, distance));
  }
  return lines;
}

// Unlike cloneLinesOf, each fragment keeps its own lines and tokens. The group must not be empty,
// as its first fragment is the base for the distances.
std::vector<CloneLine> innerLinesOf(const InnerGroup& group, const std::vector<SourceUnits>& units,
                                    const VectorSet& vectors, const std::vector<FragmentRef>& refs) {
  std::vector<CloneLine> lines;
  SparseVector first = vectors.counts(group.fragments[0]);
  for (size_t i = 0; i < group.fragments.size(); i++) {
    uint32_t id = group.fragments[i];
    float distance = float(std::sqrt(squaredDistance(first, vectors.counts(id))));
    lines.push_back(cloneOf(units[refs[id].file].file, i, vectors.fragment(id), distance));
  }
  return lines;
}

// A class whose copies share their context can still hold inner units whose
// contexts disagree (the same branch under two conditions): the first such
// verdict becomes the class's, its contexts those of the copies holding them.
void adoptInnerVerdicts(const std::vector<InnerGroup>& groups, std::vector<ClusterFinding>& judged, size_t classCount) {
  for (size_t g = 0; g < groups.size(); g++) {
    ClusterFinding& inner = judged[classCount + g];
    ClusterFinding& outer = judged[groups[g].cloneClass];
    // Once a group's verdict is adopted the class is suspicious, so later groups of the same class
    // are skipped here and the first confirmed one wins.
    if (!inner.suspicious || outer.suspicious) continue;
    ClusterFinding compared = inner;  // the scan's comparison must find the disagreement too
    if (!explainDisagreement(compared).found) continue;
    outer.suspicious = true;
    outer.uniform = inner.uniform;
    outer.rankLine = inner.rankLine;
    outer.report = inner.report;
    outer.filterMask = inner.filterMask;
    std::copy(std::begin(inner.buggyScores), std::end(inner.buggyScores), std::begin(outer.buggyScores));
    // Cleared for all copies first, so that those without a unit of this group stay out of the
    // comparison. With regions {0, 2} in a class of three, copy 1 remains false.
    for (CloneFinding& copy : outer.clones) copy.compared = false;
    for (size_t i = 0; i < groups[g].regions.size(); i++) {
      // The judge gives a copy for each clone line that reads, which the shard's reader makes of every one.
      if (i >= inner.clones.size() || groups[g].regions[i] >= outer.clones.size()) break;
      // regions[i] is the copy holding the group's unit i: with regions {0, 2}, unit 1 goes to
      // copy 2.
      CloneFinding& copy = outer.clones[groups[g].regions[i]];
      const CloneFinding& unit = inner.clones[i];
      copy.contextKind = unit.contextKind;
      copy.contextLine = unit.contextLine;
      copy.condition = unit.condition;
      copy.conditionalOperator = unit.conditionalOperator;
      copy.conditionShape = unit.conditionShape;
      copy.exitCondition = unit.exitCondition;
      copy.exitLine = unit.exitLine;
      copy.guardShapes = unit.guardShapes;
      copy.guardPhrases = unit.guardPhrases;
      copy.defensiveGuards = unit.defensiveGuards;
      copy.compared = true;
    }
  }
  judged.resize(classCount);
}

std::vector<std::string> unitNamesOf(const CloneClass& cloneClass, const std::vector<SourceUnits>& units,
                                     const std::vector<FragmentRef>& refs) {
  std::vector<std::string> names;
  for (const CloneRegion& region : cloneClass.regions) {
    const FragmentRef& ref = refs[region.representative];
    names.push_back(unitKindName(units[ref.file].fragments[ref.fragment].unit));
  }
  return names;
}

// The lines of each file and how many of them some copy covers.
void countLines(const std::vector<SourceUnits>& units, const std::vector<CloneClass>& classes, ScanFindings& findings) {
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> covered(units.size());
  for (const CloneClass& cloneClass : classes)
    for (const CloneRegion& region : cloneClass.regions) covered[region.file].push_back({region.firstLine, region.lastLine});
  for (size_t f = 0; f < units.size(); f++) {
    if (!units[f].parsed) continue;
    std::vector<std::pair<uint32_t, uint32_t>>& spans = covered[f];
    // The sweep below needs spans ordered by first line, so that whatever a span shares with
    // earlier ones lies at or before `reached`.
    std::sort(spans.begin(), spans.end());
    uint64_t duplicated = 0;
    uint32_t reached = 0;  // the last line counted
    for (auto [first, last] : spans) {
      // Cuts off lines already counted. Spans 10-29, 12-15 and 20-39 add 20, nothing (30 is past
      // 15) and 10 (from 30 to 39). The test before the subtraction keeps the unsigned difference
      // from wrapping, and a nested span leaves `reached` where it was.
      first = std::max(first, reached + 1);
      if (last >= first) duplicated += last - first + 1, reached = last;
    }
    findings.fileLines.push_back({units[f].file, units[f].lineCount, duplicated});
    findings.totalLines += units[f].lineCount;
    findings.duplicatedLines += duplicated;
  }
}

