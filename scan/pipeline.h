// The stages of a scan between the files and the verdicts, each a function
// from records to records that can run on a part of its input:
//
//   files -> SourceUnits (per file: fragments, their vectors, token kinds)
//         -> candidate pairs (vector neighbours, by size band)
//         -> verified pairs (token similarity at least the threshold)
//         -> clone classes over whole regions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "grouping/grouping.h"
#include "grouping/workpool.h"
#include "scan/cloneclasses.h"
#include "scan/tokenmatch.h"
#include "scan/units.h"

/// A fragment's place among all files' fragments.
struct FragmentRef {
  uint32_t file;      ///< index into the SourceUnits
  uint32_t fragment;  ///< index into its fragments
};

/// Every fragment of the files as one vector set (vector id = index into
/// refs), the file index standing for the file name; dimension: one past the
/// largest kind the counts hold (scanDimension()).
VectorSet vectorsOfUnits(const std::vector<SourceUnits>& units, std::vector<FragmentRef>& refs, int dimension);

/// Two fragments whose vectors lie close (vector ids, a < b).
using CandidatePair = NeighbourPair;

/// Where each fragment lies, by vector id.
std::vector<FragmentPlace> placesOfFragments(const std::vector<SourceUnits>& units,
                                             const std::vector<FragmentRef>& refs);

struct CandidateOptions {
  GroupingOptions grouping;
  /// Each fragment's nearest neighbours kept for verification (0: all).
  /// Copies of one code beyond these still join one class through the
  /// neighbours they do keep.
  size_t maxNeighbours = 20;
};

/// The vector neighbours of every fragment; false with the reason when
/// the distance admits no size bands.
bool findCandidates(const VectorSet& vectors, const CandidateOptions& options, std::vector<CandidatePair>& pairs,
                    std::string& error);

/// A stretch of one file's tokens (numbers from 1, inclusive).
struct TokenSpan {
  uint32_t file;
  uint32_t first, last;
};

/// How alike two stretches are as copies: the token similarity
/// (TokenMatcher), but 0 when their lengths alone keep it below the
/// threshold, or when they reach it yet share too few of their names and
/// literals to be copies (sharedSpellings).
double copySimilarity(TokenMatcher& matcher, const std::vector<SourceUnits>& units, const TokenSpan& a,
                      const TokenSpan& b, double threshold);

/// The candidates whose token strings are alike (TokenMatcher) at least
/// `threshold`, on the pool; the result does not depend on the threads.
/// A pair with a run of members in it is a copy only when its sides share
/// at least half the names of the functions they declare, and any pair only
/// when they share half the names they assign to (from three on): accessors
/// and constructors of other fields are alike in shape only.
/// `compared`, when given, hears of each run of pairs done, from the
/// pool's threads.
std::vector<VerifiedPair> verifyCandidates(const std::vector<SourceUnits>& units, const std::vector<FragmentRef>& refs,
                                           const std::vector<CandidatePair>& candidates, double threshold,
                                           WorkPool& pool,
                                           const std::function<void(size_t pairs)>& compared = nullptr);

/// Like inner units (branches, loop bodies, cases, catch clauses, of one
/// kind or of two: a case alike to a branch) found at the same place in the
/// copies of one class: the bug filter compares their contexts, where the
/// class's copies, whole units, share theirs.
struct InnerGroup {
  size_t cloneClass;               ///< index into the classes
  std::vector<uint32_t> fragments;  ///< vector ids, one per region at most, in region order
  std::vector<size_t> regions;     ///< the region of the class each lies in
};

/// The groups of inner units that verified pairs link within each class.
std::vector<InnerGroup> innerUnitGroups(const std::vector<CloneClass>& classes, const std::vector<VerifiedPair>& pairs,
                                        const std::vector<SourceUnits>& units, const std::vector<FragmentRef>& refs);
