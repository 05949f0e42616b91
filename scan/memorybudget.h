// How much memory the scan may hold (--max-memory), what its caches and its
// threads shrink to under that limit, and the check that stops the scan
// once the process holds more.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// Reads a size as --max-memory takes it: a whole number of bytes, or of
/// K, M or G (powers of 1024, either case). False for anything else and for 0.
bool parseMemorySize(const std::string& text, uint64_t& bytes);

/// The resident memory of the process now, in bytes; 0 when it cannot be told.
uint64_t residentBytes();

/// A limit on the scan's resident memory; 0 is none, and every answer is
/// then the scan's default.
class MemoryBudget {
 public:
  /// What a file's parse tree takes, per byte of source, on files that
  /// nest deeply or are one long list (79 on average).
  static constexpr uint64_t TREE_BYTES_PER_SOURCE_BYTE = 400;
  static constexpr uint64_t DEFAULT_VERDICT_SOURCE = 4u << 20;
  static constexpr size_t DEFAULT_MASK_WORDS = size_t(1) << 24;  // 128 MiB

  explicit MemoryBudget(uint64_t limit = 0) : limit_(limit) {}

  uint64_t limit() const { return limit_; }
  /// Threads to parse on, given the files' sizes, largest first: each
  /// thread keeps the blocks of the largest tree it built (the threads take
  /// the largest files first), and together they may take half the limit.
  unsigned threadsFor(unsigned wanted, const std::vector<uint64_t>& sizesLargestFirst) const;
  /// Bytes of source whose trees the verdict stage holds at once: at most
  /// the default, and trees that fit a quarter of what is left.
  uint64_t verdictSourceBudget() const;
  /// Words of token masks one of threads may keep: at most the default,
  /// and together an eighth of what is left.
  size_t maskWords(unsigned threads) const;
  /// Whether the process holds more than the limit.
  bool overrun() const;
  /// The one line the scan stops with past the limit.
  std::string stopMessage() const;

 private:
  uint64_t headroom() const;

  uint64_t limit_;
};

/// Reads the resident memory every 10 ms on a thread of its own, and calls
/// overrun (on that thread, once) when the process holds more than the
/// budget's limit: the stages need not check it themselves. No thread
/// without a limit.
class MemoryWatch {
 public:
  MemoryWatch(const MemoryBudget& budget, std::function<void()> overrun);
  ~MemoryWatch() { stop(); }
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;
  void stop();

 private:
  void watch(MemoryBudget budget, std::function<void()> overrun);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};
