// Block pools for parse-tree nodes and the small records stored on them.
//
// A parsed file holds about three and a half nodes per token, each with its
// children's array and a token range record, so a load is millions of small
// allocations freed all at once when the tree goes. The general-purpose heap
// spends more time on that than the parser does; these pools hand out blocks
// in sizes of 8-byte steps from large chunks (one run of chunks per size, so
// a block is aligned for any object of its size) and keep freed blocks on a
// list per size, which also keeps a tree's nodes close together in memory.
//
// Memory given to a pool stays with it (for the next tree) until the process
// ends. Blocks may be freed by another thread than the one that allocated
// them. Under AddressSanitizer the pools hand every request to the global
// operator new, so that misuse of a freed node is still caught.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace nodepool {

/// Largest block the pools serve; larger requests go to the global heap.
constexpr std::size_t kLargestBlock = 256;
/// The size of the records newRecord makes: two machine words.
constexpr std::size_t kRecordSize = 16;

void* allocate(std::size_t size);
/// size must be the size given to allocate for this block.
void release(void* block, std::size_t size) noexcept;

/// What this thread's pools hold, for measurements: bytes taken from the heap
/// in chunks, and bytes of blocks handed out less those freed here.
struct Usage {
  std::size_t chunkBytes;
  long blockBytes;
};
Usage usage();

/// A two-word, trivially destructible attribute record (a token range, a pair
/// of serialized ids, a pair of neighbour links). Free it with releaseRecord.
template <typename Record, typename... Args>
Record* newRecord(Args&&... args) {
  static_assert(std::is_trivially_destructible_v<Record>, "records are freed without a destructor");
  static_assert(sizeof(Record) <= kRecordSize && alignof(Record) <= alignof(std::max_align_t));
  return new (allocate(kRecordSize)) Record(std::forward<Args>(args)...);
}

inline void releaseRecord(void* record) noexcept { release(record, kRecordSize); }

/// An allocator over the pools, for the containers nodes hold.
template <typename T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <typename U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(nodepool::allocate(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { nodepool::release(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const Allocator<U>&) const noexcept { return true; }
};

}  // namespace nodepool
