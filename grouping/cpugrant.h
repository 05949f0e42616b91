// How many CPUs this process may really use: a container or a CI runner
// grants fewer than the machine has, through the affinity mask or a cgroup
// CPU quota, and a thread per machine core then only adds contention.
#pragma once

#include <string>

/// The CPUs of the affinity mask, or fewer when a cgroup quota of this
/// process or of a cgroup above it allows fewer; at least 1.
unsigned grantedCpus();

/// The CPUs a quota of `quota` microseconds per `period` allows, rounded
/// up (150000 per 100000: 2); 0 for no limit (a quota or period <= 0).
unsigned cpusOfQuota(long long quota, long long period);

/// The CPUs a cgroup v2 "cpu.max" file's text allows ("200000 100000": 2,
/// "max 100000": 0 for no limit); 0 too for text it cannot read.
unsigned cpusOfCpuMax(const std::string& text);
