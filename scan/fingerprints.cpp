/*
 * Turns token runs into 64-bit FNV-style hashes and writes them as text. A TokenKeys first hashes
 * the grammar's kind names; fingerprintsOf then uses it on each copy and its two ends, and
 * combines the copies' hashes into the class's. Changing any step changes the fingerprints, so
 * ones stored earlier no longer match.
 */
#include "scan/fingerprints.h"

#include <algorithm>
#include <cstdio>

#include "parsetree/synmodel.h"

namespace {

constexpr uint64_t FNV_OFFSET = 1469598103934665603ULL, FNV_PRIME = 1099511628211ULL;

uint64_t mix(uint64_t hash, uint64_t value) {
  // Shifts take the lowest byte first, whatever the machine's byte order.
  for (int byte = 0; byte < 8; byte++) hash = (hash ^ ((value >> (8 * byte)) & 0xFF)) * FNV_PRIME;
  return hash;
}

uint64_t hashOfText(const std::string& text) {
  uint64_t hash = FNV_OFFSET;
  for (unsigned char c : text) hash = (hash ^ c) * FNV_PRIME;
  return hash;
}

}  // namespace

// Token classes the units stage adds above the grammar's kinds (names,
// variables, literals, inline HTML texts) are values of their own already
// and stand for themselves.
TokenKeys::TokenKeys(const NodeKinds& kinds) {
  int largest = kinds.id2name.empty() ? -1 : kinds.id2name.rbegin()->first;
  kindKeys_.assign(size_t(std::max(largest + 1, 0)), 0);
  for (const auto& [kind, name] : kinds.id2name)
    if (kind >= 0) kindKeys_[size_t(kind)] = hashOfText(name);
}

uint64_t TokenKeys::ofRegion(const SourceUnits& file, uint32_t firstToken, uint32_t lastToken) const {
  uint64_t hash = FNV_OFFSET;
  uint32_t end = std::min<uint32_t>(lastToken, uint32_t(file.tokens.size()));
  // Tokens count from 1 but the vectors from 0; the bounds are clipped to the file, and an empty
  // range gives FNV_OFFSET.
  for (uint32_t token = std::max<uint32_t>(firstToken, 1); token <= end; token++) {
    uint16_t kind = file.tokens[token - 1];
    hash = mix(hash, kind < kindKeys_.size() ? kindKeys_[kind] : kind);
    hash = mix(hash, file.spellings[token - 1]);
  }
  return hash;
}

std::string fingerprintText(uint64_t fingerprint) {
  // Sixteen digits and the terminating null; 255 becomes 00000000000000ff.
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fingerprint));
  return text;
}

ClassFingerprints fingerprintsOf(const TokenKeys& keys, const CloneClass& cloneClass,
                                 const std::vector<SourceUnits>& units) {
  ClassFingerprints fingerprints;
  std::vector<uint64_t> copies;
  for (const CloneRegion& region : cloneClass.regions) {
    copies.push_back(keys.ofRegion(units[region.file], region.firstToken, region.lastToken));
    fingerprints.copies.push_back(fingerprintText(copies.back()));
    uint32_t length = region.lastToken - region.firstToken + 1;
    // With 100 tokens numbered from 1, the edges are 1-24 and 77-100; a copy of 10 has both edges
    // equal to its whole.
    uint32_t span = std::min(EDGE_TOKENS, length);
    fingerprints.edges.push_back({keys.ofRegion(units[region.file], region.firstToken, region.firstToken + span - 1),
                                  keys.ofRegion(units[region.file], region.lastToken - span + 1, region.lastToken)});
  }
  // Sorting makes the order of copies irrelevant, but equal copies each still count.
  std::sort(copies.begin(), copies.end());
  uint64_t hash = FNV_OFFSET;
  for (uint64_t copy : copies) hash = mix(hash, copy);
  fingerprints.whole = fingerprintText(hash);
  return fingerprints;
}
