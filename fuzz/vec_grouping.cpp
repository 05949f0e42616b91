// Any bytes as a ".vec" file: the reader, then the grouping of what it
// accepted into clusters and their clone lines.
#include <cstdio>
#include <string>
#include <vector>

#include "grouping/cloneout.h"
#include "grouping/grouping.h"
#include "grouping/vecread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  FILE* in = fmemopen(text.data(), text.size(), "r");
  if (in == nullptr) return 0;  // an empty input
  VectorSet vectors;
  readVectors(in, "fuzz.vec", vectors, [](const std::string&) {});
  fclose(in);
  if (vectors.size() == 0) return 0;
  GroupingOptions options;
  options.threads = 1;
  std::vector<CloneCluster> clusters;
  GroupingStats stats;
  std::string error;
  if (!groupVectors(vectors, options, clusters, stats, error)) return 0;
  for (const CloneCluster& cluster : clusters) clusterText(vectors, cluster);
  return 0;
}
