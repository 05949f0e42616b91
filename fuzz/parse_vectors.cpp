// Any bytes as a PHP file: the scanner, the parser and the vector generator,
// whose output must read back whole: every vector it writes is one the
// ".vec" reader accepts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "grouping/vecread.h"
#include "phpparse/frontend.h"
#include "vectors/drivework.h"
#include "vectors/genlog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  id_init();
  setGeneratorProgress(false);
  return 0;
}

namespace {

// The vectors of tree, as kindred-vec writes them with its defaults.
std::string vectorsOf(ParseTree* tree) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  auto* driver = new TraGenMain(tree, 30, 1, 3, out);
  driver->run(0, 0);
  delete driver;
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseTree* tree = parsedTree(std::string(reinterpret_cast<const char*>(data), size));
  if (tree == nullptr) return 0;
  std::string vectors = vectorsOf(tree);
  delete tree;
  FILE* in = fmemopen(vectors.data(), vectors.size(), "r");
  if (in == nullptr) return 0;  // nothing written
  VectorSet read;
  ReadStatus status = readVectors(in, "fuzz.php.vec", read, [&](const std::string& warning) {
    fprintf(stderr, "the generator wrote what the reader refuses: %s\n", warning.c_str());
    abort();
  });
  fclose(in);
  if (status != ReadStatus::OK) abort();
  return 0;
}
