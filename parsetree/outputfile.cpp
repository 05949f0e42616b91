#include "parsetree/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

// The stream's buffer: what fills it goes to the file through
// OutputFile::write, which keeps the reason when a write fails.
class OutputFile::Buffer : public std::streambuf {
 public:
  explicit Buffer(OutputFile& file) : file_(file) { setp(space_, space_ + sizeof space_); }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (size > epptr() - pptr()) {
      if (!drain()) return 0;
      if (size >= epptr() - pptr()) return file_.write(data, size_t(size)) ? size : 0;
    }
    memcpy(pptr(), data, size_t(size));
    pbump(int(size));
    return size;
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    size_t pending = size_t(pptr() - pbase());
    setp(space_, space_ + sizeof space_);
    return pending == 0 || file_.write(space_, pending);
  }

  OutputFile& file_;
  char space_[1 << 16];
};

OutputFile::OutputFile(const std::string& path, Placement placement)
    : path_(path), buffer_(std::make_unique<Buffer>(*this)), stream_(nullptr) {
  stream_.rdbuf(buffer_.get());
  open(placement);
  if (!isOpen()) stream_.setstate(std::ios::badbit);
}

OutputFile::~OutputFile() {
  if (cFile_ != nullptr) fclose(cFile_);
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!hidden_.empty()) unlink(hidden_.c_str());
}

namespace {

// Where a whole file for path is written: path, or the file a link leads
// to; empty when it is written in place: a device or a pipe, a file one may
// not write (opening it fails, as it should), a link that leads nowhere
// (written through, as opening it would).
std::string wholeTarget(const std::string& path) {
  struct stat status {}, link {};
  bool isLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (stat(path.c_str(), &status) != 0) return isLink ? "" : path;
  if (!S_ISREG(status.st_mode) || access(path.c_str(), W_OK) != 0) return "";
  if (!isLink) return path;
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

}  // namespace

void OutputFile::open(Placement placement) {
  std::string target = placement == WHOLE ? wholeTarget(path_) : "";
  if (!target.empty() && openHidden(target)) return;
  descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor_ < 0) fail(errno);
}

// A fresh file beside target, with the permissions target has (or a new
// file would get); false when the folder takes no new file, so that a file
// one may write but not replace is written in place.
bool OutputFile::openHidden(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  thread_local std::mt19937 draw{std::random_device{}()};
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string hidden = folder + "." + base + ".part-" + std::to_string(draw() % 1000000000u);
    descriptor_ = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ < 0 && errno == EEXIST) continue;
    if (descriptor_ < 0) return false;
    struct stat status {};
    if (stat(target.c_str(), &status) == 0) fchmod(descriptor_, status.st_mode & 07777);
    hidden_ = hidden;
    target_ = target;
    return true;
  }
  return false;
}

void OutputFile::fail(int error) {
  if (failure_.empty()) failure_ = error != 0 ? std::strerror(error) : "write failed";
}

bool OutputFile::write(const char* data, size_t size) {
  if (!failure_.empty() || descriptor_ < 0) return false;
  while (size > 0) {
    ssize_t written = ::write(descriptor_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      fail(written < 0 ? errno : EIO);
      return false;
    }
    data += written;
    size -= size_t(written);
  }
  return true;
}

FILE* OutputFile::cFile() {
  if (cFile_ != nullptr || descriptor_ < 0) return cFile_;
  cookie_io_functions_t functions{};
  // The C library wants the bytes taken, 0 on a failure.
  functions.write = [](void* file, const char* data, size_t size) -> ssize_t {
    return static_cast<OutputFile*>(file)->write(data, size) ? ssize_t(size) : 0;
  };
  cFile_ = fopencookie(this, "w", functions);
  if (cFile_ == nullptr) fail(errno);
  return cFile_;
}

bool OutputFile::close() {
  if (cFile_ != nullptr) {
    if (fflush(cFile_) != 0) fail(errno);
    fclose(cFile_);
    cFile_ = nullptr;
  }
  stream_.flush();
  if (descriptor_ < 0) return false;
  int closed = ::close(descriptor_);
  descriptor_ = -1;
  if (closed != 0) fail(errno);
  return failure_.empty();
}

bool OutputFile::commit() {
  if (!close()) return false;
  if (hidden_.empty()) return true;
  if (rename(hidden_.c_str(), target_.c_str()) != 0) {
    fail(errno);
    return false;
  }
  hidden_.clear();
  return true;
}

std::string writeOutputFile(const std::string& path, OutputFile::Placement placement,
                            const std::function<void(std::ostream&)>& write) {
  OutputFile file(path, placement);
  write(file.stream());
  return file.commit() ? "" : file.failure();
}

bool writeAndFlush(FILE* out, std::string_view text, std::string& reason) {
  bool failedBefore = ferror(out) != 0;
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), out) != text.size() || fflush(out) != 0) {
    reason = errno != 0 ? std::strerror(errno) : "write failed";
    return false;
  }
  if (failedBefore) reason = "an earlier write failed";
  return !failedBefore;
}
