// The front end's globals around the generated scanner and parser.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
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

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where a comment's text begins and ends, past its delimiters (a doc
// comment's stars too); begin == end for none. No copy: every comment of a
// file comes here.
std::pair<size_t, size_t> commentBody(const std::string& comment) {
  size_t begin = 0, end = comment.size();
  if (comment.rfind("/*", 0) == 0) {
    begin = std::min(comment.find_first_not_of('*', 1), end);
    if (end >= 4 && comment.compare(end - 2, 2, "*/") == 0) end -= 2;
  } else if (comment.rfind("//", 0) == 0) {
    begin = 2;
  } else if (comment.rfind("#", 0) == 0) {
    begin = 1;
  } else {
    return {0, 0};
  }
  while (begin < end && isBlank(comment[begin])) begin++;
  while (end > begin && isBlank(comment[end - 1])) end--;
  return {begin, std::max(begin, end)};
}

}  // namespace

bool isPhpIgnoreComment(const std::string& comment, std::string* reason) {
  static const std::string word = "kindred-ignore";
  auto [begin, end] = commentBody(comment);
  if (end - begin < word.size() || comment.compare(begin, word.size(), word) != 0) return false;
  size_t after = begin + word.size();
  if (after < end && !isBlank(comment[after]) && comment[after] != ':') return false;
  while (after < end && isBlank(comment[after])) after++;
  if (after < end && comment[after] == ':') after++;
  while (after < end && isBlank(comment[after])) after++;
  if (reason != nullptr) *reason = comment.substr(after, end - after);
  return true;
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
  nodepool::ArenaForTree arena;
  {
    nodepool::ArenaScope building(arena.get());
    phpparse();
  }
  fclose(in);
  phpin = nullptr;
  problemSink = savedSink;
  Tree* tree = arena.adopt(phproot);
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
