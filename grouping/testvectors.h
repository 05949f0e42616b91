// Vector sets for the grouping tests.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "grouping/vecstore.h"

/// Where a test vector's fragment lies; no file: one of its own, named by its id.
struct TestPlace {
  std::string file;
  long firstToken = 1, lastToken = 2;
};

/// Adds a vector from its counts of every kind.
inline void addTestVector(VectorSet& vectors, const std::vector<uint32_t>& dense, const TestPlace& place = {}) {
  std::vector<SparseCount> nonZero;
  long size = 0;
  for (uint32_t kind = 0; kind < dense.size(); kind++) {
    if (dense[kind] > 0) nonZero.push_back({kind, dense[kind]});
    size += dense[kind];
  }
  Fragment fragment;
  fragment.file = vectors.internFile(place.file.empty() ? "f" + std::to_string(vectors.size()) + ".php" : place.file);
  fragment.line = 1;
  fragment.lastLine = 2;
  fragment.nodeCount = size;
  fragment.tbid = place.firstToken;
  fragment.teid = place.lastToken;
  vectors.setDimension(int(dense.size()));
  vectors.add(fragment, nonZero);
}

/// Families of near-miss vectors: each family a random base with three
/// counts raised by one, so neighbours lie up to 2.5 apart and
/// families far from each other.
inline VectorSet nearMissFamilies(int families, int perFamily, uint64_t seed) {
  constexpr int DIMENSION = 40;
  std::mt19937_64 engine(seed);
  VectorSet vectors;
  for (int f = 0; f < families; f++) {
    std::vector<uint32_t> base(DIMENSION, 0);
    for (int i = 0; i < 15; i++) base[engine() % DIMENSION] = uint32_t(1 + engine() % 10);
    for (int v = 0; v < perFamily; v++) {
      std::vector<uint32_t> variant = base;
      for (int change = 0; change < 3; change++) variant[engine() % DIMENSION] += 1;
      addTestVector(vectors, variant);
    }
  }
  return vectors;
}
