#include "grouping/vecread.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "grouping/workpool.h"

namespace {

constexpr std::string_view HEADER_START = "# FILE:";
constexpr std::string_view LINE_FIELD = ", LINE:";

/// Reads the fixed fields of a header line one after another.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view text) : text_(text) {}

  bool literal(std::string_view expected) {
    if (text_.substr(0, expected.size()) != expected) return false;
    text_.remove_prefix(expected.size());
    return true;
  }

  /// A decimal number with an optional minus sign, within [min, max].
  bool number(long min, long max, long& value) {
    bool negative = !text_.empty() && text_[0] == '-';
    size_t length = negative ? 1 : 0;
    size_t digitsStart = length;
    uint64_t magnitude = 0;  // 19 digits always fit
    while (length < text_.size() && length - digitsStart < 19 && text_[length] >= '0' && text_[length] <= '9')
      magnitude = magnitude * 10 + uint64_t(text_[length++] - '0');
    if (length == digitsStart || magnitude > uint64_t(std::numeric_limits<long>::max())) return false;
    long parsed = negative ? -long(magnitude) : long(magnitude);
    if (parsed < min || parsed > max) return false;
    value = parsed;
    text_.remove_prefix(length);
    return true;
  }

  bool skipPast(char c) {
    size_t at = text_.find(c);
    if (at == std::string_view::npos) return false;
    text_.remove_prefix(at + 1);
    return true;
  }

  bool onlyBlanksLeft() const { return text_.find_first_not_of(" \t\r") == std::string_view::npos; }

 private:
  std::string_view text_;
};

constexpr long INT_LIMIT = std::numeric_limits<int>::max();
constexpr long LONG_LIMIT = std::numeric_limits<long>::max();

bool numberField(FieldCursor& cursor, std::string_view key, long min, long max, long& value) {
  return cursor.literal(key) && cursor.number(min, max, value);
}

/// The fields after the file name, from ", LINE:" to the end of the line.
bool parseHeaderFields(FieldCursor& cursor, Fragment& fragment) {
  long line, lastLine, nodeKind, ignored, nodeCount, tbid, teid, nVars;
  bool ok = numberField(cursor, LINE_FIELD, 1, INT_LIMIT, line) &&
            numberField(cursor, ", OFFSET:", line, INT_LIMIT, lastLine) &&
            numberField(cursor, ", NODE_KIND:", 0, INT_LIMIT, nodeKind) &&
            numberField(cursor, ", CONTEXT_KIND:", -INT_LIMIT, INT_LIMIT, ignored) &&
            numberField(cursor, ", NEIGHBOR_KIND:", -INT_LIMIT, INT_LIMIT, ignored) &&
            numberField(cursor, ", NUM_NODE:", 0, LONG_LIMIT, nodeCount) &&
            numberField(cursor, ", NUM_DECL:", -INT_LIMIT, INT_LIMIT, ignored) &&
            numberField(cursor, ", NUM_STMT:", -INT_LIMIT, INT_LIMIT, ignored) &&
            numberField(cursor, ", NUM_EXPR:", -INT_LIMIT, INT_LIMIT, ignored) &&
            numberField(cursor, ", TBID:", -1, LONG_LIMIT, tbid) &&
            numberField(cursor, ", TEID:", tbid, LONG_LIMIT, teid) &&
            cursor.literal(", VARs:{") && cursor.skipPast('}') &&
            cursor.number(0, INT_LIMIT, nVars) && cursor.literal(",") && cursor.onlyBlanksLeft();
  if (!ok) return false;
  fragment.line = int(line);
  fragment.lastLine = int(lastLine);
  fragment.nodeKind = int(nodeKind);
  fragment.nodeCount = nodeCount;
  fragment.tbid = tbid;
  fragment.teid = teid;
  fragment.nVars = int(nVars);
  return true;
}

