#include "scan/outputfolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

// A fresh folder is locked (flock on the folder itself) for as long as its
// writer lives, so an unlocked one was left by a writer that died.
struct FreshFolder {
  fs::path path;
  int lock = -1;
};

std::string reason() { return std::strerror(errno); }

std::string randomSuffix() {
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof LETTERS - 2);
  std::string suffix;
  for (int i = 0; i < 8; i++) suffix += LETTERS[pick(device)];
  return suffix;
}

fs::path siblingName(const fs::path& target, const char* kind, const std::string& suffix) {
  return target.parent_path() / ("." + target.filename().string() + kind + suffix);
}

// "out/" and "out/." name the folder out; a symbolic link, the folder it
// leads to, which is the one replaced.
fs::path normalTarget(const std::string& target) {
  std::error_code failure;
  fs::path path = fs::absolute(target, failure).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  fs::path resolved = fs::is_symlink(path, failure) ? fs::canonical(path, failure) : path;
  return failure ? path : resolved;
}

// A folder that is a file system of its own (a container's volume) cannot be
// renamed: found before the scan, not after it.
bool isMountPoint(const fs::path& folder, std::string& error) {
  struct stat own, parent;
  if (stat(folder.c_str(), &own) != 0 || stat(folder.parent_path().c_str(), &parent) != 0) return false;
  if (own.st_dev == parent.st_dev) return false;
  error = folder.string() + " is a mount point and cannot be replaced; name a folder inside it";
  return true;
}

bool mayReplace(const fs::path& target, std::string& error) {
  if (target == target.root_path()) return error = "cannot replace " + target.string(), false;
  std::error_code failure;
  fs::file_status status = fs::symlink_status(target, failure);
  if (status.type() == fs::file_type::not_found) return true;
  if (status.type() != fs::file_type::directory) {
    error = target.string() + " is not a folder";
    return false;
  }
  if (isMountPoint(target, error)) return false;
  bool empty = fs::is_empty(target, failure);
  if (failure) {
    error = "cannot read " + target.string() + ": " + failure.message();
    return false;
  }
  if (empty || fs::exists(target / "report.json", failure)) return true;
  error = target.string() + " holds files that are not a report; name a new or empty folder";
  return false;
}

// Fresh folders of this target whose writers died.
void removeAbandoned(const fs::path& target) {
  std::string prefix = "." + target.filename().string() + ".part-";
  std::error_code failure;
  for (const fs::directory_entry& entry : fs::directory_iterator(target.parent_path(), failure)) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    int folder = open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) continue;
    if (flock(folder, LOCK_EX | LOCK_NB) == 0) fs::remove_all(entry.path(), failure);
    close(folder);
  }
}

// Made under a name no one cleans up, locked, then renamed: a folder under
// the ".part-" name is always locked while its writer lives.
bool makeFreshFolder(const fs::path& target, FreshFolder& fresh, std::string& error) {
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string suffix = randomSuffix();
    fs::path made = siblingName(target, ".new-", suffix);
    if (mkdir(made.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      error = "cannot create " + made.string() + ": " + reason();
      return false;
    }
    fresh.path = siblingName(target, ".part-", suffix);
    fresh.lock = open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fresh.lock >= 0 && flock(fresh.lock, LOCK_EX) == 0 && rename(made.c_str(), fresh.path.c_str()) == 0)
      return true;
    error = "cannot prepare " + made.string() + ": " + reason();
    std::error_code ignored;
    fs::remove_all(made, ignored);
    return false;
  }
  error = "cannot find a free name beside " + target.string();
  return false;
}

// Where the file system cannot swap two names: the old folder steps aside
// first, so for a moment there is no folder, but never a half-written one.
bool replaceInTwoSteps(const fs::path& fresh, const fs::path& target, std::string& error) {
  fs::path old = siblingName(target, ".old-", randomSuffix());
  if (rename(target.c_str(), old.c_str()) != 0 && errno != ENOENT) {
    error = "cannot move " + target.string() + " aside: " + reason();
    return false;
  }
  if (rename(fresh.c_str(), target.c_str()) != 0) {
    error = "cannot rename " + fresh.string() + " to " + target.string() + ": " + reason();
    return false;
  }
  std::error_code ignored;
  fs::remove_all(old, ignored);
  return true;
}

// Swaps the two names in one step, so that the target always names a whole
// folder; what the fresh name then holds is the old folder. A target that
// is missing, or made by another writer meanwhile, is tried again.
bool putInPlace(const fs::path& fresh, const fs::path& target, std::string& error) {
  std::error_code ignored;
  for (int attempt = 0; attempt < 10; attempt++) {
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      fs::remove_all(fresh, ignored);
      return true;
    }
    if (errno == EINVAL || errno == ENOSYS) return replaceInTwoSteps(fresh, target, error);
    if (errno != ENOENT) break;
    if (rename(fresh.c_str(), target.c_str()) == 0) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) break;
  }
  error = "cannot rename " + fresh.string() + " to " + target.string() + ": " + reason();
  return false;
}

}  // namespace

std::string lastWriteError() { return errno != 0 ? std::strerror(errno) : "write failed"; }

bool writeFolderWhole(const std::string& targetName, const std::function<bool(const std::string& folder)>& write,
                      std::string& error) {
  fs::path target = normalTarget(targetName);
  std::error_code failure;
  fs::create_directories(target.parent_path(), failure);
  if (failure) {
    error = "cannot create " + target.parent_path().string() + ": " + failure.message();
    return false;
  }
  if (!mayReplace(target, error)) return false;
  removeAbandoned(target);
  FreshFolder fresh;
  if (!makeFreshFolder(target, fresh, error)) return false;
  bool whole = write(fresh.path.string()) && putInPlace(fresh.path, target, error);
  if (!whole) fs::remove_all(fresh.path, failure);
  close(fresh.lock);
  return whole;
}
