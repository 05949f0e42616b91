// The front end's globals around the generated scanner and parser.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "parsetree/printable.h"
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

std::string trimmed(const std::string& text, size_t begin, size_t end) {
  while (begin < end && isBlank(text[begin])) begin++;
  while (end > begin && isBlank(text[end - 1])) end--;
  return text.substr(begin, end - begin);
}

// The comment's text without its delimiters (a doc comment's stars too).
std::string commentBody(const std::string& comment) {
  if (comment.rfind("/*", 0) == 0) {
    size_t begin = comment.find_first_not_of('*', 1);
    size_t end = comment.size() >= 4 && comment.compare(comment.size() - 2, 2, "*/") == 0 ? comment.size() - 2
                                                                                          : comment.size();
    return begin == std::string::npos || begin >= end ? std::string() : trimmed(comment, begin, end);
  }
  if (comment.rfind("//", 0) == 0) return trimmed(comment, 2, comment.size());
  if (comment.rfind("#", 0) == 0) return trimmed(comment, 1, comment.size());
  return std::string();
}

}  // namespace

bool isPhpIgnoreComment(const std::string& comment, std::string* reason) {
  static const std::string word = "kindred-ignore";
  std::string body = commentBody(comment);
  if (body.compare(0, word.size(), word) != 0) return false;
  size_t after = word.size();
  if (after < body.size() && !isBlank(body[after]) && body[after] != ':') return false;
  while (after < body.size() && isBlank(body[after])) after++;
  if (after < body.size() && body[after] == ':') after++;
  if (reason != nullptr) *reason = trimmed(body, after, body.size());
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
  phpparse();
  fclose(in);
  phpin = nullptr;
  problemSink = savedSink;
  Tree* tree = phproot;
  phproot = nullptr;
  if (tree == nullptr && error != nullptr) *error = problems.empty() ? name + ": does not parse" : problems;
  return tree;
}

namespace {

// The file's bytes, or false with why in *error.
bool readSource(const std::string& path, std::string& source, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    if (error != nullptr) *error = std::string("cannot read: ") + strerror(errno);
    return false;
  }
  source = buffer.str();
  return true;
}

}  // namespace

Tree* parsePhpFile(const std::string& path, std::string* error, std::string* text) {
  std::string source;
  if (!readSource(path, source, error)) return nullptr;
  Tree* tree = parsePhpText(source, path, error);
  if (text != nullptr) *text = std::move(source);
  return tree;
}

ParseTree* loadPhpFile(const std::string& path, std::string* error, bool* unreadable) {
  std::string source;
  bool read = readSource(path, source, error);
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
