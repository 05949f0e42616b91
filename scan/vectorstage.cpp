#include "scan/vectorstage.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "parsetree/frontend.h"
#include "vectors/drivework.h"
#include "vectors/nodetables.h"

namespace {

// Sends standard error to a scratch file for the length of one job, so the
// generator's progress lines stay off the user's terminal while the parser's
// message can still be reported.
class CapturedErrors {
 public:
  CapturedErrors() : scratch(tmpfile()), saved(dup(STDERR_FILENO)) {
    fflush(stderr);
    if (scratch != nullptr && saved >= 0) dup2(fileno(scratch), STDERR_FILENO);
  }
  ~CapturedErrors() {
    fflush(stderr);
    if (saved >= 0) {
      dup2(saved, STDERR_FILENO);
      close(saved);
    }
    if (scratch != nullptr) fclose(scratch);
  }
  /// The first line that says what went wrong, else the last line written.
  std::string message() {
    fflush(stderr);
    if (scratch == nullptr) return "";
    rewind(scratch);
    char line[1024];
    std::string last;
    while (fgets(line, sizeof line, scratch) != nullptr) {
      last = line;
      if (last.find("error") != std::string::npos) break;
    }
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    return last;
  }

 private:
  FILE* scratch;
  int saved;
};

ParseTree* parseSource(const std::string& source, FILE* in) {
  setParseFileName(source.c_str());
  yyrestart(in);
  yyparse();
  fclose(in);
  yyin = nullptr;
  if (root == nullptr) return nullptr;
  root->lineRange();
  auto* tree = new ParseTree(root, typeCount(id2name), &id2name, &name2id);
  root = nullptr;
  tree->filename = source;
  initNodes(tree->relevantNodeIds, relNodes);
  initNodes(tree->atomicNodeIds, atomicNodes);
  initNodes(tree->valParentNodeIds, valParents);
  return tree;
}

JobOutcome generate(ParseTree* tree, const std::string& vectorFile) {
  FILE* out = fopen(vectorFile.c_str(), "w");
  if (out == nullptr) return {false, vectorFile + ": " + strerror(errno)};
  auto* driver = new TraGenMain(tree, 30, 1, 3, out);
  driver->run(0, 0);
  delete driver;
  bool written = fflush(out) == 0 && !ferror(out);
  if (fclose(out) != 0) written = false;
  if (!written) return {false, vectorFile + ": cannot write the vectors"};
  return {true, ""};
}

}  // namespace

JobOutcome writeVectorsOfFile(const std::string& source, const std::string& vectorFile) {
  FILE* in = fopen(source.c_str(), "r");
  if (in == nullptr) return {false, std::string("cannot open: ") + strerror(errno)};
  CapturedErrors errors;
  ParseTree* tree = parseSource(source, in);
  if (tree == nullptr) {
    std::string why = errors.message();
    return {false, why.empty() ? "does not parse" : why};
  }
  JobOutcome outcome = generate(tree, vectorFile);
  delete tree;
  return outcome;
}
