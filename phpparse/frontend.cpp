// The front end's globals around the generated scanner and parser.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "parsetree/printable.h"
#include "parsetree/sourcefile.h"
#include "phpparse/frontend.h"
#include "phpparse/phpfile.h"
#include "phpparse/scanner_state.h"
#include "php_grammar.hpp"

using namespace phpscan;

thread_local FILE* phpin = nullptr;
thread_local Tree* phproot = nullptr;

namespace {

thread_local std::string parseName;
/// Where this thread's parse problems go; null: standard error.
thread_local std::string* problemSink = nullptr;

}  // namespace

void phprestart(FILE* f) {
  phpin = f;
  restartScanner(f);
}

void phpscan::prepareScanner() {
  if (!claimFreshScanner(phpin)) restartScanner(phpin);
}

int phplex(Tree** value) {
  *value = nullptr;
  if (phpin == nullptr) {
    reportParseProblem("%s: no input stream to parse", currentFileName());
    return PHPerror;
  }
  return scanToken(value);
}

void setParseFileName(const char* name) { parseName = name ? name : ""; }

// Without a name from the caller, the path the stream was opened with.
const char* phpscan::currentFileName() {
  thread_local std::string fromStream;
  if (!parseName.empty()) return parseName.c_str();
  if (phpin != nullptr) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(phpin));
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length > 0) return fromStream.assign(path, length).c_str();
  }
  return "-";
}

void phpscan::reportParseProblem(const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (problemSink == nullptr) {
    fprintf(stderr, "%s\n", printable(line).c_str());
  } else if (problemSink->empty()) {
    // The first problem names the cause; later ones follow from it.
    *problemSink = line;
  }
}

Tree* parsePhpText(const std::string& text, const std::string& name, std::string* error) {
  std::string problems;
  // fmemopen refuses an empty buffer; an empty file reads as a one-byte one
  // would not, so it gets a stream of its own.
  FILE* in = text.empty() ? tmpfile() : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (in == nullptr) {
    if (error != nullptr) *error = name + ": cannot open a stream on the text";
    return nullptr;
  }
  std::string* savedSink = problemSink;
  problemSink = &problems;
  setParseFileName(name.c_str());
  phprestart(in);
  phpparse();
  fclose(in);
  phpin = nullptr;
  problemSink = savedSink;
  Tree* tree = phproot;
  phproot = nullptr;
  if (tree == nullptr && error != nullptr) *error = problems.empty() ? name + ": does not parse" : problems;
  return tree;
}

Tree* parsePhpFile(const std::string& path, std::string* error, std::string* text) {
  std::string source;
  if (!readSourceFile(path, source, error)) return nullptr;
  Tree* tree = parsePhpText(source, path, error);
  if (text != nullptr) *text = std::move(source);
  return tree;
}

ParseTree* loadPhpFile(const std::string& path, std::string* error, bool* unreadable) {
  std::string source;
  bool read = readSourceFile(path, source, error);
  if (unreadable != nullptr) *unreadable = !read;
  // The parser sets line ranges, token counts and token ranges as it reduces.
  struct NumberingTokens {
    NumberingTokens() { setNumberingTokens(true); }
    ~NumberingTokens() { setNumberingTokens(false); }
  };
  Tree* root = nullptr;
  if (read) {
    NumberingTokens numbering;
    root = parsePhpText(source, path, error);
  }
  if (root == nullptr) return nullptr;
  auto* tree = new ParseTree(root, phpKinds());
  tree->filename = path;
  return tree;
}
