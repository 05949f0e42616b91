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

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = kLargestBlock / kGrain;
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr bool kBypass = KINDRED_POOL_BYPASS;

struct FreeBlock {
  FreeBlock* next;
};

// One thread's pools: a free list per size class and the unused end of the
// chunk blocks are carved from. Chunks are never returned, so a block freed
// here may come from any thread's chunk.
struct Pools {
  FreeBlock* free[kClasses] = {};
  char* chunkNext = nullptr;
  char* chunkEnd = nullptr;
  Usage usage = {0, 0};
};

thread_local Pools pools;

bool servedByPool(std::size_t size) { return !kBypass && size != 0 && size <= kLargestBlock; }

std::size_t classOf(std::size_t size) { return (size + kGrain - 1) / kGrain - 1; }

// The tail of a chunk too short for the block is left unused: at most one
// largest block per 64 KiB.
void* carve(Pools& own, std::size_t bytes) {
  if (static_cast<std::size_t>(own.chunkEnd - own.chunkNext) < bytes) {
    own.chunkNext = static_cast<char*>(::operator new(kChunkSize));
    own.chunkEnd = own.chunkNext + kChunkSize;
    own.usage.chunkBytes += kChunkSize;
  }
  void* block = own.chunkNext;
  own.chunkNext += bytes;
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
  return carve(own, (sizeClass + 1) * kGrain);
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
