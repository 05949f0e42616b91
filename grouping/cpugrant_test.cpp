/*
 * Checks the quota arithmetic on fixed texts, and grantedCpus by bounds alone, since its value
 * depends on the machine running the test.
 */
#include "grouping/cpugrant.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CpuGrant, QuotasRoundUpToWholeCpus) {
  struct Case {
    const char* cpuMax;
    unsigned cpus;
  };
  const Case cases[] = {
      {"200000 100000", 2}, {"150000 100000", 2}, {"50000 100000", 1}, {"max 100000", 0},
      {"", 0},              {"-1 100000", 0},     {"100000 0", 0},     {"2x 100000", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cpusOfCpuMax(c.cpuMax), c.cpus) << c.cpuMax;
  EXPECT_EQ(cpusOfQuota(-1, 100000), 0u) << "cgroup v1's no limit";
}

TEST(CpuGrant, NeverMoreThanTheMachineNorFewerThanOne) {
  unsigned cpus = grantedCpus();
  EXPECT_GE(cpus, 1u);
  // 0 means the library cannot tell the count, which leaves no upper bound to check.
  if (std::thread::hardware_concurrency() != 0) {
    EXPECT_LE(cpus, std::thread::hardware_concurrency());
  }
}
