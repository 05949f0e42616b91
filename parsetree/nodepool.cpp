#include "parsetree/nodepool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>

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


void* poolAllocate(std::size_t size) {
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

void poolRelease(void* block, std::size_t size) noexcept {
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

// ---- Arena chunks ----------------------------------------------------------
//
// An arena's chunks are 64 KiB, aligned to their size, so the chunk of any
// address in one starts at the address rounded down; its header names the
// arena. A map with one bit per 64 KiB of the address space says which
// chunks are arenas' (a leaf of 8 KiB per 4 GiB, made when first needed), so
// that arenaOf can be asked about any address: a node on the stack, a block
// of the pools or of the heap.

constexpr unsigned kArenaChunkShift = 16;
constexpr std::size_t kArenaChunk = std::size_t(1) << kArenaChunkShift;
constexpr unsigned kLeafShift = 16;                       // chunks per leaf: 2^16
constexpr std::size_t kLeaves = std::size_t(1) << 16;    // leaves: 48-bit addresses
constexpr std::size_t kLeafWords = (std::size_t(1) << kLeafShift) / 64;
// Chunks mapped at once, and spare chunks a thread keeps for its next trees.
constexpr std::size_t kChunksPerMapping = 32;
constexpr std::size_t kSpareChunks = 256;

std::atomic<std::atomic<uint64_t>*> chunkMap[kLeaves];

struct ChunkHeader {
  TreeArena* arena;
  ChunkHeader* next;  ///< the arena's next chunk (or large block)
};
constexpr std::size_t kHeaderSize = (sizeof(ChunkHeader) + 15) / 16 * 16;

// Memory the system refuses is handled as operator new handles it: the new
// handler runs (a program's may end it with a message) and the request is
// tried again, or std::bad_alloc is thrown when there is none.
void memoryRefused() {
  std::new_handler handler = std::get_new_handler();
  if (handler == nullptr) throw std::bad_alloc();
  handler();
}

std::atomic<uint64_t>* leafOf(uintptr_t address, bool make) {
  std::atomic<std::atomic<uint64_t>*>& slot = chunkMap[(address >> (kArenaChunkShift + kLeafShift)) % kLeaves];
  std::atomic<uint64_t>* leaf = slot.load(std::memory_order_acquire);
  if (leaf != nullptr || !make) return leaf;
  void* zeroed;
  while ((zeroed = std::calloc(kLeafWords, sizeof(uint64_t))) == nullptr) memoryRefused();
  auto* made = static_cast<std::atomic<uint64_t>*>(zeroed);
  if (slot.compare_exchange_strong(leaf, made, std::memory_order_acq_rel)) return made;
  std::free(made);
  return leaf;
}

void markChunk(void* chunk, bool inUse) {
  auto address = reinterpret_cast<uintptr_t>(chunk);
  std::atomic<uint64_t>* leaf = leafOf(address, true);
  std::size_t index = (address >> kArenaChunkShift) & ((std::size_t(1) << kLeafShift) - 1);
  uint64_t bit = uint64_t(1) << (index % 64);
  if (inUse)
    leaf[index / 64].fetch_or(bit, std::memory_order_release);
  else
    leaf[index / 64].fetch_and(~bit, std::memory_order_release);
}

bool isArenaChunk(uintptr_t address) {
  if (address >> 48 != 0) return false;
  std::atomic<uint64_t>* leaf = leafOf(address, false);
  if (leaf == nullptr) return false;
  std::size_t index = (address >> kArenaChunkShift) & ((std::size_t(1) << kLeafShift) - 1);
  return (leaf[index / 64].load(std::memory_order_acquire) >> (index % 64)) & 1;
}

void unmapChunk(void* chunk) {
  markChunk(chunk, false);
  munmap(chunk, kArenaChunk);
}

// The spare chunks of one thread; those beyond kSpareChunks go back to the
// system, and so do all of them when the thread ends. Plain data, so that a
// tree deleted after that (by a thread's or the program's last destructors)
// still finds it: its chunks are unmapped at once then.
struct SpareChunks {
  void* chunks[kSpareChunks + kChunksPerMapping];
  std::size_t count;
  bool closed;
};

thread_local SpareChunks spareChunks;
// The spare chunks of all threads, which a reserve's limit counts too.
std::atomic<std::size_t> allSpareChunks{0};

struct SpareChunksCloser {
  ~SpareChunksCloser() {
    allSpareChunks.fetch_sub(spareChunks.count, std::memory_order_relaxed);
    while (spareChunks.count > 0) unmapChunk(spareChunks.chunks[--spareChunks.count]);
    spareChunks.closed = true;
  }
};

thread_local SpareChunksCloser spareChunksCloser;

// Maps kChunksPerMapping chunks aligned to their size: a mapping one chunk
// longer, its unaligned ends given back.
void mapChunks(SpareChunks& spare) {
  std::size_t length = (kChunksPerMapping + 1) * kArenaChunk;
  void* mapped;
  while ((mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) == MAP_FAILED)
    memoryRefused();
  auto start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t aligned = (start + kArenaChunk - 1) & ~(kArenaChunk - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  uintptr_t end = aligned + kChunksPerMapping * kArenaChunk;
  if (start + length > end) munmap(reinterpret_cast<void*>(end), start + length - end);
  for (std::size_t i = kChunksPerMapping; i > 0; i--) {
    void* chunk = reinterpret_cast<void*>(aligned + (i - 1) * kArenaChunk);
    markChunk(chunk, true);
    spare.chunks[spare.count++] = chunk;
  }
  allSpareChunks.fetch_add(kChunksPerMapping, std::memory_order_relaxed);
}

// Chunks that threads gave back beyond their spares while a ChunkReserve
// is held, for any thread's next trees; linked through their first word.
struct ReservedChunks {
  std::mutex lock;
  void* first = nullptr;
  std::atomic<std::size_t> count{0};
  std::size_t limit = SIZE_MAX;  ///< chunks
  int holds = 0;
};

// Unmaps a list of chunks linked through their first word.
void unmapChunkList(void* chunks) {
  while (chunks != nullptr) {
    void* next = *static_cast<void**>(chunks);
    unmapChunk(chunks);
    chunks = next;
  }
}

ReservedChunks& reserved() {
  static ReservedChunks* chunks = new ReservedChunks;  // outlives every thread's last tree
  return *chunks;
}

// Up to a mapping's worth of reserved chunks into the thread's spares;
// false when there are none.
bool takeReserved(SpareChunks& spare) {
  ReservedChunks& reserve = reserved();
  if (reserve.count.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> held(reserve.lock);
  while (reserve.first != nullptr && spare.count < kChunksPerMapping) {
    void* chunk = reserve.first;
    reserve.first = *static_cast<void**>(chunk);
    reserve.count.fetch_sub(1, std::memory_order_relaxed);
    spare.chunks[spare.count++] = chunk;
    allSpareChunks.fetch_add(1, std::memory_order_relaxed);
  }
  return spare.count > 0;
}

// Whether the chunk went into the reserve (one is held).
bool reserve(void* chunk) {
  ReservedChunks& reserve = reserved();
  std::lock_guard<std::mutex> held(reserve.lock);
  // The threads' spares serve the next trees first.
  std::size_t kept = reserve.count.load(std::memory_order_relaxed) + allSpareChunks.load(std::memory_order_relaxed);
  if (reserve.holds == 0 || kept >= reserve.limit) return false;
  *static_cast<void**>(chunk) = reserve.first;
  reserve.first = chunk;
  reserve.count.fetch_add(1, std::memory_order_relaxed);
  return true;
}

ChunkHeader* takeChunk(TreeArena* arena) {
  SpareChunks& spare = spareChunks;
  (void)spareChunksCloser;  // made with the first chunk the thread takes
  if (spare.count == 0 && !takeReserved(spare)) mapChunks(spare);
  auto* header = static_cast<ChunkHeader*>(spare.chunks[--spare.count]);
  allSpareChunks.fetch_sub(1, std::memory_order_relaxed);
  header->arena = arena;
  header->next = nullptr;
  return header;
}

void giveBackChunk(void* chunk) {
  SpareChunks& spare = spareChunks;
  if (spare.count < kSpareChunks && !spare.closed) {
    spare.chunks[spare.count++] = chunk;
    allSpareChunks.fetch_add(1, std::memory_order_relaxed);
  } else if (!reserve(chunk))
    unmapChunk(chunk);
}

std::atomic<long> liveArenas{0};

// A block larger than a chunk holds comes from the heap, behind a header
// that links it into its arena's list.
constexpr std::size_t kLargestCarved = kArenaChunk - kHeaderSize;

// The strings an arena frees when it goes, kept in records of its own.
struct NotedTexts {
  static constexpr int kPerRecord = 30;
  NotedTexts* next;
  int count;
  std::string* texts[kPerRecord];
};

}  // namespace

thread_local TreeArena* detail::currentArena = nullptr;

void* detail::poolAllocate(std::size_t size) { return nodepool::poolAllocate(size); }

void release(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (TreeArena* arena = arenaOf(block)) {
    arena->release(block);
    return;
  }
  poolRelease(block, size);
}

void* detail::allocateNearElsewhere(const void* owner, std::size_t size) {
  if (TreeArena* arena = arenaOf(owner)) return arena->allocate(size);
  return nodepool::poolAllocate(size);
}

void releaseNear(const void* owner, void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (TreeArena* arena = arenaOf(owner)) {
    arena->release(block);
    return;
  }
  poolRelease(block, size);
}

TreeArena* arenaOf(const void* address) noexcept {
  if (kBypass) return nullptr;
  auto at = reinterpret_cast<uintptr_t>(address);
  if (!isArenaChunk(at)) return nullptr;
  return reinterpret_cast<ChunkHeader*>(at & ~(kArenaChunk - 1))->arena;
}

// The arena lives at the start of its first chunk, after the header.
TreeArena* TreeArena::create() {
  if (kBypass) return nullptr;
  static_assert(kHeaderSize + sizeof(TreeArena) + 16 < kArenaChunk);
  ChunkHeader* first = takeChunk(nullptr);
  char* at = reinterpret_cast<char*>(first) + kHeaderSize;
  auto* arena = new (at) TreeArena();
  liveArenas.fetch_add(1, std::memory_order_relaxed);
  first->arena = arena;
  arena->chunkStart_ = reinterpret_cast<char*>(first);
  arena->next_ = at + (sizeof(TreeArena) + 15) / 16 * 16;
  arena->end_ = reinterpret_cast<char*>(first) + kArenaChunk;
  return arena;
}

long TreeArena::live() { return liveArenas.load(std::memory_order_relaxed); }

void TreeArena::adopt(TreeArena* arena, const void* root) {
  if (arena != nullptr) arena->root_ = root;
}

void TreeArena::discard(TreeArena* arena) noexcept {
  if (arena != nullptr) arena->destroy();
}

void* TreeArena::carveChunk(std::size_t size) {
  if (size > kLargestCarved) {
    auto* block = static_cast<ChunkHeader*>(::operator new(kHeaderSize + size));
    block->arena = this;
    block->next = static_cast<ChunkHeader*>(largeBlocks_);
    largeBlocks_ = block;
    return reinterpret_cast<char*>(block) + kHeaderSize;
  }
  ChunkHeader* chunk = takeChunk(this);
  chunk->next = static_cast<ChunkHeader*>(chunks_);
  chunks_ = chunk;
  chunkStart_ = reinterpret_cast<char*>(chunk);
  next_ = reinterpret_cast<char*>(chunk) + kHeaderSize;
  end_ = reinterpret_cast<char*>(chunk) + kArenaChunk;
  void* block = next_;
  next_ += size;
  return block;
}

void TreeArena::noteText(std::string* text) {
  auto* record = static_cast<NotedTexts*>(texts_);
  if (record == nullptr || record->count == NotedTexts::kPerRecord) {
    auto* made = static_cast<NotedTexts*>(allocate(sizeof(NotedTexts)));
    made->next = record;
    made->count = 0;
    texts_ = record = made;
  }
  record->texts[record->count++] = text;
}

// Everything the arena holds lies in its chunks and large blocks, itself
// included (in the first chunk): the strings first, the chunks last.
void TreeArena::destroy() noexcept {
  for (auto* record = static_cast<NotedTexts*>(texts_); record != nullptr; record = record->next)
    for (int i = 0; i < record->count; i++) std::destroy_at(record->texts[i]);
  liveArenas.fetch_sub(1, std::memory_order_relaxed);
  for (auto* block = static_cast<ChunkHeader*>(largeBlocks_); block != nullptr;) {
    ChunkHeader* next = block->next;
    ::operator delete(block);
    block = next;
  }
  for (auto* chunk = static_cast<ChunkHeader*>(chunks_); chunk != nullptr;) {
    ChunkHeader* next = chunk->next;
    giveBackChunk(chunk);
    chunk = next;
  }
  void* first = reinterpret_cast<char*>(this) - kHeaderSize;
  this->~TreeArena();
  giveBackChunk(first);
}

ArenaScope::ArenaScope(TreeArena* arena) : previous_(detail::currentArena) {
  if (arena != nullptr) detail::currentArena = arena;
}

ArenaScope::~ArenaScope() { detail::currentArena = previous_; }

ChunkReserve::ChunkReserve() {
  ReservedChunks& reserve = reserved();
  std::lock_guard<std::mutex> held(reserve.lock);
  reserve.holds++;
}

ChunkReserve::~ChunkReserve() {
  ReservedChunks& reserve = reserved();
  void* chunks = nullptr;
  {
    std::lock_guard<std::mutex> held(reserve.lock);
    if (--reserve.holds > 0) return;
    chunks = reserve.first;
    reserve.first = nullptr;
    reserve.count.store(0, std::memory_order_relaxed);
    reserve.limit = SIZE_MAX;
  }
  unmapChunkList(chunks);
}

void ChunkReserve::keepAtMost(std::size_t bytes) {
  ReservedChunks& reserve = reserved();
  void* beyond = nullptr;
  {
    std::lock_guard<std::mutex> held(reserve.lock);
    reserve.limit = bytes / kArenaChunk;
    while (reserve.count.load(std::memory_order_relaxed) > reserve.limit) {
      void* chunk = reserve.first;
      reserve.first = *static_cast<void**>(chunk);
      *static_cast<void**>(chunk) = beyond;
      beyond = chunk;
      reserve.count.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  unmapChunkList(beyond);
}

std::size_t ChunkReserve::reservedChunks() { return reserved().count.load(std::memory_order_relaxed); }

Usage usage() { return pools.usage; }

}  // namespace nodepool
