#include "grouping/vecread.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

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
    size_t length = text_.substr(0, 1) == "-" ? 1 : 0;
    size_t digitsStart = length;
    while (length < text_.size() && length - digitsStart < 19 &&
           text_[length] >= '0' && text_[length] <= '9')
      length++;
    if (length == digitsStart) return false;
    std::string digits(text_.substr(0, length));
    errno = 0;
    long parsed = std::strtol(digits.c_str(), nullptr, 10);
    if (errno != 0 || parsed < min || parsed > max) return false;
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

/// One file's reading: the record being assembled and where it started.
class RecordReader {
 public:
  RecordReader(const std::string& path, VectorSet& vectors, const ReadWarning& warn)
      : path_(path), vectors_(vectors), warn_(warn) {}

  /// Takes one line (without its line feed); false when reading must stop.
  bool takeLine(std::string_view text, bool complete) {
    lineNumber_++;
    bool isHeader = text.substr(0, HEADER_START.size()) == HEADER_START;
    if (haveHeader_ && !isHeader) return takeCounts(text, complete);
    if (haveHeader_) report(headerLine_, "truncated vector record: the counts line is missing");
    haveHeader_ = false;
    if (isHeader) return takeHeader(text);
    if (!text.empty() && !skippingGarbage_) report(lineNumber_, "not a vector header");
    skippingGarbage_ = !text.empty();
    return true;
  }

  void finish() {
    if (haveHeader_) report(headerLine_, "truncated vector record: the counts line is missing");
  }

 private:
  bool takeHeader(std::string_view text) {
    skippingGarbage_ = false;
    if (!parseHeader(text, sourceName_, fragment_)) {
      report(lineNumber_, "malformed vector header");
      skippingGarbage_ = true;  // its counts line goes with it
      return true;
    }
    haveHeader_ = true;
    headerLine_ = lineNumber_;
    return true;
  }

  bool takeCounts(std::string_view text, bool complete) {
    haveHeader_ = false;
    long total;
    long kinds = parseCounts(text, nonZero_, total);
    // The writer ends every line with a line feed; a last line without one is
    // accepted only when it is whole.
    bool whole = kinds >= 0 && total == fragment_.nodeCount &&
                 (vectors_.dimension() < 0 || kinds == vectors_.dimension());
    if (!complete && !whole) return report(headerLine_, "truncated vector record: the counts line is cut off"), true;
    if (kinds < 0) return report(lineNumber_, "malformed counts line"), true;
    if (total != fragment_.nodeCount)
      return report(lineNumber_, "NUM_NODE differs from the sum of the counts"), true;
    return addVector(kinds);
  }

  bool addVector(long kinds) {
    if (vectors_.dimension() < 0) vectors_.setDimension(int(std::min(kinds, INT_LIMIT)));
    if (kinds != vectors_.dimension()) {
      report(lineNumber_, "vector has " + std::to_string(kinds) + " counts where the vectors before have " +
                              std::to_string(vectors_.dimension()) +
                              ": vector files made by different grammars cannot be grouped together");
      return false;
    }
    if (vectors_.size() == std::numeric_limits<uint32_t>::max()) {  // vector ids are 32 bits
      report(lineNumber_, "too many vectors for one run");
      return false;
    }
    fragment_.file = vectors_.internFile(sourceName_);
    vectors_.add(fragment_, nonZero_);
    return true;
  }

  void report(long line, const std::string& what) { warn_(path_ + ":" + std::to_string(line) + ": " + what); }

  const std::string& path_;
  VectorSet& vectors_;
  const ReadWarning& warn_;
  long lineNumber_ = 0;
  long headerLine_ = 0;
  bool haveHeader_ = false;
  bool skippingGarbage_ = false;
  std::string sourceName_;
  Fragment fragment_;
  std::vector<SparseCount> nonZero_;
};

}  // namespace

ReadStatus readVectors(FILE* in, const std::string& path, VectorSet& vectors, const ReadWarning& warn) {
  RecordReader reader(path, vectors, warn);
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t length;
  ReadStatus status = ReadStatus::OK;
  while ((length = getline(&buffer, &capacity, in)) >= 0) {
    bool complete = length > 0 && buffer[length - 1] == '\n';
    if (!reader.takeLine(std::string_view(buffer, size_t(length) - (complete ? 1 : 0)), complete)) {
      status = ReadStatus::REFUSED;
      break;
    }
  }
  free(buffer);
  if (status == ReadStatus::OK && ferror(in)) {
    warn(path + ": " + std::strerror(errno));
    return ReadStatus::IO_ERROR;
  }
  if (status == ReadStatus::OK) reader.finish();
  return status;
}

ReadStatus readVectorFile(const std::string& path, VectorSet& vectors, const ReadWarning& warn) {
  FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    warn(path + ": " + std::strerror(errno));
    return ReadStatus::IO_ERROR;
  }
  ReadStatus status = readVectors(in, path, vectors, warn);
  std::fclose(in);
  return status;
}