/// A header line; the source name is everything up to the last ", LINE:",
/// since a file name may itself hold commas.
bool parseHeader(std::string_view text, std::string& sourceName, Fragment& fragment) {
  size_t fieldsStart = text.rfind(LINE_FIELD);
  if (fieldsStart == std::string_view::npos || fieldsStart < HEADER_START.size()) return false;
  FieldCursor cursor(text.substr(fieldsStart));
  if (!parseHeaderFields(cursor, fragment)) return false;
  sourceName = std::string(text.substr(HEADER_START.size(), fieldsStart - HEADER_START.size()));
  return !sourceName.empty();
}

/// The counts line: non-negative decimal counts, each followed by blanks.
/// Returns the number of counts, or -1 when the line is malformed.
long parseCounts(std::string_view text, std::vector<SparseCount>& nonZero, long& total) {
  nonZero.clear();
  total = 0;
  long kinds = 0;
  size_t at = 0;
  while (true) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) at++;
    if (at == text.size()) return kinds;
    uint64_t count = 0;
    size_t digitsStart = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      count = count * 10 + uint64_t(text[at++] - '0');
      if (count > std::numeric_limits<uint32_t>::max()) return -1;
    }
    bool separated = at == text.size() || text[at] == ' ' || text[at] == '\t' || text[at] == '\r';
    if (at == digitsStart || !separated || kinds == std::numeric_limits<uint32_t>::max()) return -1;
    if (count > 0) nonZero.push_back({uint32_t(kinds), uint32_t(count)});
    if (total > std::numeric_limits<long>::max() - long(count)) return -1;
    total += long(count);
    kinds++;
  }
}

/// A vector parsed from one file, not yet added: its length is checked, and
/// its source file numbered, only when the files before it have been added.
struct ParsedVector {
  Fragment fragment;
  uint32_t sourceName;  // index into ParsedFile::sourceNames
  long headerLine;
  long countsLine;
  long kinds;
  size_t countsStart, countsEnd;  // in ParsedFile::counts
  // A last line without line feed is whole only if its length is the run's.
  bool cutOffUnlessOfTheRunsLength;
};

/// One file's records and messages, in the order the file gives them.
struct ParsedFile {
  std::vector<ParsedVector> vectors;
  std::vector<SparseCount> counts;
  std::vector<std::string> sourceNames;
  std::vector<std::pair<size_t, std::string>> warnings;  // each with the number of vectors before it
  bool unreadable = false;                               // the one warning says why
};

/// Parses one file's lines into a ParsedFile.
class RecordParser {
 public:
  RecordParser(const std::string& path, ParsedFile& parsed) : path_(path), parsed_(parsed) {}

  /// Takes one line (without its line feed).
  void takeLine(std::string_view text, bool complete) {
    lineNumber_++;
    bool isHeader = text.substr(0, HEADER_START.size()) == HEADER_START;
    if (haveHeader_ && !isHeader) return takeCounts(text, complete);
    if (haveHeader_) report(headerLine_, "truncated vector record: the counts line is missing");
    haveHeader_ = false;
    if (isHeader) return takeHeader(text);
    if (!text.empty() && !skippingGarbage_) report(lineNumber_, "not a vector header");
    skippingGarbage_ = !text.empty();
  }

  void finish() {
    if (haveHeader_) report(headerLine_, "truncated vector record: the counts line is missing");
  }

 private:
  void takeHeader(std::string_view text) {
    skippingGarbage_ = false;
    if (!parseHeader(text, sourceName_, fragment_)) {
      report(lineNumber_, "malformed vector header");
      skippingGarbage_ = true;  // its counts line goes with it
      return;
    }
    haveHeader_ = true;
    headerLine_ = lineNumber_;
  }

