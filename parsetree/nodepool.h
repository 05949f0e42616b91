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
// A parser builds each tree in an arena of its own (TreeArena): its nodes,
// their children's arrays and their records are carved one after another from
// 64 KiB chunks, and the tree goes with its root in one step, chunk by chunk,
// without a walk over its nodes. A thread keeps a few spare chunks for the
// next tree and gives the rest back to the system, so no thread holds on to
// its largest tree. Nodes made outside an arena come from the pools, whose
// memory stays with them (for the next such node) until the process ends.
// Blocks may be freed by another thread than the one that allocated them.
// Under AddressSanitizer there are no arenas and the pools hand every
// request to the global operator new, so that misuse of a freed node is
// still caught.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace nodepool {

/// Largest block the pools serve; larger requests go to the global heap.
constexpr std::size_t kLargestBlock = 256;
/// The size of the records newRecord makes: two machine words.
constexpr std::size_t kRecordSize = 16;

class TreeArena;

namespace detail {
/// The arena this thread builds a tree in (ArenaScope), or null.
extern thread_local TreeArena* currentArena;
void* poolAllocate(std::size_t size);
void* allocateNearElsewhere(const void* owner, std::size_t size);
}  // namespace detail

/// A block from the arena this thread builds a tree in (ArenaScope), or from
/// the pools when it builds none.
inline void* allocate(std::size_t size);
/// size must be the size given to allocate for this block. A block of an
/// arena stays where it is until the arena goes.
void release(void* block, std::size_t size) noexcept;
/// A block that belongs with owner (a node, or a member of one): from
/// owner's arena when it lies in one, else from the pools; released with
/// releaseNear and the same owner.
inline void* allocateNear(const void* owner, std::size_t size);
void releaseNear(const void* owner, void* block, std::size_t size) noexcept;

/// The arena the address lies in, or null (the pools, the heap, the stack).
TreeArena* arenaOf(const void* address) noexcept;

/// The memory of one tree. Made by the front end before it parses, handed
/// the root once the parse is done (adopt), and gone with the root: deleting
/// the root frees every block of the arena without a walk over the tree,
/// unless a node was given a value its key's deleter must free (noted by
/// AttributeSlots), when the nodes are destroyed one by one first. Deleting
/// any other node of the tree runs its destructor and leaves its memory to
/// the arena. A tree's nodes all live and die with its root: none may be
/// kept past it.
class TreeArena {
 public:
  /// A new arena, or null where there are none (under AddressSanitizer);
  /// adopt and discard take null as well.
  static TreeArena* create();
  /// The arena goes with root, a node made in it.
  static void adopt(TreeArena* arena, const void* root);
  /// Frees an arena that adopted no root (a parse that failed).
  static void discard(TreeArena* arena) noexcept;

  /// Whether deleting node takes the whole tree at once: it is the root and
  /// no node holds a value a deleter must free.
  bool releasesWhole(const void* node) const { return node == root_ && !walkOnDelete_; }
  /// A node of the arena holds a value that its key's deleter frees.
  void noteValueWithDeleter() { walkOnDelete_ = true; }
  /// A string whose heap buffer the arena frees when it goes (a terminal's
  /// text too long to be held in the string itself).
  void noteText(std::string* text);
  /// Blocks are aligned to 8 bytes, all that nodes, records and arrays of
  /// pointers need.
  void* allocate(std::size_t size) {
    size = size == 0 ? 8 : (size + 7) / 8 * 8;
    bytes_ += size;
    if (static_cast<std::size_t>(end_ - next_) < size) return carveChunk(size);
    void* block = next_;
    next_ += size;
    return block;
  }
  /// Whether address lies in the chunk the arena carves from now (where the
  /// node a parser has just made lies).
  bool carvesBeside(const void* address) const {
    auto* at = static_cast<const char*>(address);
    return at >= chunkStart_ && at < end_;
  }
  /// The root's block frees the arena; any other block stays until then.
  void release(void* block) noexcept {
    if (block == root_) destroy();
  }
  /// Bytes handed out, for measurements.
  std::size_t bytes() const { return bytes_; }
  /// How many arenas the process holds, for tests.
  static long live();

 private:
  TreeArena() = default;
  ~TreeArena() = default;
  void destroy() noexcept;
  void* carveChunk(std::size_t size);

  char* chunkStart_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  const void* root_ = nullptr;
  bool walkOnDelete_ = false;
  std::size_t bytes_ = 0;
  void* chunks_ = nullptr;  ///< the chunks after the first, linked through their headers
  void* largeBlocks_ = nullptr;  ///< blocks larger than a chunk holds, linked likewise
  void* texts_ = nullptr;  ///< the noted strings, in chunk-carved lists
};

/// While one is held, the chunks of freed trees that no thread keeps as its
/// spares stay mapped (up to a limit), for the trees any thread builds next,
/// instead of going back to the system: a stage that frees one batch of
/// trees and then parses the next reuses the memory without the system
/// faulting it in again. When the last hold ends the chunks kept go back.
class ChunkReserve {
 public:
  ChunkReserve();
  ~ChunkReserve();
  /// Keeps no more than about this many bytes from now on (what the next
  /// trees will take), giving back what is kept beyond it; the memory the
  /// trees no longer need is then the heap's again.
  static void keepAtMost(std::size_t bytes);
  ChunkReserve(const ChunkReserve&) = delete;
  ChunkReserve& operator=(const ChunkReserve&) = delete;
  /// Chunks kept now, for tests.
  static std::size_t reservedChunks();
};

inline void* allocate(std::size_t size) {
  TreeArena* arena = detail::currentArena;
  if (arena != nullptr && size <= kLargestBlock) return arena->allocate(size);
  return detail::poolAllocate(size);
}

// While a parser builds, the owner is mostly the node it has just made.
inline void* allocateNear(const void* owner, std::size_t size) {
  TreeArena* arena = detail::currentArena;
  if (arena != nullptr && arena->carvesBeside(owner)) return arena->allocate(size);
  return detail::allocateNearElsewhere(owner, size);
}

/// An arena a front end builds one tree in: freed, with whatever was built,
/// unless it is handed the root.
class ArenaForTree {
 public:
  ArenaForTree() : arena_(TreeArena::create()) {}
  ~ArenaForTree() { TreeArena::discard(arena_); }
  ArenaForTree(const ArenaForTree&) = delete;
  ArenaForTree& operator=(const ArenaForTree&) = delete;
  TreeArena* get() const { return arena_; }
  /// The arena goes with root (null: it is freed here as it would be).
  template <typename Node>
  Node* adopt(Node* root) {
    if (root == nullptr) return nullptr;
    TreeArena::adopt(arena_, root);
    arena_ = nullptr;
    return root;
  }

 private:
  TreeArena* arena_;
};

/// While it lives, the nodes and records this thread makes come from arena
/// (nothing changes when it is null).
class ArenaScope {
 public:
  explicit ArenaScope(TreeArena* arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  TreeArena* previous_;
};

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

/// The same record made beside owner, the node it is stored on (in the
/// node's arena, if it has one).
template <typename Record, typename... Args>
Record* newRecordNear(const void* owner, Args&&... args) {
  static_assert(std::is_trivially_destructible_v<Record>, "records are freed without a destructor");
  static_assert(sizeof(Record) <= kRecordSize && alignof(Record) <= alignof(std::max_align_t));
  return new (allocateNear(owner, kRecordSize)) Record(std::forward<Args>(args)...);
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
