#include "grouping/workpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Loops started inside loops, as the grouping nests a band's search in the
// loop over bands: every item runs exactly once, and nothing waits forever.
TEST(WorkPool, RunsEveryItemOfNestedLoopsOnce) {
  for (unsigned threads : {1u, 4u}) {
    WorkPool pool(threads);
    std::vector<std::atomic<int>> runs(40 * 300);
    pool.forEach(40, [&](size_t outer) {
      forEachRun(&pool, 300, 7, [&](size_t first, size_t last) {
        for (size_t inner = first; inner < last; inner++) runs[outer * 300 + inner]++;
      });
    });
    for (const std::atomic<int>& count : runs) ASSERT_EQ(count, 1) << threads << " threads";
  }
}

// Many short loops on many threads: a thread woken for a loop that others
// empty before it joins must find its way back to waiting.
TEST(WorkPool, ShortLoopsEmptiedByOthersBeforeAThreadJoins) {
  WorkPool pool(8);
  std::atomic<long> total{0};
  for (int round = 0; round < 20000; round++) pool.forEach(2 + round % 3, [&](size_t) { total++; });
  long expected = 0;
  for (int round = 0; round < 20000; round++) expected += 2 + round % 3;
  EXPECT_EQ(total, expected);
}

}  // namespace
