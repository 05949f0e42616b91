// Any bytes as a --baseline and as a .kindred.json: one reason or the
// settings, never a crash, whatever the nesting, numbers or types.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/classfilter.h"
#include "scan/scanconfig.h"

namespace {

const std::vector<OptionName> KNOWN = {{"jobs", true, 'j'}, {"exclude", true, 'x'}, {"vectors", false, 'v'}};

// The readers take a path: the input goes into a file of this process's own.
std::string inputFile() {
  static const std::string path = "/tmp/kindred-fuzz-config-" + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  inputFile();  // made first, so that it is destroyed after the file is removed
  atexit([] { remove(inputFile().c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fopen(inputFile().c_str(), "wb");
  if (file == nullptr) return 0;
  fwrite(data, 1, size, file);
  fclose(file);
  ClassFilter filter;
  std::string error;
  if (!readBaseline(inputFile(), filter, error) && error.empty()) __builtin_trap();
  std::vector<OptionSetting> settings;
  bool unreadable = false;
  error.clear();
  if (!readConfigFile(inputFile(), KNOWN, settings, error, unreadable) && error.empty()) __builtin_trap();
  return 0;
}
