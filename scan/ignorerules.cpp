#include "scan/ignorerules.h"

#include <algorithm>
#include <cctype>

#include "scan/regularfile.h"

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

// The POSIX classes a bracket expression may name ("[[:digit:]]").
const char* const CLASS_NAMES[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                   "lower", "print", "punct", "space", "upper", "xdigit"};

bool isClassName(const std::string& name) {
  return std::find(std::begin(CLASS_NAMES), std::end(CLASS_NAMES), name) != std::end(CLASS_NAMES);
}

bool inNamedClass(const std::string& name, unsigned char c) {
  if (name == "alnum") return isalnum(c);
  if (name == "alpha") return isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return iscntrl(c);
  if (name == "digit") return isdigit(c);
  if (name == "graph") return isgraph(c);
  if (name == "lower") return islower(c);
  if (name == "print") return isprint(c);
  if (name == "punct") return ispunct(c);
  if (name == "space") return isspace(c);
  if (name == "upper") return isupper(c);
  return name == "xdigit" && isxdigit(c);
}

// A bracket expression from glob[at] ('[') on, as fnmatch reads one: '!' or
// '^' first negates, a ']' first is a member, ranges, named classes and
// backslash escapes. The index past its ']', or 0 when it has none (the '['
// is then a plain character). A class name none knows makes it invalid, as
// git has it, and so does an escape or a range cut off by the glob's end, as
// fnmatch has it: the pattern then matches nothing.
size_t readBracket(const std::string& glob, size_t at, bool (&members)[256], bool& valid) {
  size_t i = at + 1;
  bool negated = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
  if (negated) i++;
  bool chosen[256] = {};
  for (bool first = true; i < glob.size(); first = false) {
    if (glob[i] == ']' && !first) {
      for (int c = 0; c < 256; c++) members[c] = chosen[c] != negated;
      return i + 1;
    }
    // Only lower-case letters make a class name (fnmatch's rule, 'z' aside);
    // otherwise the '[' is a member like any other.
    if (glob.compare(i, 2, "[:") == 0) {
      size_t close = glob.find(":]", i + 2);
      auto letter = [](char c) { return c >= 'a' && c < 'z'; };
      bool named = close != std::string::npos && std::all_of(glob.begin() + long(i + 2), glob.begin() + long(close), letter);
      if (named) {
        std::string name = glob.substr(i + 2, close - i - 2);
        valid = valid && isClassName(name);
        for (int c = 0; c < 256; c++) chosen[c] = chosen[c] || inNamedClass(name, (unsigned char)c);
        i = close + 2;
        continue;
      }
    }
    // A backslash, or a range, with the glob's end after it: fnmatch then
    // matches nothing, where a '[' merely left open is a plain character.
    if (glob[i] == '\\' && ++i == glob.size()) return valid = false, 0;
    unsigned char low = (unsigned char)glob[i++], high = low;
    if (i < glob.size() && glob[i] == '-' && (i + 1 == glob.size() || glob[i + 1] != ']')) {
      if (++i == glob.size() || (glob[i] == '\\' && ++i == glob.size())) return valid = false, 0;
      high = (unsigned char)glob[i++];
    }
    for (int c = low; c <= high; c++) chosen[c] = true;
  }
  return 0;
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

CompiledGlob::CompiledGlob(const IgnorePattern& pattern)
    : anchored_(pattern.anchored), directoryOnly_(pattern.directoryOnly) {
  for (const std::string& text : pattern.segments) {
    bool anyDepth = anchored_ && text == "**";
    // "**/**" is "**": a run of them would only multiply the ways to match.
    if (anyDepth && !segments_.empty() && segments_.back().anyDepth) continue;
    segments_.push_back(anyDepth ? Segment{true, {}} : compileSegment(text));
  }
  // A trailing "**" matches inside its folder only: one name or more.
  if (anchored_ && segments_.back().anyDepth) segments_.insert(segments_.end() - 1, compileSegment("*"));
  findKeys();
}

// The literal characters a matching path must have in its first or last
// name: the whole last name, or its beginning or ending up to the first or
// from the last wildcard; or a name it must hold anywhere.
void CompiledGlob::findKeys() {
  const Segment& last = segments_.back();
  if (!last.anyDepth) {
    size_t tokens = last.tokens.size(), first = tokens, end = 0;
    for (size_t t = 0; t < tokens; t++)
      if (last.tokens[t].kind != TokenKind::literal) first = std::min(first, t), end = t + 1;
    if (first == tokens) lastName_ = literalRun(last, 0, tokens);
    else lastNamePrefix_ = literalRun(last, 0, first), lastNameSuffix_ = literalRun(last, end, tokens);
  }
  // The longest segment that is all literal: one of the path's names must be it.
  for (const Segment& segment : segments_) {
    bool literal = std::all_of(segment.tokens.begin(), segment.tokens.end(),
                               [](const Token& token) { return token.kind == TokenKind::literal; });
    if (anchored_ && !segment.anyDepth && literal && segment.tokens.size() > someName_.size())
      someName_ = literalRun(segment, 0, segment.tokens.size());
  }
}

std::string CompiledGlob::literalRun(const Segment& segment, size_t from, size_t to) {
  std::string run;
  for (size_t t = from; t < to; t++) run += char(segment.tokens[t].literal);
  return run;
}

CompiledGlob::Segment CompiledGlob::compileSegment(const std::string& glob) {
  Segment segment{false, {}};
  for (size_t i = 0; i < glob.size();) {
    if (glob[i] == '*') {
      if (segment.tokens.empty() || segment.tokens.back().kind != TokenKind::star)
        segment.tokens.push_back({TokenKind::star, 0, 0});
      i++;
      continue;
    }
    if (glob[i] == '?') {
      segment.tokens.push_back({TokenKind::any, 0, 0});
      i++;
      continue;
    }
    bool members[256];
    bool valid = true;
    size_t past = glob[i] == '[' ? readBracket(glob, i, members, valid) : 0;
    neverMatches_ = neverMatches_ || !valid;
    if (past != 0) {
      std::bitset<256> set;
      for (int c = 0; c < 256; c++) set[size_t(c)] = members[c];
      sets_.push_back(set);
      segment.tokens.push_back({TokenKind::set, 0, uint32_t(sets_.size() - 1)});
      i = past;
      continue;
    }
    if (glob[i] == '\\' && ++i == glob.size()) {
      neverMatches_ = true;
      break;
    }
    segment.tokens.push_back({TokenKind::literal, (unsigned char)glob[i++], 0});
  }
  return segment;
}

bool CompiledGlob::accepts(const Token& token, unsigned char c) const {
  switch (token.kind) {
    case TokenKind::any: return true;
    case TokenKind::literal: return token.literal == c;
    case TokenKind::set: return sets_[token.set][c];
    case TokenKind::star: break;
  }
  return false;
}

// Greedy, going back only to the last '*': a later '*' can take over
// whatever an earlier one would have, so no other choice needs trying.
bool CompiledGlob::segmentMatches(const Segment& segment, std::string_view name) const {
  const std::vector<Token>& tokens = segment.tokens;
  size_t t = 0, n = 0, resumeToken = 0, resumeName = 0;
  bool starSeen = false;
  while (n < name.size()) {
    if (t < tokens.size() && tokens[t].kind == TokenKind::star) {
      starSeen = true, resumeToken = ++t, resumeName = n;
    } else if (t < tokens.size() && accepts(tokens[t], (unsigned char)name[n])) {
      t++, n++;
    } else if (starSeen) {
      t = resumeToken, n = ++resumeName;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == TokenKind::star) t++;
  return t == tokens.size();
}

// The segments as a small automaton whose states are the segment reached:
// each name moves every state at once, so "**" costs no backtracking.
bool CompiledGlob::matches(const std::vector<std::string_view>& names, bool isDirectory) const {
  if (neverMatches_ || (directoryOnly_ && !isDirectory)) return false;
  // Without a slash the pattern is one segment and matches at any depth.
  if (!anchored_) return segmentMatches(segments_[0], names.back());
  // Reused from call to call: a path is matched against many patterns.
  thread_local std::vector<char> states, next;
  states.assign(segments_.size() + 1, 0);
  next.resize(segments_.size() + 1);
  auto close = [&](std::vector<char>& reached) {
    for (size_t s = 0; s < segments_.size(); s++)
      if (reached[s] && segments_[s].anyDepth) reached[s + 1] = 1;
  };
  states[0] = 1;
  close(states);
  for (std::string_view name : names) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t s = 0; s < segments_.size(); s++) {
      if (!states[s]) continue;
      if (segments_[s].anyDepth) next[s] = any = true;
      else if (segmentMatches(segments_[s], name)) next[s + 1] = any = true;
    }
    if (!any) return false;
    close(next);
    states.swap(next);
  }
  return states[segments_.size()];
}