  void takeCounts(std::string_view text, bool complete) {
    haveHeader_ = false;
    long total;
    long kinds = parseCounts(text, nonZero_, total);
    // The writer ends every line with a line feed; a last line without one is
    // accepted only when it is whole.
    bool whole = kinds >= 0 && total == fragment_.nodeCount;
    if (!complete && !whole) return report(headerLine_, "truncated vector record: the counts line is cut off");
    if (kinds < 0) return report(lineNumber_, "malformed counts line");
    if (total != fragment_.nodeCount) return report(lineNumber_, "NUM_NODE differs from the sum of the counts");
    if (parsed_.sourceNames.empty() || parsed_.sourceNames.back() != sourceName_)
      parsed_.sourceNames.push_back(sourceName_);
    size_t countsStart = parsed_.counts.size();
    parsed_.counts.insert(parsed_.counts.end(), nonZero_.begin(), nonZero_.end());
    parsed_.vectors.push_back({fragment_, uint32_t(parsed_.sourceNames.size() - 1), headerLine_, lineNumber_, kinds,
                               countsStart, parsed_.counts.size(), !complete});
  }

  void report(long line, const std::string& what) {
    parsed_.warnings.push_back({parsed_.vectors.size(), path_ + ":" + std::to_string(line) + ": " + what});
  }

  const std::string& path_;
  ParsedFile& parsed_;
  long lineNumber_ = 0;
  long headerLine_ = 0;
  bool haveHeader_ = false;
  bool skippingGarbage_ = false;
  std::string sourceName_;
  Fragment fragment_;
  std::vector<SparseCount> nonZero_;
};

void parseText(std::string_view text, const std::string& path, ParsedFile& parsed) {
  RecordParser parser(path, parsed);
  while (!text.empty()) {
    size_t end = text.find('\n');
    bool complete = end != std::string_view::npos;
    parser.takeLine(text.substr(0, complete ? end : text.size()), complete);
    text.remove_prefix(complete ? end + 1 : text.size());
  }
  parser.finish();
}

void markUnreadable(const std::string& path, ParsedFile& parsed) {
  parsed = ParsedFile();
  parsed.unreadable = true;
  parsed.warnings.push_back({0, path + ": " + std::strerror(errno)});
}

/// Replaces text with what is left of in; false on a read error. A regular
/// file is read in one piece, straight into text.
bool readRest(FILE* in, std::string& text) {
  text.clear();
  struct stat status;
  if (fstat(fileno(in), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    text.resize(size_t(status.st_size));
    text.resize(std::fread(text.data(), 1, text.size(), in));
  }
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, got);
  return !std::ferror(in);
}

/// Parses what is left of in, read into text (a buffer kept between files).
void parseStream(FILE* in, const std::string& path, ParsedFile& parsed, std::string& text) {
  if (!readRest(in, text)) return markUnreadable(path, parsed);
  parseText(text, path, parsed);
}

std::unique_ptr<ParsedFile> parseFile(const std::string& path, std::string& text) {
  auto parsed = std::make_unique<ParsedFile>();
  FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    markUnreadable(path, *parsed);
    return parsed;
  }
  parseStream(in, path, *parsed, text);
  std::fclose(in);
  return parsed;
}

/// Adds one file's parsed vectors to the run, giving its messages in order.
class ParsedFileAdder {
 public:
  ParsedFileAdder(const std::string& path, const ParsedFile& parsed, VectorSet& vectors, const ReadWarning& warn)
      : path_(path), parsed_(parsed), vectors_(vectors), warn_(warn),
        fileIds_(parsed.sourceNames.size(), NOT_INTERNED) {}

  ReadStatus add() {
    if (parsed_.unreadable) return warnUpTo(0), ReadStatus::IO_ERROR;
    for (size_t v = 0; v < parsed_.vectors.size(); v++) {
      warnUpTo(v);
      if (!addVector(parsed_.vectors[v])) return ReadStatus::REFUSED;
    }
    warnUpTo(parsed_.vectors.size());
    return ReadStatus::OK;
  }

 private:
  static constexpr int64_t NOT_INTERNED = -1;

  /// Gives the messages that come before vector `before`.
  void warnUpTo(size_t before) {
    while (nextWarning_ < parsed_.warnings.size() && parsed_.warnings[nextWarning_].first <= before)
      warn_(parsed_.warnings[nextWarning_++].second);
  }

