#include "scan/sourcefiles.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool globMatches(const std::string& glob, const std::string& text) {
  return fnmatch(glob.c_str(), text.c_str(), 0) == 0;
}

bool hasSelectedExtension(const fs::path& path, const SourceSelection& selection) {
  std::string extension = path.extension().string();
  return std::find(selection.extensions.begin(), selection.extensions.end(), extension) !=
         selection.extensions.end();
}

void walkFolder(const fs::path& folder, const SourceSelection& selection,
                std::vector<std::string>& files) {
  std::error_code error;
  auto options = fs::directory_options::skip_permission_denied;
  fs::recursive_directory_iterator walk(folder, options, error), end;
  for (; !error && walk != end; walk.increment(error)) {
    std::string relative = fs::relative(walk->path(), folder, error).generic_string();
    if (isExcluded(relative, selection.excludes)) {
      if (walk->is_directory(error)) walk.disable_recursion_pending();
      continue;
    }
    if (walk->is_regular_file(error) && hasSelectedExtension(walk->path(), selection))
      files.push_back(walk->path().string());
  }
}

}  // namespace

bool isExcluded(const std::string& relativePath, const std::vector<std::string>& globs) {
  for (const std::string& glob : globs) {
    if (globMatches(glob, relativePath)) return true;
    for (const fs::path& component : fs::path(relativePath))
      if (globMatches(glob, component.string())) return true;
  }
  return false;
}

bool findSourceFiles(const std::vector<std::string>& roots, const SourceSelection& selection,
                     std::vector<std::string>& files, std::string& error) {
  for (const std::string& root : roots) {
    std::error_code status;
    if (fs::is_directory(root, status)) {
      walkFolder(root, selection, files);
    } else if (fs::is_regular_file(root, status)) {
      files.push_back(root);
    } else {
      error = root + ": no such file or folder";
      return false;
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return true;
}
