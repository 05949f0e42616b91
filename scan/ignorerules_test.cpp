#include "scan/ignorerules.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

namespace {

bool lineMatches(const std::string& line, const std::string& path, bool isDirectory) {
  IgnorePattern pattern;
  return parseIgnorePattern(line, pattern) && matchesIgnorePattern(pattern, path, isDirectory);
}

struct MatchCase {
  const char* line;
  const char* path;
  bool isDirectory;
  bool matches;
};

const MatchCase MATCH_CASES[] = {
    // Lines that hold no pattern, and escapes that keep a leading '#' or '!'.
    {"", "", false, false},
    {"# notes", "# notes", false, false},
    {"\\#hash", "#hash", false, true},
    {"!", "!", false, false},
    {"/", "x", true, false},
    {"\\!bang", "!bang", false, true},
    {"!keep.php", "keep.php", false, true},
    // Trailing spaces go unless escaped; a Windows line end goes too.
    {"a.php   ", "a.php", false, true},
    {"a\\ ", "a ", false, true},
    {"a\\ ", "a", false, false},
    {"a\\\\ ", "a\\", false, true},
    {"a.php\r", "a.php", false, true},
    // Without a slash a pattern matches at any depth; a trailing slash wants a folder.
    {"cache", "lib/cache", false, true},
    {"cache", "lib/cache.php", false, false},
    {"cache/", "lib/cache", false, false},
    {"cache/", "lib/cache", true, true},
    // A leading or middle slash anchors the pattern to its base folder.
    {"/cache", "cache", true, true},
    {"/cache", "lib/cache", true, false},
    {"doc/frotz", "doc/frotz", true, true},
    {"doc/frotz", "a/doc/frotz", true, false},
    {"doc/frotz/", "doc/frotz", true, true},
    // '*', '?' and ranges stay within one segment; '*' matches a leading dot.
    {"*.php", "lib/a.php", false, true},
    {"lib/*.php", "lib/a.php", false, true},
    {"lib/*.php", "lib/sub/a.php", false, false},
    {"lib*a.php", "lib/a.php", false, false},
    {"*", ".env", false, true},
    {"?.php", "a.php", false, true},
    {"?.php", "ab.php", false, false},
    {"l?b/a.php", "lib/a.php", false, true},
    {"[abc].php", "b.php", false, true},
    {"[!abc].php", "b.php", false, false},
    {"[a-c]*.php", "cart.php", false, true},
    {"[!a-c]*.php", "dog.php", false, true},
    // "**/" leading, "/**" trailing (inside only), "/**/" in the middle (zero or more folders).
    {"**/cache", "cache", true, true},
    {"**/cache", "a/b/cache", true, true},
    {"**/foo/bar", "x/foo/bar", false, true},
    {"**/foo/bar", "foo/x/bar", false, false},
    {"abc/**", "abc/x.php", false, true},
    {"abc/**", "abc/x/y.php", false, true},
    {"abc/**", "abc", true, false},
    {"abc/**", "x/abc/y", false, false},
    {"a/**/b", "a/b", false, true},
    {"a/**/b", "a/x/y/b", false, true},
    {"a/**/b", "a/x/c", false, false},
    {"**/cache/**", "src/cache/x.php", false, true},
    {"**/cache/**", "src/cache", true, false},
    // Other runs of asterisks are plain ones.
    {"foo**", "foobar", false, true},
    {"a/**b", "a/xb", false, true},
    {"a/**b", "a/x/b", false, false},
    // A backslash makes the next character literal.
    {"\\*.php", "*.php", false, true},
    {"\\*.php", "a.php", false, false},
    {"a\\?", "ab", false, false},
    {"\\[x]", "[x]", false, true},
    // A trailing backslash escapes nothing and matches nothing; a '[' left open is a plain one.
    {"a\\", "a", false, false},
    {"a\\", "a\\", false, false},
    {"[ab", "[ab", false, true},
    // A class name none knows leaves a pattern that matches nothing, as in git.
    {"[a[:nope:]]", "a", false, false},
    {"[![:nope:]]", "b", false, false},
    // `[.` and `[=` are plain characters in a set, as in git (fnmatch starts a collating symbol there).
    {"a[][.g]", "a.", false, true},
    {"a[=x]", "a=", false, true},
    // Runs of "**/" and of '*' that a backtracking matcher takes exponential time over.
    {"**/**/**/**/**/**/**/**/**/**/**/**/x", "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/y", false, false},
    {"**/**/**/**/**/**/**/**/**/**/**/**/x", "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/x", false, true},
    {"a/**/b/**/b/**/b/**/b/**/c", "a/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b", false, false},
    {"a/**/b/**/b/**/b/**/b/**/c", "a/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/b/c", false, true},
    {"*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
    {"*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false, true},
};

TEST(IgnorePattern, MatchesAsGitignoreDoes) {
  for (const MatchCase& test : MATCH_CASES)
    EXPECT_EQ(lineMatches(test.line, test.path, test.isDirectory), test.matches)
        << "'" << test.line << "' on '" << test.path << "'" << (test.isDirectory ? " (folder)" : "");
}

// Within one segment the compiled glob reads '*', '?', brackets and escapes
// as fnmatch does: each glob against each name, both ways.
TEST(IgnorePattern, ReadsGlobsAsFnmatchDoes) {
  const char* globs[] = {"*", "a*", "*a", "a*b*c", "?", "a?c", "[abc]", "[!abc]", "[^abc]", "[]a]", "[!]a]",
                         "[a-c]x", "[a-]", "[-a]", "[[:digit:]]*", "[![:alpha:]]", "[[:upper:][:digit:]]",
                         "\\a", "a\\*", "[\\]]", "[a\\-z]", "[z-a]", "*[.]php", "x[", "**", "[d[:1:]]",
                         "[[:Alpha:]]", "[a-", "[]-", "[a\\", "[a-\\", "[b-a", "[!!-"};
  const char* names[] = {"", "a", "b", "d", "x", "-", "]", "*", "\\", "z", "1", "A", "abc", "axc", "a*", "ab",
                         "a.php", "a-", "ax", "x[", "aXbYc", "7up", "[[:nope:]]", "d]", ":]", "[]", "[a-", "[]-",
                         "[a\\", "[b-a", "[!!-"};
  for (const char* glob : globs)
    for (const char* name : names) {
      if (*name == '\0') continue;  // a path segment is never empty
      IgnorePattern pattern;
      pattern.segments = {glob};
      EXPECT_EQ(CompiledGlob(pattern).matches({name}, false), fnmatch(glob, name, 0) == 0)
          << "'" << glob << "' on '" << name << "'";
    }
}

// The list looks a path up by the names and endings its patterns need, yet
// the order of all of them decides.
TEST(IgnorePatternList, LastMatchInOrderAcrossTheIndexes) {
  IgnorePatternList list;
  for (const char* line : {"*.php", "lib/**", "!keep.php", "l?b/x.php", "!lib/*.tpl.php", "/build", "**/cache/", "**/tmp/**"}) {
    IgnorePattern pattern;
    ASSERT_TRUE(parseIgnorePattern(line, pattern));
    list.add(pattern);
  }
  struct Case {
    const char* path;
    bool isDirectory;
    long last;
    std::vector<size_t> all;
  };
  const Case cases[] = {
      {"a.php", false, 0, {0}},
      {"lib/keep.php", false, 2, {0, 1, 2}},
      {"lib/x.php", false, 3, {0, 1, 3}},
      {"lib/a.tpl.php", false, 4, {0, 1, 4}},
      {"lib/readme", false, 1, {1}},
      {"build", true, 5, {5}},
      {"src/build", true, -1, {}},
      {"src/cache", true, 6, {6}},
      {"src/cache", false, -1, {}},
      {"notes.txt", false, -1, {}},
      {"a/tmp/tmp/x", false, 7, {7}},
      {"tmp", true, -1, {}},
      {"lib/tmp/keep.php", false, 7, {0, 1, 2, 7}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(list.lastMatch(test.path, test.isDirectory), test.last) << test.path;
    EXPECT_EQ(list.allMatches(test.path, test.isDirectory), test.all) << test.path;
  }
}

IgnoreFile ignoreFile(const std::string& base, const std::vector<std::string>& lines) {
  IgnoreFile file{base, {}};
  IgnorePattern pattern;
  for (const std::string& line : lines)
    if (parseIgnorePattern(line, pattern)) file.patterns.add(pattern);
  return file;
}

// Within a file the last matching pattern decides; a deeper file outranks its parents.
TEST(IgnoreStack, LastMatchOfTheInnermostFileDecides) {
  IgnoreStack stack;
  stack.push(ignoreFile("", {"*.log", "!debug.log", "*.tpl.php", "local.php"}));
  stack.push(ignoreFile("sub/", {"!*.tpl.php", "/cache.log"}));
  std::string verdicts;
  for (const char* path : {"a.log", "debug.log", "sub/debug.log", "a.tpl.php", "sub/a.tpl.php", "sub/x/a.tpl.php",
                           "sub/cache.log", "sub/x/cache.log", "sub/local.php", "a.php"})
    verdicts += std::string(path) + (stack.ignores(path, false) ? " ignored\n" : " kept\n");
  EXPECT_EQ(verdicts,
            "a.log ignored\ndebug.log kept\nsub/debug.log kept\na.tpl.php ignored\nsub/a.tpl.php kept\n"
            "sub/x/a.tpl.php kept\nsub/cache.log ignored\nsub/x/cache.log ignored\nsub/local.php ignored\n"
            "a.php kept\n");
  stack.pop();
  EXPECT_TRUE(stack.ignores("sub/a.tpl.php", false));
}

}  // namespace
