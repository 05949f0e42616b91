// Fingerprints of clone classes: what a review tool or a baseline matches a
// finding by from one scan to the next. They come from the folded tokens of
// each copy (token kinds by name, and the spellings of names and literals),
// never from lines or file names, so an edit elsewhere in a file or a moved
// or renamed file leaves them as they were; an edit inside a copy changes
// its class's fingerprint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/cloneclasses.h"
#include "scan/findings.h"
#include "scan/units.h"

/// The token classes of the units stage, each as a key that does not
/// depend on the grammar's numbering (built once, after id_init()).
class TokenKeys {
 public:
  explicit TokenKeys(const NodeKinds& kinds);
  /// The fingerprint of tokens firstToken to lastToken (numbered from 1) of a file.
  uint64_t ofRegion(const SourceUnits& file, uint32_t firstToken, uint32_t lastToken) const;

 private:
  std::vector<uint64_t> kindKeys_;  ///< by grammar kind: a hash of its name
};

/// A fingerprint as it is written: 16 hexadecimal digits.
std::string fingerprintText(uint64_t fingerprint);

/// How many tokens at each end of a copy its edge fingerprints cover.
constexpr uint32_t EDGE_TOKENS = 24;

/// A class's fingerprint and its copies' (in region order). A class's
/// fingerprint is that of the set of its copies' fingerprints, so it does
/// not depend on which copy comes first. Per copy too, the fingerprints of
/// its first and of its last EDGE_TOKENS tokens: a copy whose one edge
/// moved by a few tokens keeps the other end's, which a baseline matches it by.
struct ClassFingerprints {
  std::string whole;
  std::vector<std::string> copies;
  std::vector<CopyEdges> edges;
};

ClassFingerprints fingerprintsOf(const TokenKeys& keys, const CloneClass& cloneClass,
                                 const std::vector<SourceUnits>& units);
