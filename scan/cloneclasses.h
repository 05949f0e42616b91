// From verified clone pairs of fragments to clone classes over whole regions.
//
// Fragments overlap: a method, its branches and the windows of its
// statements are fragments of their own, and a copied method makes verified
// pairs of all of them. Reporting each pair would show one copy many times.
// So the pairs are first merged: pairs whose two sides both overlap or touch
// (in the same two files) become one pair of maximal regions. Regions that
// are mostly the same code (they share at least half of their joint extent)
// count as one, and the regions linked by pairs form a class. Windows of a
// run of like statements pair with the windows beside them: a pair of
// windows side by side is the run repeating itself, not two copies. A
// region unlike the centre of its class's group as a whole may be alike to
// the part of each of the group's regions it paired with: it then makes a
// class with those parts. A class whose regions all lie inside regions of
// a larger class adds nothing and is dropped; classes come largest first,
// by the lines they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/// Where a fragment lies: what the class formation needs of it.
struct FragmentPlace {
  uint32_t file;
  uint32_t firstToken, lastToken;
  uint32_t firstLine, lastLine;
  bool window = false;  ///< a window of statements, not a whole unit
};

/// A verified pair of fragment ids (indices into the places).
struct VerifiedPair {
  uint32_t a, b;
  float similarity;
};

/// One copy of a class: a maximal region of one file.
struct CloneRegion {
  uint32_t file;
  uint32_t firstToken, lastToken;
  uint32_t firstLine, lastLine;
  uint32_t representative;  ///< the largest fragment merged into it
  uint32_t lineCount() const { return lastLine - firstLine + 1; }
};

struct CloneClass {
  std::vector<CloneRegion> regions;  ///< in file and token order
  float similarity;  ///< the lowest similarity of a pair that formed it
  uint64_t lines() const;  ///< lines of all its regions
};

/// How alike two regions are, as the pairs were verified.
using RegionSimilarity = std::function<double(const CloneRegion&, const CloneRegion&)>;

/// What may differ between languages in forming classes. A class is split
/// around centres for at most `rounds` rounds, and no round is begun once
/// the comparisons to centres pass `comparisonsPerRegion` times the class's
/// regions; what no round took is lost to the class. With `runsInOrder`,
/// pairs that touch on both sides merge only when both sides grow in step
/// (both overlap, or both lie beside on the same side).
struct FormingRules {
  int rounds = 16;
  size_t comparisonsPerRegion = SIZE_MAX;
  bool runsInOrder = false;
};

/// The rules of the pairs and classes whose first region lies in `file`.
using FormingRulesOf = std::function<FormingRules(uint32_t file)>;

/// The classes the pairs form, largest first (lines, then place). Links
/// chain: A like B and B like C does not make A like C, and a long chain
/// gathers unrelated code. So what links form is split into groups whose
/// regions are each alike at least `threshold` to the group's centre.
std::vector<CloneClass> formCloneClasses(const std::vector<FragmentPlace>& places,
                                         const std::vector<VerifiedPair>& pairs, const RegionSimilarity& similarity,
                                         double threshold, const FormingRulesOf& rulesOf = nullptr);
