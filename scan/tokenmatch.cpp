#include "scan/tokenmatch.h"

#include <algorithm>
#include <bit>
#include <cstring>

double TokenMatcher::similarity(std::span<const uint16_t> a, std::span<const uint16_t> b) {
  size_t longer = std::max(a.size(), b.size());
  if (longer == 0) return 1.0;
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) return 1.0;
  return double(commonSubsequence(a, b)) / double(longer);
}

bool TokenMatcher::alike(std::span<const uint16_t> a, std::span<const uint16_t> b, double threshold) {
  size_t shorter = std::min(a.size(), b.size()), longer = std::max(a.size(), b.size());
  // The common subsequence is at most the shorter string.
  if (longer > 0 && double(shorter) < threshold * double(longer)) return false;
  return similarity(a, b) >= threshold;
}

uint32_t TokenMatcher::nextStamp() {
  if (++stamp_ == 0) std::fill(stampOf_.begin(), stampOf_.end(), 0), stamp_ = 1;
  return stamp_;
}

// The bit-parallel LCS: bit i of the row is 0 where the prefix of a up to i
// has gained a match; each token of b updates the row with one addition,
// whose carries run the matches along. The zeros left are the LCS length.
size_t TokenMatcher::commonSubsequence(std::span<const uint16_t> a, std::span<const uint16_t> b) {
  if (a.size() > b.size()) std::swap(a, b);  // fewer words per row
  const size_t words = (a.size() + 63) / 64;
  if (words == 0) return 0;
  if (slotOf_.empty()) slotOf_.assign(1 << 16, 0), stampOf_.assign(1 << 16, 0);
  // Only the tokens both strings hold need a mask: first stamp b's, then
  // give a slot to each of a's that b holds too.
  uint32_t inB = nextStamp(), inBoth = nextStamp();
  for (uint16_t token : b) stampOf_[token] = inB;
  size_t distinct = 0;
  for (uint16_t token : a)
    if (stampOf_[token] == inB) stampOf_[token] = inBoth, slotOf_[token] = uint32_t(distinct++);
  // A mask a word per 64 tokens for each shared token: for two huge
  // templates of thousands of distinct texts that grows with the square of
  // their length. Such a pair counts as unlike; its parts are compared too.
  if (distinct * words > mostMaskWords_) return 0;
  masks_.assign(distinct * words, 0);
  for (size_t i = 0; i < a.size(); i++)
    if (stampOf_[a[i]] == inBoth) masks_[size_t(slotOf_[a[i]]) * words + i / 64] |= uint64_t(1) << (i % 64);
  row_.assign(words, ~uint64_t(0));
  for (uint16_t token : b) {
    if (stampOf_[token] != inBoth) continue;  // matches nothing: the row stays
    const uint64_t* mask = &masks_[size_t(slotOf_[token]) * words];
    uint64_t carry = 0;
    for (size_t w = 0; w < words; w++) {
      uint64_t row = row_[w], matched = row & mask[w];
      uint64_t sum = row + matched;
      uint64_t carryOut = sum < row;
      sum += carry;
      carryOut |= sum < carry;
      carry = carryOut;
      row_[w] = sum | (row & ~mask[w]);
    }
  }
  size_t zeros = 0;
  for (size_t w = 0; w < words; w++) {
    uint64_t row = row_[w];
    size_t bits = std::min<size_t>(64, a.size() - w * 64);
    if (bits < 64) row |= ~uint64_t(0) << bits;
    zeros += size_t(64 - std::popcount(row));
  }
  return zeros;
}

double sharedSpellings(std::span<const uint16_t> a, std::span<const uint16_t> b, size_t fewest) {
  thread_local std::vector<uint16_t> x, y;
  x.clear(), y.clear();
  for (uint16_t s : a)
    if (s != 0) x.push_back(s);
  for (uint16_t s : b)
    if (s != 0) y.push_back(s);
  if (x.size() < fewest || y.size() < fewest) return 1.0;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  size_t shared = 0;
  for (size_t i = 0, j = 0; i < x.size() && j < y.size();) {
    if (x[i] == y[j]) shared++, i++, j++;
    else if (x[i] < y[j]) i++;
    else j++;
  }
  return double(shared) / double(std::max(x.size(), y.size()));
}
