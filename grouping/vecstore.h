// The vectors read for grouping, held sparse: most node kinds occur in no
// fragment, so only the non-zero counts are stored, all in one pool.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/// Where a fragment lies and what its vector header says about it.
struct Fragment {
  uint32_t file = 0;  ///< index into VectorSet::fileName
  int line = 0;       ///< first source line
  int lastLine = 0;   ///< last source line
  int nodeKind = 0;
  long nodeCount = 0;  ///< sum of the counts: the fragment's size
  long tbid = -1;
  long teid = -1;
  int nVars = 0;
};

/// One non-zero count of a vector.
struct SparseCount {
  uint32_t kind;
  uint32_t count;
};

using SparseVector = std::span<const SparseCount>;

/// An allocator whose resize leaves new elements uninitialised (default-
/// initialised), for storage that is written right after, on many threads:
/// zeroing it first would touch every page on one.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* place, Arguments&&... arguments) {
    ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
  }
};

/// All vectors of one grouping run, numbered from 0 in reading order.
class VectorSet {
 public:
  /// The most counts a vector may have. The search draws MAX_PROJECTIONS
  /// coefficients per node kind; a grammar has a few hundred kinds, and at
  /// this bound the coefficients take 24 MiB.
  static constexpr int MAX_DIMENSION = 4096;

  /// Number of counts per vector; -1 until the first vector is added.
  int dimension() const { return dimension_; }
  void setDimension(int dimension) { dimension_ = dimension; }

  size_t size() const { return fragments_.size(); }
  const Fragment& fragment(size_t id) const { return fragments_[id]; }
  SparseVector counts(size_t id) const {
    return SparseVector(pool_.data() + firstCount_[id], firstCount_[id + 1] - firstCount_[id]);
  }
  const std::string& fileName(uint32_t file) const { return fileNames_[file]; }

  /// Index of a source file name, added on first use.
  uint32_t internFile(const std::string& name);
  /// Number of non-zero counts held, of all vectors.
  size_t countsSize() const { return pool_.size(); }
  /// Makes room for this many vectors and non-zero counts in all.
  void reserve(size_t vectors, size_t counts);
  /// Adds a vector from its non-zero counts, in increasing kind order.
  void add(const Fragment& fragment, SparseVector nonZero);
  /// Room for vectors of the given numbers of non-zero counts, after those
  /// held; each is then filled by place(), from any thread, in any order.
  void makeRoom(const std::vector<size_t>& countsOfEach);
  /// Fills a vector makeRoom made room for (its id), with exactly as many
  /// counts as it was given.
  void place(size_t id, const Fragment& fragment, SparseVector nonZero);

 private:
  int dimension_ = -1;
  std::vector<Fragment> fragments_;
  std::vector<size_t> firstCount_;  // start of each vector's counts in pool_, plus the end
  std::vector<SparseCount, UninitialisedAllocator<SparseCount>> pool_;
  std::vector<std::string> fileNames_;
  // A hash rather than a sorted list: a run may name hundreds of thousands of files.
  std::unordered_map<std::string, uint32_t> fileIndex_;
};

/// Squared Euclidean distance between two sparse vectors.
double squaredDistance(SparseVector a, SparseVector b);
