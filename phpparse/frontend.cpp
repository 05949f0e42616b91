// The front end's globals around the generated scanner and parser.
#include <string>

#include <unistd.h>

#include "parsetree/frontend.h"
#include "phpparse/scanner_state.h"
#include "php_grammar.hpp"

thread_local FILE* yyin = nullptr;
thread_local Tree* root = nullptr;

namespace {

thread_local std::string parseName;

}  // namespace

void yyrestart(FILE* f) {
  yyin = f;
  restartScanner(f);
}

void prepareScanner() {
  if (!claimFreshScanner(yyin)) restartScanner(yyin);
}

int yylex(Tree** value) {
  *value = nullptr;
  if (yyin == nullptr) {
    fprintf(stderr, "%s: no input stream to parse\n", currentFileName());
    return YYerror;
  }
  return scanToken(value);
}

void setParseFileName(const char* name) { parseName = name ? name : ""; }

// Without a name from the caller, the path the stream was opened with.
const char* currentFileName() {
  thread_local std::string fromStream;
  if (!parseName.empty()) return parseName.c_str();
  if (yyin != nullptr) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(yyin));
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length > 0) return fromStream.assign(path, length).c_str();
  }
  return "-";
}
