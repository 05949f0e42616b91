// Gitignore patterns: reading them and matching them against paths.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

/// The names of a '/'-separated path, as CompiledGlob::matches takes them.
std::vector<std::string_view> pathNames(const std::string& path);

/// A glob compiled for matching in time linear in the pattern times the
/// path, however many '*' and "**" it holds (a backtracking matcher takes
/// time exponential in them).
class CompiledGlob {
 public:
  explicit CompiledGlob(const IgnorePattern& pattern);

  /// The path split at '/' (relative to the pattern's base folder).
  bool matches(const std::vector<std::string_view>& names, bool isDirectory) const;

  /// What a matching path's last name must be, begin or end with; empty
  /// when the pattern does not say (the pattern list indexes patterns by these).
  const std::string& lastName() const { return lastName_; }
  const std::string& lastNamePrefix() const { return lastNamePrefix_; }
  const std::string& lastNameSuffix() const { return lastNameSuffix_; }
  /// For an anchored pattern, a name a matching path must hold somewhere.
  const std::string& someName() const { return someName_; }

 private:
  // A token of one segment: '*', '?', one character, or a bracket expression.
  enum class TokenKind : uint8_t { star, any, literal, set };
  struct Token {
    TokenKind kind;
    unsigned char literal;
    uint32_t set;  // index into sets_
  };
  struct Segment {
    bool anyDepth;  // "**": any number of names
    std::vector<Token> tokens;
  };

  Segment compileSegment(const std::string& glob);
  bool accepts(const Token& token, unsigned char c) const;
  bool segmentMatches(const Segment& segment, std::string_view name) const;
  static std::string literalRun(const Segment& segment, size_t from, size_t to);
  void findKeys();

  std::vector<Segment> segments_;
  std::vector<std::bitset<256>> sets_;
  bool anchored_, directoryOnly_;
  bool neverMatches_ = false;  // a segment ends in a lone backslash, which escapes nothing
  std::string lastName_, lastNamePrefix_, lastNameSuffix_, someName_;
};

/// Patterns in order, indexed by the literal names and endings they need,
/// so that a path is compared with the few patterns that could match it.
class IgnorePatternList {
 public:
  void add(const IgnorePattern& pattern);
  size_t size() const { return patterns_.size(); }
  bool empty() const { return patterns_.empty(); }
  const IgnorePattern& operator[](size_t index) const { return patterns_[index]; }

  /// The index of the last pattern that matches, or -1 when none does.
  long lastMatch(const std::string& path, bool isDirectory) const;
  /// The indexes of every pattern that matches, in order.
  std::vector<size_t> allMatches(const std::string& path, bool isDirectory) const;

 private:
  std::vector<size_t> candidates(const std::vector<std::string_view>& names) const;

  using ByText = std::unordered_map<std::string, std::vector<size_t>>;
  std::vector<IgnorePattern> patterns_;
  std::vector<CompiledGlob> globs_;
  ByText byLastName_, bySomeName_;
  // By the length of the beginning or ending, then by it.
  std::unordered_map<size_t, ByText> byPrefix_, bySuffix_;
  std::vector<size_t> unindexed_;
};

/// The patterns of one file, in file order, for the folder they apply to.
struct IgnoreFile {
  std::string base;  ///< the folder, relative to the scanned root: "" or "a/b/"
  IgnorePatternList patterns;
};

/// The most bytes an ignore file may hold: a larger one is not read.
constexpr size_t MAX_IGNORE_FILE_BYTES = 16u << 20;

/// The patterns of a file. A file that does not exist holds none; false with
/// the reason when one exists and cannot be read, is not a regular file
/// (a fifo would block the walk, a device never end) or is larger than
/// MAX_IGNORE_FILE_BYTES.
bool readIgnoreFile(const std::string& path, const std::string& base, IgnoreFile& file, std::string& error);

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
