/*
 * Takes the smaller of two limits on the process: the CPUs in its affinity mask and the tightest
 * cgroup quota. The quota search reads the process's cgroup paths and walks each one up to the
 * root, with one reader for the v2 files and one for v1. Both readers end in cpusOfQuota, and 0
 * means no limit throughout the search, so a missing file imposes none.
 */
#include "grouping/cpugrant.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const char* const CGROUP_ROOT = "/sys/fs/cgroup";

std::string firstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

unsigned affinityCpus() {
  cpu_set_t mask;
  // Fails when the kernel's mask is larger than cpu_set_t; the fallback may give 0, which
  // grantedCpus raises to 1.
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return unsigned(CPU_COUNT(&mask));
  return std::thread::hardware_concurrency();
}

// The least quota on the way from the process's cgroup up to the root: a
// limit on a parent binds its children too. 0 for none.
unsigned tightestQuota(std::string folder, unsigned (*cpusOf)(const std::string& folder)) {
  unsigned tightest = 0;
  for (;;) {
    unsigned cpus = cpusOf(folder);
    if (cpus != 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
    size_t slash = folder.rfind('/');
    // Tested after the read, so that the root folder counts too: a path /a/b is read at b, a and
    // the root.
    if (folder.size() <= std::string(CGROUP_ROOT).size() || slash == std::string::npos) return tightest;
    folder.erase(slash);
  }
}

unsigned cpusOfV2(const std::string& folder) { return cpusOfCpuMax(firstLine(folder + "/cpu.max")); }

unsigned cpusOfV1(const std::string& folder) {
  std::string quota = firstLine(folder + "/cpu.cfs_quota_us"), period = firstLine(folder + "/cpu.cfs_period_us");
  if (quota.empty() || period.empty()) return 0;
  return cpusOfQuota(std::atoll(quota.c_str()), std::atoll(period.c_str()));
}

// /proc/self/cgroup: "0::/path" under cgroup v2, "N:cpu,cpuacct:/path" under v1.
unsigned cgroupCpus() {
  std::ifstream lines("/proc/self/cgroup");
  unsigned tightest = 0;
  for (std::string line; std::getline(lines, line);) {
    size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
    if (path == "/") path.clear();
    unsigned cpus = 0;
    // An empty controller list marks the v2 line. The commas put around a v1 list make cpu match
    // as a whole name, not within cpuset.
    if (controllers.empty()) cpus = tightestQuota(CGROUP_ROOT + path, cpusOfV2);
    else if ((',' + controllers + ',').find(",cpu,") != std::string::npos)
      cpus = tightestQuota(std::string(CGROUP_ROOT) + "/" + controllers + path, cpusOfV1);
    if (cpus != 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
  }
  return tightest;
}

}  // namespace

unsigned cpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return unsigned(std::max<long long>(1, (quota + period - 1) / period));
}

unsigned cpusOfCpuMax(const std::string& text) {
  std::istringstream fields(text);
  std::string quota;
  long long period = 0;
  if (!(fields >> quota >> period) || quota == "max") return 0;
  char* end = nullptr;
  long long microseconds = std::strtoll(quota.c_str(), &end, 10);
  return *end == '\0' ? cpusOfQuota(microseconds, period) : 0;
}

unsigned grantedCpus() {
  unsigned cpus = std::max(1u, affinityCpus());
  unsigned quota = cgroupCpus();
  // 0 must not reach min, which would then grant no CPUs.
  return quota != 0 ? std::min(cpus, quota) : cpus;
}
