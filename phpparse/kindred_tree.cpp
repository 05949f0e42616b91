// kindred-tree [--force | --check] FILE...: parses each file (PHP, or Java
// by its extension) and writes its parse tree as FILE.grp and FILE.dot, so
// that anyone can see what tree a piece of code gets; --check only parses,
// for checking many files at once.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "languages/languages.h"
#include "parsetree/printable.h"
#include "languages/languages.h"
#include "phpparse/frontend.h"
#include "version.h"

namespace {

enum ExitStatus { EXIT_OK = 0, EXIT_SOME_FILE_FAILED = 1, EXIT_USAGE = 2 };

const char* const USAGE = "Usage: kindred-tree [--force | --check] FILE...\n";

// Help and version go to standard output, which must take them.
int printed(const std::string& text) {
  if (fputs(text.c_str(), stdout) >= 0 && fflush(stdout) == 0) return EXIT_OK;
  fprintf(stderr, "kindred-tree: cannot write standard output: %s\n", strerror(errno));
  return EXIT_SOME_FILE_FAILED;
}

// The tree of the file with line ranges, token ranges and token counts, or
// null after one line on standard error.
ParseTree* parseForDump(const char* path) {
  std::string error;
  bool unreadable = false;
  const Language& language = languageFor(path);
  ParseTree* tree = language.load(path, &error, &unreadable);
  if (tree == nullptr) {
    if (unreadable)
      fprintf(stderr, "kindred-tree: %s: %s\n", printable(path).c_str(), printable(error).c_str());
    else
      fprintf(stderr, "%s\n", printable(error).c_str());
    return nullptr;
  }
  TokenCounter().traverse(tree->root, nullptr, PREORDER);
  return tree;
}

// Only a regular file is read, and only regular files are written over: a
// device or a fifo would be read forever or dumped beside ("/dev/null.grp"),
// and --force must not truncate what a link leads to.
bool isDumpable(const char* path) {
  struct stat status;
  if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
    fprintf(stderr, "kindred-tree: %s: not a regular file\n", printable(path).c_str());
    return false;
  }
  for (const char* suffix : {".grp", ".dot"}) {
    std::string target = std::string(path) + suffix;
    if (lstat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      fprintf(stderr, "kindred-tree: %s: exists and is not a regular file\n", printable(target).c_str());
      return false;
    }
  }
  return true;
}

bool dumpFile(const char* path, bool force, bool checkOnly) {
  if (!isDumpable(path)) return false;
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
    } else if (strcmp(argv[first], "--help") == 0 || strcmp(argv[first], "-h") == 0) {
      return printed(USAGE);
    } else if (strcmp(argv[first], "--version") == 0) {
      return printed(std::string("kindred-tree ") + KINDRED_VERSION + "\n");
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
