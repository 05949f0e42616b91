/*
 * Threads draw indexes from one shared atomic counter, so a thread with cheap items takes more of
 * them, and formatting draws whole runs the same way.
 */
#include "scan/parallel.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

void forEachOnThreads(size_t count, int threads, const std::function<void(size_t index)>& work) {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t index = next++; index < count; index = next++) work(index);
  };
  std::vector<std::thread> helpers;
  // Starts at 1 because the caller drains too: count 5 with 4 threads starts 3 helpers.
  for (size_t helper = 1; helper < count && helper < static_cast<size_t>(threads); helper++) {
    try {
      helpers.emplace_back(drain);
    } catch (const std::system_error&) {
      break;
    }
  }
  drain();
  for (std::thread& helper : helpers) helper.join();
}

std::vector<std::string> formattedInRuns(size_t count, size_t runLength, int threads,
                                         const std::function<void(std::ostream& out, size_t first, size_t last)>& format) {
  runLength = std::max<size_t>(runLength, 1);
  // Rounds up: 65 items in runs of 8 make 9 runs, the last with one item.
  std::vector<std::string> runs((count + runLength - 1) / runLength);
  forEachOnThreads(runs.size(), threads, [&](size_t run) {
    std::ostringstream text;
    format(text, run * runLength, std::min(count, (run + 1) * runLength));
    // Each run fills its own slot, so no lock is needed.
    runs[run] = std::move(text).str();
  });
  return runs;
}
