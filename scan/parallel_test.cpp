/*
 * Tries the helpers over grids of counts, thread numbers and run lengths, with zeros and more
 * threads than items among them.
 */
#include "scan/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

TEST(Parallel, CallsEveryIndexOnce) {
  for (size_t count : {0, 1, 5, 200}) {
    for (int threads : {0, 1, 4, 300}) {
      // Atomic, so that an index handed out twice would be counted as 2 and not lost in a data
      // race.
      std::vector<std::atomic<int>> calls(count);
      forEachOnThreads(count, threads, [&](size_t index) { calls[index]++; });
      for (size_t i = 0; i < count; i++) EXPECT_EQ(calls[i], 1) << i << " of " << count << ", " << threads;
    }
  }
}

// The runs' texts, joined, are the items in order, whatever the threads and
// however the count divides into runs.
TEST(Parallel, FormatsRunsInOrder) {
  for (size_t count : {0, 1, 7, 64, 65}) {
    // Length 0 is treated as 1; with length 8, count 64 fills 8 runs and 65 needs a ninth.
    for (size_t runLength : {0, 1, 8, 100}) {
      std::string whole, expected;
      for (size_t i = 0; i < count; i++) expected += std::to_string(i) + ",";
      auto format = [](std::ostream& out, size_t first, size_t last) {
        for (size_t i = first; i < last; i++) out << i << ",";
      };
      for (const std::string& run : formattedInRuns(count, runLength, 4, format)) whole += run;
      EXPECT_EQ(whole, expected) << count << " in runs of " << runLength;
    }
  }
}

}  // namespace
