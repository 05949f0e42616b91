/*
 * Stores vectors as slices of one shared pool, where entries v and v + 1 of firstCount_ bound the
 * counts of vector v. add() grows fragments, pool and offsets together; makeRoom() fixes the
 * offsets first so that place() can fill the slices later. squaredDistance() walks two such slices
 * in step.
 */
#include "grouping/vecstore.h"

#include <algorithm>

uint32_t VectorSet::internFile(const std::string& name) {
  auto [entry, added] = fileIndex_.try_emplace(name, static_cast<uint32_t>(fileNames_.size()));
  if (added) fileNames_.push_back(name);
  return entry->second;
}

void VectorSet::reserve(size_t vectors, size_t counts) {
  fragments_.reserve(vectors);
  firstCount_.reserve(vectors + 1);
  pool_.reserve(counts);
}

void VectorSet::add(const Fragment& fragment, SparseVector nonZero) {
  if (firstCount_.empty()) firstCount_.push_back(0);
  fragments_.push_back(fragment);
  pool_.insert(pool_.end(), nonZero.begin(), nonZero.end());
  firstCount_.push_back(pool_.size());
}

void VectorSet::makeRoom(const std::vector<size_t>& countsOfEach) {
  if (firstCount_.empty()) firstCount_.push_back(0);
  size_t counts = pool_.size();
  for (size_t each : countsOfEach) firstCount_.push_back(counts += each);
  fragments_.resize(fragments_.size() + countsOfEach.size());
  // The new counts stay uninitialised, so each slice must be placed before it is read.
  pool_.resize(counts);
}

void VectorSet::place(size_t id, const Fragment& fragment, SparseVector nonZero) {
  fragments_[id] = fragment;
  std::copy(nonZero.begin(), nonZero.end(), pool_.begin() + long(firstCount_[id]));
}

// Both inputs must rise by kind: {0:2, 3:1} against {1:5} gives 4 + 25 + 1 = 30.
double squaredDistance(SparseVector a, SparseVector b) {
  double sum = 0;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    double difference;
    if (j == b.size() || (i < a.size() && a[i].kind < b[j].kind)) {
      difference = a[i++].count;
    } else if (i == a.size() || b[j].kind < a[i].kind) {
      difference = b[j++].count;
    } else {
      // Converted before subtracting, as unsigned 1 - 3 would wrap.
      difference = double(a[i++].count) - double(b[j++].count);
    }
    sum += difference * difference;
  }
  return sum;
}