std::vector<std::string_view> pathNames(const std::string& path) {
  std::vector<std::string_view> names;
  std::string_view rest(path);
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1))
    names.push_back(rest.substr(0, slash));
  names.push_back(rest);
  return names;
}

bool matchesIgnorePattern(const IgnorePattern& pattern, const std::string& path, bool isDirectory) {
  return CompiledGlob(pattern).matches(pathNames(path), isDirectory);
}

// Each pattern under its longest key: the longer, the fewer paths have it.
void IgnorePatternList::add(const IgnorePattern& pattern) {
  size_t index = patterns_.size();
  patterns_.push_back(pattern);
  const CompiledGlob& glob = globs_.emplace_back(pattern);
  if (!glob.lastName().empty()) return byLastName_[glob.lastName()].push_back(index);
  const std::string* keys[] = {&glob.someName(), &glob.lastNamePrefix(), &glob.lastNameSuffix()};
  const std::string* longest = *std::max_element(
      std::begin(keys), std::end(keys), [](const std::string* a, const std::string* b) { return a->size() < b->size(); });
  if (longest->empty()) return unindexed_.push_back(index);
  if (longest == keys[0]) return bySomeName_[*longest].push_back(index);
  (longest == keys[1] ? byPrefix_ : bySuffix_)[longest->size()][*longest].push_back(index);
}

