// Confirming a clone candidate: how alike two fragments are token by token.
//
// Vector neighbours are alike in their node counts, which unrelated code of
// the same shape can be too. The measure here is the longest common
// subsequence of the two token strings (names, variables and literals folded,
// so renamed copies match) over the longer string: 1 for the same tokens, and
// one statement inserted into a method of n tokens costs about its own share.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

/// The share of the names and literals of the larger side that the other
/// side spells alike (as multisets of spellings, 0 for other tokens), or 1
/// when either side has fewer than `fewest` of them: too few to judge.
double sharedSpellings(std::span<const uint16_t> a, std::span<const uint16_t> b, size_t fewest);

/// Computes token similarities; holds the scratch space of one thread.
class TokenMatcher {
 public:
  /// LCS(a, b) / max(|a|, |b|), in [0, 1]; 1 for two empty strings.
  double similarity(std::span<const uint16_t> a, std::span<const uint16_t> b);
  /// Whether similarity(a, b) >= threshold, skipping the work when the
  /// lengths alone rule it out.
  bool alike(std::span<const uint16_t> a, std::span<const uint16_t> b, double threshold);
  /// Sets the most mask words a matcher may take (see commonSubsequence).
  static void limitMaskWords(size_t words) { mostMaskWords_ = words; }

 private:
  /// Length of the longest common subsequence, bit-parallel over a; 0 when
  /// its masks would take more than the words limitMaskWords allows.
  size_t commonSubsequence(std::span<const uint16_t> a, std::span<const uint16_t> b);
  uint32_t nextStamp();

  /// The most mask words one matcher takes (128 MiB unless limited), for every matcher of the process.
  static inline std::atomic<size_t> mostMaskWords_{size_t(1) << 24};

  std::vector<uint64_t> masks_;       // per distinct token of a, its positions in a
  std::vector<uint32_t> slotOf_;      // token -> index into masks_ / words, valid when stamped
  std::vector<uint32_t> stampOf_;     // token -> stamp: held by b, or by both
  std::vector<uint64_t> row_;
  uint32_t stamp_ = 0;
};
