#include "scan/vectorstage.h"

#include "parsetree/outputfile.h"
#include "phpparse/phpfile.h"
#include "vectors/drivework.h"
#include "vectors/genlog.h"
#include "vectors/nodetables.h"

namespace {

// The tree's node tables, as kindred-vec sets them.
void addNodeTables(ParseTree* tree) {
  initNodes(tree->relevantNodeIds, relNodes);
  initNodes(tree->atomicNodeIds, atomicNodes);
  initNodes(tree->valParentNodeIds, valParents);
}

std::string generate(ParseTree* tree, const std::string& vectorFile) {
  // The file lies in a report folder that is put in place whole.
  OutputFile out(vectorFile, OutputFile::IN_PLACE);
  if (out.cFile() == nullptr) return vectorFile + ": " + out.failure();
  setGeneratorProgress(false);
  auto* driver = new TraGenMain(tree, 30, 1, 3, out.cFile());
  driver->run(0, 0);
  delete driver;
  setGeneratorProgress(true);
  return out.commit() ? "" : vectorFile + ": cannot write the vectors: " + out.failure();
}

}  // namespace

std::string writeVectorsOfFile(const std::string& source, const std::string& vectorFile) {
  std::string error;
  ParseTree* tree = loadPhpFile(source, &error);
  if (tree == nullptr) return error;
  addNodeTables(tree);
  std::string failure = generate(tree, vectorFile);
  delete tree;
  return failure;
}
