#include "parsetree/nodepool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Block {
  std::size_t size;
  unsigned char* bytes;
};

// Fills every block with its own byte and checks that none was overwritten
// by another: blocks of every size, reused after release, never overlap.
TEST(NodePool, BlocksOfEverySizeStayApartThroughReuse) {
  std::vector<Block> live;
  for (int round = 0; round < 3; round++) {
    for (std::size_t size = 1; size <= nodepool::kLargestBlock + 40; size += 7) {
      auto* bytes = static_cast<unsigned char*>(nodepool::allocate(size));
      // Aligned for any object of that size: to the largest power of two
      // that divides the rounded size, up to max_align_t.
      std::size_t rounded = (size + 7) / 8 * 8;
      std::size_t alignment = std::min<std::size_t>(rounded & (~rounded + 1), alignof(std::max_align_t));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % alignment, 0u) << size;
      std::memset(bytes, static_cast<int>(live.size() & 0xff), size);
      live.push_back({size, bytes});
    }
    // Free every other block so the next round reuses them.
    for (std::size_t i = 0; i < live.size(); i += 2) nodepool::release(live[i].bytes, live[i].size);
    std::vector<Block> kept;
    for (std::size_t i = 1; i < live.size(); i += 2) kept.push_back(live[i]);
    for (const Block& block : kept) {
      unsigned char expected = block.bytes[0];
      for (std::size_t at = 0; at < block.size; at++) ASSERT_EQ(block.bytes[at], expected);
    }
    live = kept;
  }
  for (const Block& block : live) nodepool::release(block.bytes, block.size);
}

TEST(NodePool, ABlockMayBeFreedByAnotherThread) {
  std::vector<void*> blocks;
  std::thread maker([&] {
    for (int i = 0; i < 1000; i++) blocks.push_back(nodepool::newRecord<std::pair<long, long>>(i, i));
  });
  maker.join();
  for (void* block : blocks) nodepool::releaseRecord(block);
  auto* reused = nodepool::newRecord<std::pair<long, long>>(7, 8);
  EXPECT_EQ(reused->second, 8);
  nodepool::releaseRecord(reused);
}

}  // namespace
