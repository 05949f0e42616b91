// The size bands of a grouping run: vectors are compared only within a band,
// at the band's own distance, so the threshold grows with fragment size.
#pragma once

#include <string>
#include <vector>

/// Fragment sizes [low, high] (high -1: no upper end) and the distance that
/// applies to them.
struct SizeBand {
  long low;
  long high;
  double radius;

  bool holds(long size) const { return size >= low && (high < 0 || size <= high); }
};

/// The bands that bandsplit prints for distance at baseSize, up to maxSize.
/// False, with the failed condition in error, when they cannot be computed.
bool computeSizeBands(double distance, long baseSize, long maxSize, std::vector<SizeBand>& bands,
                      std::string& error);
