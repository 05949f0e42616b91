// Writing a file so that a failure says why and leaves no half of it behind.
//
// A write that fails sets errno, but a buffered stream only notices later:
// the call that failed is long past when the caller checks, and whatever ran
// in between (a path lookup, a library call) may have set errno again, so
// "Invalid argument" gets reported for a full disk. OutputFile keeps the
// reason of the first call that failed, at that call.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class OutputFile {
 public:
  enum Placement {
    /// A regular file (or a name not taken yet) is written under a hidden
    /// name beside it (".NAME.part-XXXXXX") that takes the name in commit():
    /// a failure, or a reader meanwhile, never sees half a file. A link
    /// stays a link: the file it leads to is replaced. Anything else (a
    /// device, a pipe, a terminal) is written in place.
    WHOLE,
    /// Written under its own name, for files inside a folder that is itself
    /// put in place whole.
    IN_PLACE,
  };

  explicit OutputFile(const std::string& path, Placement placement = WHOLE);
  /// A file that was never committed is removed (its hidden name; a file
  /// written in place stays as far as it got).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// False when the file could not be created; failure() says why.
  bool isOpen() const { return descriptor_ >= 0; }
  /// The file as a C++ stream. Use either it or cFile(), not both.
  std::ostream& stream() { return stream_; }
  /// The file as a C stream, for writers that take a FILE*; null when the
  /// file is not open or the C library cannot make one.
  FILE* cFile();
  /// Everything written reaches the file, which is closed and takes its
  /// name. False when any write, the flush or the close failed.
  bool commit();
  /// Why the file could not be created or written (strerror of the call
  /// that failed: "No space left on device"); empty while nothing failed.
  const std::string& failure() const { return failure_; }
  const std::string& path() const { return path_; }

  /// Writes size bytes to the file, all of them or none after a failure.
  bool write(const char* data, size_t size);

 private:
  class Buffer;

  void open(Placement placement);
  bool openHidden(const std::string& target);
  void fail(int error);
  bool close();

  std::string path_;
  std::string hidden_;  // the name written under until commit; empty when in place
  std::string target_;  // the name the hidden file takes (where a link leads)
  int descriptor_ = -1;
  std::string failure_;
  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_;
  FILE* cFile_ = nullptr;
};

/// Writes path as an OutputFile placed so, with write(its stream); empty,
/// or why it could not be written (its failure()).
std::string writeOutputFile(const std::string& path, OutputFile::Placement placement,
                            const std::function<void(std::ostream&)>& write);

/// Writes text to out and flushes it; false with reason set to strerror of
/// the call that failed when out did not take all of it, or had failed before.
bool writeAndFlush(FILE* out, std::string_view text, std::string& reason);
