/*
 * Shares out indices through one atomic counter, so threads that finish early simply take more.
 */
#include "scan/parallel.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void forEachOnThreads(size_t count, int threads, const std::function<void(size_t index)>& work) {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t index = next++; index < count; index = next++) work(index);
  };
  std::vector<std::thread> helpers;
  // Starts at 1 because the caller drains too: 4 threads for 5 items means 3 helpers.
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
