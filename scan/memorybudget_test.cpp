#include "scan/memorybudget.h"

#include <gtest/gtest.h>

namespace {

TEST(MemorySize, ReadsBytesAndPowersOf1024) {
  const struct {
    const char* text;
    bool valid;
    uint64_t bytes;
  } cases[] = {
      {"4096", true, 4096},         {"512M", true, 512ull << 20}, {"2G", true, 2ull << 30},
      {"64k", true, 64ull << 10},   {"1g", true, 1ull << 30},     {"0", false, 0},
      {"", false, 0},               {"M", false, 0},              {"2GB", false, 0},
      {"1.5G", false, 0},           {"-1M", false, 0},            {" 2G", false, 0},
      {"99999999999999999G", false, 0},
  };
  for (const auto& c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(parseMemorySize(c.text, bytes), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(MemoryBudget, NoLimitKeepsTheDefaults) {
  MemoryBudget none;
  EXPECT_EQ(none.threadsFor(16, {1u << 20}), 16u);
  EXPECT_EQ(none.verdictSourceBudget(), MemoryBudget::DEFAULT_VERDICT_SOURCE);
  EXPECT_EQ(none.maskWords(16), MemoryBudget::DEFAULT_MASK_WORDS);
  EXPECT_FALSE(none.overrun());
}

// A limit below what the process already holds leaves no room: one thread,
// the smallest caches, and the check says stop.
TEST(MemoryBudget, ALimitShrinksThreadsAndCaches) {
  uint64_t held = residentBytes();
  ASSERT_GT(held, 0u);
  MemoryBudget tight(held / 2);
  EXPECT_EQ(tight.threadsFor(16, {1u << 20, 1u << 20}), 1u);
  EXPECT_EQ(tight.verdictSourceBudget(), 1u);
  EXPECT_EQ(tight.maskWords(16), 0u);
  EXPECT_TRUE(tight.overrun());

  // 1 GiB: half of it holds the trees of the largest file and the next
  // ones as long as they fit, never fewer than one thread nor more than wanted.
  MemoryBudget gib(1ull << 30);
  const std::vector<uint64_t> sizes = {1u << 20, 200u << 10, 200u << 10, 100u << 10};
  EXPECT_EQ(gib.threadsFor(16, sizes), 2u);  // 400 + 78 MiB; the third would pass 512
  EXPECT_EQ(gib.threadsFor(1, sizes), 1u);
  EXPECT_EQ(gib.threadsFor(16, {4u << 20}), 1u);
  EXPECT_EQ(gib.threadsFor(16, {}), 1u);
  EXPECT_LE(gib.verdictSourceBudget(), MemoryBudget::DEFAULT_VERDICT_SOURCE);
  EXPECT_FALSE(gib.overrun());
}

}  // namespace
