#include "scan/vectorstage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "languages/languages.h"
#include "vectors/drivework.h"
#include "vectors/genlog.h"
#include "vectors/nodetables.h"

namespace {

std::string generate(ParseTree* tree, const std::string& vectorFile) {
  FILE* out = fopen(vectorFile.c_str(), "w");
  if (out == nullptr) return vectorFile + ": " + strerror(errno);
  setGeneratorProgress(false);
  auto* driver = new TraGenMain(tree, 30, 1, 3, out);
  driver->run(0, 0);
  delete driver;
  setGeneratorProgress(true);
  bool written = fflush(out) == 0 && !ferror(out);
  if (fclose(out) != 0) written = false;
  return written ? "" : vectorFile + ": cannot write the vectors: " + strerror(errno);
}

}  // namespace

std::string writeVectorsOfFile(const std::string& source, const std::string& vectorFile) {
  std::string error;
  // As kindred-vec reads it.
  const Language& language = languageFor(source);
  ParseTree* tree = language.load(source, &error, nullptr);
  if (tree == nullptr) return error;
  setVectorKinds(tree, language.vectors);
  std::string failure = generate(tree, vectorFile);
  delete tree;
  return failure;
}
