// The binary records the scan's stages exchange when they run apart (as
// `kindred stage` commands, on the workers of a cluster). Every record file
// starts with a header: the magic "KNDR", a four-letter kind, and a version
// that the reader checks. Numbers are little-endian; strings and arrays are
// a count and then their elements. scan/README.md lists the kinds and their
// fields; a change to a layout bumps the kind's version.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

static_assert(std::endian::native == std::endian::little, "records are written in the machine's byte order");

/// Builds one record in memory.
class RecordWriter {
 public:
  RecordWriter(const char kind[4], uint32_t version);

  template <typename T>
  void number(T value) {
    static_assert(std::is_arithmetic_v<T>);
    append(&value, sizeof value);
  }
  void text(const std::string& value);
  /// An array of plain numbers, written as it lies in memory.
  template <typename T>
  void numbers(const std::vector<T>& values) {
    static_assert(std::is_arithmetic_v<T>);
    number<uint64_t>(values.size());
    append(values.data(), values.size() * sizeof(T));
  }
  void texts(const std::vector<std::string>& values);

  const std::string& bytes() const { return bytes_; }
  /// Writes the record to path, which holds it whole or not at all (a
  /// regular file takes the name once written); false with the reason in error.
  bool save(const std::string& path, std::string& error) const;

 private:
  void append(const void* data, size_t size) {
    if (size > 0) bytes_.append(static_cast<const char*>(data), size);  // an empty array's data may be null
  }
  std::string bytes_;
};

/// Reads one record; every read past the end or of a count larger than
/// what is left marks the reader failed and returns zeros, so a truncated
/// or foreign file is refused, never read out of bounds.
class RecordReader {
 public:
  /// Checks the header; ok() tells whether it matched kind and version.
  RecordReader(std::string bytes, const char kind[4], uint32_t version);
  /// Reads the file at path; a missing file, or one that is not a regular
  /// file, fails the reader.
  static RecordReader load(const std::string& path, const char kind[4], uint32_t version);

  template <typename T>
  T number() {
    static_assert(std::is_arithmetic_v<T>);
    T value{};
    take(&value, sizeof value);
    return value;
  }
  std::string text();
  template <typename T>
  std::vector<T> numbers() {
    uint64_t count = number<uint64_t>();
    if (!fits(count, sizeof(T))) return {};
    std::vector<T> values(count);
    take(values.data(), count * sizeof(T));
    return values;
  }
  std::vector<std::string> texts();
  /// A count of items that each take at least itemSize bytes: 0 and failed
  /// when the rest of the record cannot hold them.
  uint64_t count(size_t itemSize);

  bool ok() const { return ok_; }
  bool atEnd() const { return position_ == bytes_.size(); }
  /// Why the record was refused (without the file's name).
  const std::string& error() const { return error_; }

 private:
  bool fits(uint64_t count, size_t itemSize);
  void take(void* data, size_t size);
  void fail(const std::string& why);

  std::string bytes_;
  size_t position_ = 0;
  bool ok_ = true;
  std::string error_;
};