// Every pattern that could match, in order: those that need no particular
// name, and those whose name, beginning or ending the path has.
std::vector<size_t> IgnorePatternList::candidates(const std::vector<std::string_view>& names) const {
  std::vector<size_t> found = unindexed_;
  auto take = [&](const ByText& index, std::string_view key) {
    auto entry = index.find(std::string(key));
    if (entry != index.end()) found.insert(found.end(), entry->second.begin(), entry->second.end());
  };
  std::string_view last = names.back();
  take(byLastName_, last);
  // Two names alike would take one pattern twice.
  if (!bySomeName_.empty())
    for (std::string_view name : names) take(bySomeName_, name);
  for (const auto& [length, beginnings] : byPrefix_)
    if (length <= last.size()) take(beginnings, last.substr(0, length));
  for (const auto& [length, endings] : bySuffix_)
    if (length <= last.size()) take(endings, last.substr(last.size() - length));
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

long IgnorePatternList::lastMatch(const std::string& path, bool isDirectory) const {
  if (patterns_.empty()) return -1;
  std::vector<std::string_view> names = pathNames(path);
  std::vector<size_t> found = candidates(names);
  for (auto index = found.rbegin(); index != found.rend(); ++index)
    if (globs_[*index].matches(names, isDirectory)) return long(*index);
  return -1;
}

std::vector<size_t> IgnorePatternList::allMatches(const std::string& path, bool isDirectory) const {
  std::vector<size_t> matched;
  if (patterns_.empty()) return matched;
  std::vector<std::string_view> names = pathNames(path);
  for (size_t index : candidates(names))
    if (globs_[index].matches(names, isDirectory)) matched.push_back(index);
  return matched;
}

bool readIgnoreFile(const std::string& path, const std::string& base, IgnoreFile& file, std::string& error) {
  file = IgnoreFile{base, {}};
  std::string text;
  FileRead read = readRegularFile(path, MAX_IGNORE_FILE_BYTES, text, error);
  if (read != FileRead::read) return read == FileRead::absent;
  IgnorePattern pattern;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    if (parseIgnorePattern(text.substr(start, end - start), pattern)) file.patterns.add(pattern);
    start = end + 1;
  }
  return true;
}

bool IgnoreStack::ignores(const std::string& path, bool isDirectory) const {
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    if (path.compare(0, file->base.size(), file->base) != 0) continue;
    long match = file->patterns.lastMatch(path.substr(file->base.size()), isDirectory);
    if (match >= 0) return !file->patterns[size_t(match)].negated;
  }
  return false;
}
