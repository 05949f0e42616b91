#include "scan/outputfolder.h"

#include "parsetree/outputfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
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

fs::path resolvedPath(const std::string& path) {
  std::error_code failure;
  fs::path absolute = fs::absolute(path, failure).lexically_normal();
  fs::path canonical = fs::weakly_canonical(absolute, failure);
  fs::path resolved = failure ? absolute : canonical.lexically_normal();
  return resolved.has_filename() ? resolved : resolved.parent_path();
}

// A report folder never holds a repository: a `.git` anywhere in it means
// someone else's files live there.
bool holdsGitFolder(const fs::path& folder) {
  std::error_code failure;
  fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, failure);
  for (; !failure && entry != fs::recursive_directory_iterator(); entry.increment(failure))
    if (entry->path().filename() == ".git") return true;
  return false;
}

// What the run reads or stands in must outlive it: the folder that is
// replaced is removed with all it holds.
bool holdsKeptPath(const fs::path& target, const std::vector<std::string>& kept, std::string& error) {
  std::string refusal = "cannot replace " + target.string() + ": it is or holds ";
  std::error_code failure;
  fs::path current = fs::current_path(failure);
  if (!failure && isSameOrInside(current.string(), target.string()))
    return error = refusal + "the current folder; name another output folder", true;
  for (const std::string& path : kept)
    if (isSameOrInside(path, target.string()))
      return error = refusal + path + ", which the scan reads; name another output folder", true;
  return false;
}

bool mayReplace(const fs::path& target, const std::vector<std::string>& kept, std::string& error) {
  if (target == target.root_path()) return error = "cannot replace " + target.string(), false;
  std::error_code failure;
  fs::file_status status = fs::symlink_status(target, failure);
  if (status.type() == fs::file_type::not_found) return true;
  if (status.type() != fs::file_type::directory) {
    error = target.string() + " is not a folder";
    return false;
  }
  if (holdsKeptPath(target, kept, error) || isMountPoint(target, error)) return false;
  bool empty = fs::is_empty(target, failure);
  if (failure) {
    error = "cannot read " + target.string() + ": " + failure.message();
    return false;
  }
  if (empty) return true;
  bool ours = fs::is_regular_file(fs::symlink_status(target / REPORT_MARKER, failure));
  if (ours && !holdsGitFolder(target)) return true;
  error = target.string() + " holds files that are not a report of kindred's (it has no " + REPORT_MARKER +
          "); name a new or empty folder";
  return false;
}

bool markAsReport(const fs::path& folder, std::string& error) {
  fs::path marker = folder / REPORT_MARKER;
  std::string failure = writeOutputFile(marker, OutputFile::IN_PLACE, [](std::ostream& out) {
    out << "A report folder of kindred: the next scan into it replaces it whole.\n";
  });
  if (!failure.empty()) error = "cannot write " + marker.string() + ": " + failure;
  return failure.empty();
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

bool isSameOrInside(const std::string& path, const std::string& folder) {
  fs::path inner = resolvedPath(path), outer = resolvedPath(folder);
  auto [outerEnd, innerAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outerEnd == outer.end();
}

bool writeFolderWhole(const std::string& targetName, const std::vector<std::string>& kept,
                      const std::function<bool(const std::string& folder)>& write, std::string& error) {
  fs::path target = normalTarget(targetName);
  std::error_code failure;
  fs::create_directories(target.parent_path(), failure);
  if (failure) {
    error = "cannot create " + target.parent_path().string() + ": " + failure.message();
    return false;
  }
  if (!mayReplace(target, kept, error)) return false;
  removeAbandoned(target);
  FreshFolder fresh;
  if (!makeFreshFolder(target, fresh, error)) return false;
  // The target is looked at again just before the swap: a scan takes long,
  // and what stands under its name may have changed meanwhile.
  bool whole = markAsReport(fresh.path, error) && write(fresh.path.string()) && mayReplace(target, kept, error) &&
               putInPlace(fresh.path, target, error);
  if (!whole) fs::remove_all(fresh.path, failure);
  close(fresh.lock);
  return whole;
}
