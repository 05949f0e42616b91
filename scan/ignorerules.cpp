#include "scan/ignorerules.h"

#include <fnmatch.h>

#include <fstream>

namespace {

std::vector<std::string> splitAtSlashes(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t slash; (slash = text.find('/', start)) != std::string::npos; start = slash + 1)
    parts.push_back(text.substr(start, slash - start));
  parts.push_back(text.substr(start));
  return parts;
}

// Trailing spaces go, unless the last one is escaped by an odd run of backslashes.
void stripTrailingSpaces(std::string& line) {
  while (!line.empty() && line.back() == ' ') {
    size_t backslashes = 0;
    while (backslashes + 1 < line.size() && line[line.size() - 2 - backslashes] == '\\') backslashes++;
    if (backslashes % 2 == 1) return;
    line.pop_back();
  }
}

// One path segment against one pattern segment. Within a segment fnmatch's
// '*', '?', '[...]' and backslash escapes are gitignore's; a '*' matches a
// leading dot too, as gitignore's does.
bool segmentMatches(const std::string& glob, const std::string& name) {
  return fnmatch(glob.c_str(), name.c_str(), 0) == 0;
}

// A "**" segment spans any number of path segments, but at the end at least
// one: "abc/**" matches what is inside abc, not abc itself.
bool segmentsMatch(const std::vector<std::string>& globs, size_t glob, const std::vector<std::string>& names,
                   size_t name) {
  if (glob == globs.size()) return name == names.size();
  if (globs[glob] == "**") {
    if (glob + 1 == globs.size()) return name < names.size();
    for (size_t skipped = name; skipped <= names.size(); skipped++)
      if (segmentsMatch(globs, glob + 1, names, skipped)) return true;
    return false;
  }
  return name < names.size() && segmentMatches(globs[glob], names[name]) &&
         segmentsMatch(globs, glob + 1, names, name + 1);
}

std::string lastSegment(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool parseIgnorePattern(std::string line, IgnorePattern& pattern) {
  if (!line.empty() && line.back() == '\r') line.pop_back();  // a .gitignore written on Windows
  stripTrailingSpaces(line);
  if (line.empty() || line[0] == '#') return false;
  pattern = IgnorePattern();
  if (line[0] == '!') pattern.negated = true, line.erase(0, 1);
  if (!line.empty() && line.back() == '/') pattern.directoryOnly = true, line.pop_back();
  pattern.anchored = line.find('/') != std::string::npos;
  if (!line.empty() && line[0] == '/') line.erase(0, 1);
  if (line.empty()) return false;
  pattern.segments = splitAtSlashes(line);
  return true;
}

bool matchesIgnorePattern(const IgnorePattern& pattern, const std::string& path, bool isDirectory) {
  if (pattern.directoryOnly && !isDirectory) return false;
  // Without a slash the pattern is one segment and matches at any depth.
  if (!pattern.anchored) return segmentMatches(pattern.segments[0], lastSegment(path));
  return segmentsMatch(pattern.segments, 0, splitAtSlashes(path), 0);
}

IgnoreFile readIgnoreFile(const std::string& path, const std::string& base) {
  IgnoreFile file{base, {}};
  std::ifstream in(path);
  IgnorePattern pattern;
  for (std::string line; std::getline(in, line);)
    if (parseIgnorePattern(line, pattern)) file.patterns.push_back(pattern);
  return file;
}

bool IgnoreStack::ignores(const std::string& path, bool isDirectory) const {
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    if (path.compare(0, file->base.size(), file->base) != 0) continue;
    std::string below = path.substr(file->base.size());
    for (auto pattern = file->patterns.rbegin(); pattern != file->patterns.rend(); ++pattern)
      if (matchesIgnorePattern(*pattern, below, isDirectory)) return !pattern->negated;
  }
  return false;
}
