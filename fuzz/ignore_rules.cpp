// Any bytes as ignore patterns and a path: the compiled globs must agree
// with fnmatch within one segment, and the indexed pattern list with
// trying every pattern in turn.
#include <fnmatch.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "scan/ignorerules.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (text.empty() || text.back() == '\n') lines.emplace_back();
  return lines;
}

// fnmatch itself backtracks: it is asked only about short globs. Named
// classes are left to the unit tests: fnmatch fails on a class name it does
// not know only when it gets that far, git always. And inside brackets
// fnmatch reads `[.` and `[=` as the start of a collating symbol or an
// equivalence class, where git reads a plain `[` (`a[][.g]` matches "a."
// for git, not for fnmatch).
void compareWithFnmatch(const IgnorePattern& pattern, const std::string& name) {
  if (pattern.anchored || pattern.segments[0].size() > 24 || name.empty()) return;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return;
  const std::string& glob = pattern.segments[0];
  for (const char* posixOnly : {"[:", "[.", "[="})
    if (glob.find(posixOnly) != std::string::npos) return;
  if (glob.find('\0') != std::string::npos) return;
  bool expected = fnmatch(pattern.segments[0].c_str(), name.c_str(), 0) == 0;
  IgnorePattern plain = pattern;
  plain.directoryOnly = false;
  if (CompiledGlob(plain).matches({name}, false) != expected) abort();
}

}  // namespace

// The last line is the path (a trailing '/' marks a folder); the lines
// before it are the patterns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines = linesOf(std::string(reinterpret_cast<const char*>(data), size));
  std::string path = lines.back();
  lines.pop_back();
  bool isDirectory = !path.empty() && path.back() == '/';
  if (isDirectory) path.pop_back();
  IgnorePatternList list;
  std::vector<CompiledGlob> globs;
  for (const std::string& line : lines) {
    IgnorePattern pattern;
    if (!parseIgnorePattern(line, pattern)) continue;
    list.add(pattern);
    globs.emplace_back(pattern);
    compareWithFnmatch(pattern, path);
  }
  std::vector<std::string_view> names = pathNames(path);
  std::vector<size_t> everyMatch;
  for (size_t i = 0; i < globs.size(); i++)
    if (globs[i].matches(names, isDirectory)) everyMatch.push_back(i);
  long last = everyMatch.empty() ? -1 : long(everyMatch.back());
  if (list.allMatches(path, isDirectory) != everyMatch || list.lastMatch(path, isDirectory) != last) abort();
  return 0;
}
