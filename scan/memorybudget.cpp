/*
 * Reads a memory limit from text and derives from it how many threads and how much cache the scan
 * may use. A limit of 0 returns the defaults before any measuring. Otherwise the cache sizes come
 * from headroom(), which reads resident memory at the moment of the call, so later calls can give
 * smaller answers. A MemoryWatch polls the same reading on its own thread until stop() or the
 * first overrun.
 */
#include "scan/memorybudget.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <limits>

bool parseMemorySize(const std::string& text, uint64_t& bytes) {
  size_t digits = 0;
  while (digits < text.size() && isdigit(static_cast<unsigned char>(text[digits]))) digits++;
  // Eighteen digits always fit in 64 bits, so stoull below cannot throw.
  if (digits == 0 || digits > 18) return false;
  uint64_t unit = 1;
  std::string suffix = text.substr(digits);
  if (suffix == "K" || suffix == "k") unit = uint64_t(1) << 10;
  else if (suffix == "M" || suffix == "m") unit = uint64_t(1) << 20;
  else if (suffix == "G" || suffix == "g") unit = uint64_t(1) << 30;
  else if (!suffix.empty()) return false;
  uint64_t count = std::stoull(text.substr(0, digits));
  // Dividing first keeps the product from wrapping: with G the largest count accepted is 2^34 - 1.
  if (count == 0 || count > std::numeric_limits<uint64_t>::max() / unit) return false;
  bytes = count * unit;
  return true;
}

// The second field of /proc/self/statm: resident pages.
uint64_t residentBytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long size = 0, resident = 0;
  int read = fscanf(statm, "%llu %llu", &size, &resident);
  fclose(statm);
  long page = sysconf(_SC_PAGESIZE);
  return read == 2 && page > 0 ? resident * uint64_t(page) : 0;
}

uint64_t MemoryBudget::headroom() const {
  uint64_t held = residentBytes();
  // The values are unsigned, so subtracting past the limit would wrap to a huge headroom.
  return held < limit_ ? limit_ - held : 0;
}

unsigned MemoryBudget::threadsFor(unsigned wanted, const std::vector<uint64_t>& sizesLargestFirst) const {
  if (limit_ == 0) return wanted;
  uint64_t trees = 0;
  unsigned threads = 0;
  for (uint64_t size : sizesLargestFirst) {
    trees += size * TREE_BYTES_PER_SOURCE_BYTE;
    // The current file is already counted in trees. With a limit of 800M and files of 600K, the
    // first takes 234 MiB and the second would make 468, past 400, so one thread results.
    if (threads == wanted || (threads > 0 && trees > limit_ / 2)) break;
    threads++;
  }
  return std::max(threads, 1u);
}

uint64_t MemoryBudget::verdictSourceBudget() const {
  if (limit_ == 0) return DEFAULT_VERDICT_SOURCE;
  return std::clamp<uint64_t>(headroom() / 4 / TREE_BYTES_PER_SOURCE_BYTE, 1, DEFAULT_VERDICT_SOURCE);
}

size_t MemoryBudget::maskWords(unsigned threads) const {
  if (limit_ == 0) return DEFAULT_MASK_WORDS;
  // With 1 GiB left and 4 threads, each gets 32 MiB, which is 4194304 words.
  uint64_t words = headroom() / 8 / std::max(threads, 1u) / sizeof(uint64_t);
  return size_t(std::min<uint64_t>(words, DEFAULT_MASK_WORDS));
}

bool MemoryBudget::overrun() const { return limit_ != 0 && residentBytes() > limit_; }

std::string MemoryBudget::stopMessage() const {
  return "out of memory: the scan needs more than --max-memory " + std::to_string(limit_ >> 20) +
         "M; scan fewer files at once or allow more";
}

MemoryWatch::MemoryWatch(const MemoryBudget& budget, std::function<void()> overrun) {
  if (budget.limit() != 0) thread_ = std::thread(&MemoryWatch::watch, this, budget, std::move(overrun));
}

void MemoryWatch::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the watcher cannot miss the wake between testing the flag and going
    // to sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  // Not joinable without a limit or after an earlier stop(), so the destructor may call this
  // again.
  if (thread_.joinable()) thread_.join();
}

// The first reading comes at once: a limit the process is already past
// stops even a scan that would end within the first interval.
void MemoryWatch::watch(MemoryBudget budget, std::function<void()> overrun) {
  // Held except while waiting, so overrun must not call stop(): it would lock a mutex its own
  // thread holds.
  std::unique_lock<std::mutex> lock(mutex_);
  do {
    if (budget.overrun()) {
      overrun();
      return;
    }
  } while (!wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopping_; }));
}
