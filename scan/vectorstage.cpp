/*
 * Parses one source file in the language chosen for it, sets that language's vector kinds on the
 * tree, then runs the generator over the tree into an output file; a failed load, open or commit
 * comes back as text.
 */
#include "scan/vectorstage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "languages/languages.h"
#include "parsetree/outputfile.h"
#include "vectors/drivework.h"
#include "vectors/genlog.h"
#include "vectors/nodetables.h"

namespace {

std::string generate(ParseTree* tree, const std::string& vectorFile) {
  // The file lies in a report folder that is put in place whole.
  OutputFile out(vectorFile, OutputFile::IN_PLACE);
  if (out.cFile() == nullptr) return vectorFile + ": " + out.failure();
  // Switched off only after the open check, so that the early return cannot leave progress off for
  // later callers.
  setGeneratorProgress(false);
  auto* driver = new TraGenMain(tree, 30, 1, 3, out.cFile());
  driver->run(0, 0);
  delete driver;
  // Ends up on whatever the setting was before the call.
  setGeneratorProgress(true);
  return out.commit() ? "" : vectorFile + ": cannot write the vectors: " + out.failure();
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