  bool addVector(const ParsedVector& parsed) {
    long dimension = vectors_.dimension();
    if (parsed.cutOffUnlessOfTheRunsLength && dimension >= 0 && parsed.kinds != dimension)
      return report(parsed.headerLine, "truncated vector record: the counts line is cut off"), true;
    if (parsed.kinds > VectorSet::MAX_DIMENSION) {
      report(parsed.countsLine, "vector has " + std::to_string(parsed.kinds) + " counts, more than the " +
                                    std::to_string(VectorSet::MAX_DIMENSION) + " node kinds a grammar can have");
      return false;
    }
    if (dimension < 0) vectors_.setDimension(int(std::min(parsed.kinds, INT_LIMIT)));
    if (parsed.kinds != vectors_.dimension()) {
      report(parsed.countsLine, "vector has " + std::to_string(parsed.kinds) +
                                    " counts where the vectors before have " + std::to_string(vectors_.dimension()) +
                                    ": vector files made by different grammars cannot be grouped together");
      return false;
    }
    if (vectors_.size() == std::numeric_limits<uint32_t>::max()) {  // vector ids are 32 bits
      report(parsed.countsLine, "too many vectors for one run");
      return false;
    }
    Fragment fragment = parsed.fragment;
    fragment.file = fileId(parsed.sourceName);
    size_t countCount = parsed.countsEnd - parsed.countsStart;
    vectors_.add(fragment, SparseVector(parsed_.counts.data() + parsed.countsStart, countCount));
    return true;
  }

  uint32_t fileId(uint32_t sourceName) {
    int64_t& id = fileIds_[sourceName];
    if (id == NOT_INTERNED) id = vectors_.internFile(parsed_.sourceNames[sourceName]);
    return uint32_t(id);
  }

  void report(long line, const std::string& what) const { warn_(path_ + ":" + std::to_string(line) + ": " + what); }

  const std::string& path_;
  const ParsedFile& parsed_;
  VectorSet& vectors_;
  const ReadWarning& warn_;
  std::vector<int64_t> fileIds_;
  size_t nextWarning_ = 0;
};

}  // namespace

ReadStatus readVectors(FILE* in, const std::string& path, VectorSet& vectors, const ReadWarning& warn) {
  ParsedFile parsed;
  std::string text;
  parseStream(in, path, parsed, text);
  return ParsedFileAdder(path, parsed, vectors, warn).add();
}

ReadStatus readVectorFile(const std::string& path, VectorSet& vectors, const ReadWarning& warn) {
  std::string text;
  std::unique_ptr<ParsedFile> parsed = parseFile(path, text);
  return ParsedFileAdder(path, *parsed, vectors, warn).add();
}

ReadStatus readVectorFiles(const std::vector<std::string>& paths, VectorSet& vectors, const ReadWarning& warn,
                           unsigned threads) {
  std::vector<std::unique_ptr<ParsedFile>> parsed(paths.size());
  WorkPool pool(threads);
  constexpr size_t FILES_PER_RUN = 4;
  forEachRun(&pool, paths.size(), FILES_PER_RUN, [&](size_t first, size_t last) {
    std::string text;
    for (size_t i = first; i < last; i++) parsed[i] = parseFile(paths[i], text);
  });
  // Room for everything at once: growing the store file by file would copy it over and over.
  size_t vectorCount = 0, countCount = 0;
  for (const auto& file : parsed) vectorCount += file->vectors.size(), countCount += file->counts.size();
  vectors.reserve(vectors.size() + vectorCount, vectors.countsSize() + countCount);
  for (size_t i = 0; i < paths.size(); i++) {
    ReadStatus status = ParsedFileAdder(paths[i], *parsed[i], vectors, warn).add();
    if (status != ReadStatus::OK) return status;
  }
  return ReadStatus::OK;
}
