/*
 * Loads a whole file into a string, checking the type on the open descriptor so that the file
 * checked is the file read.
 */
#include "parsetree/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool readAll(int fd, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    // A signal arriving before any data is no failure, so the read is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, size_t(got));
  }
}

}  // namespace

bool readRegularFile(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return error = std::string("cannot open: ") + strerror(errno), false;
  struct stat status;
  bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  // Only a hint: readAll continues to end of file whatever size fstat gave.
  if (regular) bytes.reserve(size_t(status.st_size));
  bool read = regular && readAll(fd, bytes);
  // Saved first because close may change errno.
  int readError = errno;
  close(fd);
  if (!regular) return error = "not a regular file", false;
  if (!read) return bytes.clear(), error = std::string("cannot read: ") + strerror(readError), false;
  return true;
}
