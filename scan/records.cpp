/*
 * Builds binary records in memory and reads them back in the same order of fields, as nothing in
 * the bytes names a field. The reader moves one position forward through its bytes and checks each
 * size against what is left. A failure sticks: later reads give zeros or empty values, so a caller
 * can read a whole record and ask ok() once at the end.
 */
#include "scan/records.h"

#include <cerrno>
#include <cstdio>

#include "parsetree/regularfile.h"

#include "parsetree/outputfile.h"

namespace {

constexpr char MAGIC[4] = {'K', 'N', 'D', 'R'};
// Four bytes each of magic, kind and version.
constexpr size_t HEADER_SIZE = 12;

}  // namespace

RecordWriter::RecordWriter(const char kind[4], uint32_t version) {
  append(MAGIC, 4);
  append(kind, 4);
  number(version);
}

void RecordWriter::text(const std::string& value) {
  // The type is spelled out so that the length takes eight bytes whatever size_t is; text() reads
  // as many.
  number<uint64_t>(value.size());
  append(value.data(), value.size());
}

void RecordWriter::texts(const std::vector<std::string>& values) {
  number<uint64_t>(values.size());
  for (const std::string& value : values) text(value);
}

bool RecordWriter::save(const std::string& path, std::string& error) const {
  OutputFile out(path);
  if (out.write(bytes_.data(), bytes_.size()) && out.commit()) return true;
  return error = "cannot write " + path + ": " + out.failure(), false;
}

RecordReader::RecordReader(std::string bytes, const char kind[4], uint32_t version) : bytes_(std::move(bytes)) {
  // The size is tested first, since the comparisons read the first eight bytes.
  if (bytes_.size() < HEADER_SIZE || memcmp(bytes_.data(), MAGIC, 4) != 0 || memcmp(bytes_.data() + 4, kind, 4) != 0) {
    fail(std::string("not a ") + std::string(kind, 4) + " record");
    return;
  }
  position_ = 8;
  uint32_t found = number<uint32_t>();
  if (found != version)
    fail(std::string(kind, 4) + " record of version " + std::to_string(found) + ", this program reads version " +
         std::to_string(version));
}

RecordReader RecordReader::load(const std::string& path, const char kind[4], uint32_t version) {
  std::string bytes, why;
  bool read = readRegularFile(path, bytes, why);
  RecordReader reader(std::move(bytes), kind, version);
  // The reason the file could not be read replaces whatever the header check said about the bytes.
  if (!read) reader.error_ = why;
  return reader;
}

std::string RecordReader::text() {
  uint64_t size = number<uint64_t>();
  if (!fits(size, 1)) return {};
  std::string value = bytes_.substr(position_, size);
  position_ += size;
  return value;
}

std::vector<std::string> RecordReader::texts() {
  // Each string takes at least its eight-byte length, so with 40 bytes left a count above 5 is
  // refused before anything is allocated for it.
  std::vector<std::string> values(count(sizeof(uint64_t)));
  for (std::string& value : values) value = text();
  return values;
}

uint64_t RecordReader::count(size_t itemSize) {
  uint64_t count = number<uint64_t>();
  return fits(count, itemSize) ? count : 0;
}

bool RecordReader::fits(uint64_t count, size_t itemSize) {
  // Dividing what is left, rather than multiplying the count, keeps a huge count from overflowing;
  // itemSize must not be 0.
  if (ok_ && count <= (bytes_.size() - position_) / itemSize) return true;
  fail("record cut short");
  return false;
}

void RecordReader::take(void* data, size_t size) {
  if (size == 0) return;  // an empty array's data may be null
  if (!ok_ || bytes_.size() - position_ < size) {
    memset(data, 0, size);
    return fail("record cut short");
  }
  memcpy(data, bytes_.data() + position_, size);
  position_ += size;
}

void RecordReader::fail(const std::string& why) {
  // The first failure is the cause; those that follow from it do not replace its message.
  if (ok_) error_ = why;
  ok_ = false;
}
