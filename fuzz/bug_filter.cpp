// Any bytes as a PHP file and a clone cluster of it, split at the first NUL:
// the bug filter end to end, as kindred-bugs runs it. "@@" in the cluster
// stands for the file's path.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bugfilter/scanweb.h"
#include "languages/php.h"
#include "phpparse/frontend.h"

namespace {

std::string sourcePath;

std::string withPath(std::string cluster) {
  for (size_t at = 0; (at = cluster.find("@@", at)) != std::string::npos; at += sourcePath.size())
    cluster.replace(at, 2, sourcePath);
  return cluster;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  id_init();
  TokenTreeMap::init_shared_data();
  sourcePath = "/tmp/kindred-fuzz-" + std::to_string(getpid()) + ".php";
  atexit([] { unlink(sourcePath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string cluster = split == std::string::npos ? "" : input.substr(split + 1);
  std::ofstream(sourcePath, std::ios::binary) << input.substr(0, split);
  ContextInconsistency_PHP rules(phpLanguage());
  rules.initNodes(phpLanguage().contextualKinds);
  std::istringstream lines(withPath(cluster));
  rules.readCluster(lines);
  rules.runRules();
  if (isClusterReported(rules.filterMask(), rules.buggyScores())) {
    std::ostringstream report;
    rules.outputCluster(report);
  }
  // The engine's parse cache keeps its trees for the process's life; each
  // input brings its own file.
  for (auto& [file, tree] : rules.parseCache().release()) delete tree;
  return 0;
}
