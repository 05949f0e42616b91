/*
 * Counts the calls per index for empty work, zero threads and more threads than items; with zero
 * threads the caller does everything.
 */
#include "scan/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(Parallel, CallsEveryIndexOnce) {
  for (size_t count : {0, 1, 5, 200}) {
    for (int threads : {0, 1, 4, 300}) {
      std::vector<std::atomic<int>> calls(count);
      forEachOnThreads(count, threads, [&](size_t index) { calls[index]++; });
      for (size_t i = 0; i < count; i++) EXPECT_EQ(calls[i], 1) << i << " of " << count << ", " << threads;
    }
  }
}

}  // namespace
