#include "scan/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Why a file of this kind is not read, or empty for a regular file.
std::string refusalOf(mode_t mode) {
  if (S_ISREG(mode)) return "";
  std::string kind = kindOf(mode);
  return kind == "not a regular file" ? kind : kind + ", not a regular file";
}

}  // namespace

std::string byteCountText(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

int openRegularFile(const std::string& path, std::string& error, bool& absent) {
  absent = false;
  // A device is not even opened: opening one may act (a tape rewinds).
  struct stat status;
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return error = refusalOf(status.st_mode), -1;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    absent = errno == ENOENT;
    error = strerror(errno);
    return -1;
  }
  // The file may have been replaced since the stat.
  if (fstat(fd, &status) != 0)
    error = strerror(errno);
  else if (S_ISREG(status.st_mode))
    return fd;
  else
    error = refusalOf(status.st_mode);
  close(fd);
  return -1;
}

FILE* openRegularStream(const std::string& path, std::string& error) {
  bool absent = false;
  int fd = openRegularFile(path, error, absent);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    error = strerror(errno);
    close(fd);
  }
  return file;
}

FileRead readRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error) {
  bool absent = false;
  int fd = openRegularFile(path, error, absent);
  if (fd < 0) return absent ? FileRead::absent : FileRead::failed;
  text.clear();
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = strerror(errno);
      close(fd);
      return FileRead::failed;
    }
    if (got == 0) break;
    // The size is checked as the file is read: it may grow after an fstat.
    if (text.size() + size_t(got) > maxBytes) {
      error = "larger than " + byteCountText(maxBytes);
      close(fd);
      return FileRead::failed;
    }
    text.append(buffer, size_t(got));
  }
  close(fd);
  return FileRead::read;
}
