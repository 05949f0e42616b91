// Gitignore patterns: reading them and matching them against paths.
#pragma once

#include <string>
#include <utility>
#include <vector>

/// One pattern line of a .gitignore file, or an --exclude pattern.
struct IgnorePattern {
  std::vector<std::string> segments;  ///< the glob split at '/', without '!' and leading or trailing '/'
  bool negated = false;               ///< began with '!': re-includes what an earlier pattern left out
  bool anchored = false;              ///< had a '/' before its end: matched from its base folder only
  bool directoryOnly = false;         ///< ended in '/': matches folders only
};

/// Reads one line as gitignore does; false for a blank line, a comment or a
/// line that leaves no pattern ("!", "/").
bool parseIgnorePattern(std::string line, IgnorePattern& pattern);

/// Whether the pattern matches a path relative to the pattern's base folder
/// ('/'-separated, no trailing '/'). Negation is left to the caller.
bool matchesIgnorePattern(const IgnorePattern& pattern, const std::string& path, bool isDirectory);

/// The patterns of one file, in file order, for the folder they apply to.
struct IgnoreFile {
  std::string base;  ///< the folder, relative to the scanned root: "" or "a/b/"
  std::vector<IgnorePattern> patterns;
};

/// The patterns of a file; a file that cannot be read holds none.
IgnoreFile readIgnoreFile(const std::string& path, const std::string& base);

/// The ignore files that apply to the folder being walked, outermost first.
class IgnoreStack {
 public:
  void push(IgnoreFile file) { files.push_back(std::move(file)); }
  void pop() { files.pop_back(); }

  /// Whether a path relative to the scanned root is ignored: the last
  /// matching pattern of the innermost file with a match decides.
  bool ignores(const std::string& path, bool isDirectory) const;

 private:
  std::vector<IgnoreFile> files;
};
