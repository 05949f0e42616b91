#include "parsetree/nodepool.h"

#if defined(__SANITIZE_ADDRESS__)
#define KINDRED_POOL_BYPASS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KINDRED_POOL_BYPASS 1
#endif
#endif
#ifndef KINDRED_POOL_BYPASS
#define KINDRED_POOL_BYPASS 0
#endif

namespace nodepool {
namespace {

// Sizes are rounded up to a multiple of 8. Each size class carves its blocks
// from chunks of its own, which start aligned for any object: a block whose
// size is a multiple of 16 stays 16-aligned, one of 8 more than that is
// 8-aligned, which is all any object of that size can need (an object's
// alignment divides its size). A 16-byte grain would give an 81-byte node
// 96 bytes.
constexpr std::size_t kGrain = 8;
constexpr std::size_t kClasses = kLargestBlock / kGrain;
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr bool kBypass = KINDRED_POOL_BYPASS;

struct FreeBlock {
  FreeBlock* next;
};

// The unused end of the chunk a size class carves its blocks from.
struct ChunkTail {
  char* next = nullptr;
  char* end = nullptr;
};

// One thread's pools: a free list and a chunk per size class. Chunks are
// never returned, so a block freed here may come from any thread's chunk.
struct Pools {
  FreeBlock* free[kClasses] = {};
  ChunkTail chunks[kClasses];
  Usage usage = {0, 0};
};

thread_local Pools pools;

bool servedByPool(std::size_t size) { return !kBypass && size != 0 && size <= kLargestBlock; }

std::size_t classOf(std::size_t size) { return (size + kGrain - 1) / kGrain - 1; }

// The tail of a chunk too short for the block is left unused: less than one
// block per 64 KiB.
void* carve(Pools& own, std::size_t sizeClass, std::size_t bytes) {
  ChunkTail& chunk = own.chunks[sizeClass];
  if (static_cast<std::size_t>(chunk.end - chunk.next) < bytes) {
    chunk.next = static_cast<char*>(::operator new(kChunkSize));
    chunk.end = chunk.next + kChunkSize;
    own.usage.chunkBytes += kChunkSize;
  }
  void* block = chunk.next;
  chunk.next += bytes;
  return block;
}

}  // namespace

void* allocate(std::size_t size) {
  if (!servedByPool(size)) return ::operator new(size);
  Pools& own = pools;
  std::size_t sizeClass = classOf(size);
  own.usage.blockBytes += static_cast<long>((sizeClass + 1) * kGrain);
  if (FreeBlock* block = own.free[sizeClass]) {
    own.free[sizeClass] = block->next;
    // Freed blocks lie scattered over the chunks: fetch the next one to hand
    // out now, while the caller works, rather than when it is asked for.
    if (block->next != nullptr) __builtin_prefetch(block->next, 1);
    return block;
  }
  return carve(own, sizeClass, (sizeClass + 1) * kGrain);
}

void release(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (!servedByPool(size)) {
    ::operator delete(block);
    return;
  }
  Pools& own = pools;
  std::size_t sizeClass = classOf(size);
  own.usage.blockBytes -= static_cast<long>((sizeClass + 1) * kGrain);
  own.free[sizeClass] = new (block) FreeBlock{own.free[sizeClass]};
}

Usage usage() { return pools.usage; }

}  // namespace nodepool
