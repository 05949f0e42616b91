// kindred-tree [--force | --check] FILE...: parses each PHP file and writes
// its parse tree as FILE.grp and FILE.dot, so that anyone can see what tree a
// piece of PHP gets; --check only parses, for checking many files at once.
#include <cstdio>
#include <cstring>
#include <string>

#include "phpparse/frontend.h"
#include "phpparse/phpfile.h"

namespace {

enum ExitStatus { EXIT_OK = 0, EXIT_SOME_FILE_FAILED = 1, EXIT_USAGE = 2 };

const char* const USAGE = "Usage: kindred-tree [--force | --check] FILE...\n";

// The tree of the file with line ranges, token ranges and token counts, or
// null after one line on standard error.
ParseTree* parseForDump(const char* path) {
  std::string error;
  bool unreadable = false;
  ParseTree* tree = loadPhpFile(path, &error, &unreadable);
  if (tree == nullptr) {
    if (unreadable)
      fprintf(stderr, "kindred-tree: %s: %s\n", path, error.c_str());
    else
      fprintf(stderr, "%s\n", error.c_str());
    return nullptr;
  }
  TokenCounter().traverse(tree->root, nullptr, PREORDER);
  return tree;
}

bool dumpFile(const char* path, bool force, bool checkOnly) {
  ParseTree* tree = parseForDump(path);
  if (tree == nullptr) return false;
  if (checkOnly) {
    delete tree;
    return true;
  }
  bool dumped = tree->dumpParseTree(nullptr, force);
  bool drawn = tree->outputParseTree2Dot(nullptr, force);
  delete tree;
  return dumped && drawn;
}

}  // namespace

int main(int argc, char** argv) {
  bool force = false, checkOnly = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0'; first++) {
    if (strcmp(argv[first], "--force") == 0) {
      force = true;
    } else if (strcmp(argv[first], "--check") == 0) {
      checkOnly = true;
    } else if (strcmp(argv[first], "--help") == 0) {
      fputs(USAGE, stdout);
      return EXIT_OK;
    } else if (strcmp(argv[first], "--") == 0) {
      first++;
      break;
    } else {
      fprintf(stderr, "kindred-tree: unknown option %s\n%s", argv[first], USAGE);
      return EXIT_USAGE;
    }
  }
  if (first == argc) {
    fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  id_init();
  int status = EXIT_OK;
  for (int i = first; i < argc; i++)
    if (!dumpFile(argv[i], force, checkOnly)) status = EXIT_SOME_FILE_FAILED;
  return status;
}
