// Any bytes as a clone line: the reader without the regex engine must find
// exactly what the patterns find.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bugfilter/scanbase.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TokenTreeMap::init_shared_data();
  return 0;
}

namespace {

bool sameFields(const _ClonePointT& a, const _ClonePointT& b) {
  bool sameDistance = a.dist == b.dist || (a.dist != a.dist && b.dist != b.dist);  // NaN cannot come, but...
  return a.text == b.text && a.file == b.file && a.index == b.index && sameDistance && a.line == b.line &&
         a.offset == b.offset && a.tbid == b.tbid && a.teid == b.teid && a.node_kind == b.node_kind &&
         a.node_num == b.node_num && a.nvars == b.nvars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A line is a C string: it ends at its first NUL.
  std::string line(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  _ClonePointT byPatterns, byScanning;
  bool parsed = byPatterns.parse(line.data(), TokenTreeMap::clonePatterns(), CLONE_PATTERN_COUNT);
  bool read = byScanning.read(line.c_str());
  if (parsed != read || (parsed && !sameFields(byPatterns, byScanning))) abort();
  return 0;
}
