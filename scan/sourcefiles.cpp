#include "scan/sourcefiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "scan/ignorerules.h"

namespace fs = std::filesystem;

namespace {

bool hasSelectedExtension(const fs::path& path, const SourceSelection& selection) {
  std::string extension = path.extension().string();
  return std::find(selection.extensions.begin(), selection.extensions.end(), extension) !=
         selection.extensions.end();
}

bool isSkippedByDefault(const std::string& folderName) {
  return folderName == "vendor" || folderName == "node_modules";
}

std::string firstLine(const fs::path& path) {
  std::string line;
  std::ifstream in(path);
  std::getline(in, line);
  return line;
}

// The repository folder when root is a repository's top: root/.git itself,
// or, where .git is a file (a linked worktree, a submodule), the folder its
// "gitdir: " line names, or the common folder that one's "commondir" names.
fs::path repositoryFolder(const fs::path& root) {
  fs::path dotGit = root / ".git";
  std::error_code status;
  if (fs::is_directory(dotGit, status)) return dotGit;
  const std::string prefix = "gitdir: ";
  std::string link = firstLine(dotGit);
  if (link.compare(0, prefix.size(), prefix) != 0) return {};
  fs::path gitDir = root / link.substr(prefix.size());
  std::string common = firstLine(gitDir / "commondir");
  return common.empty() ? gitDir : gitDir / common;
}

// The exclude patterns with a note of which ones matched something.
class ExcludePatterns {
 public:
  explicit ExcludePatterns(const std::vector<std::string>& texts) : texts(texts), matched(texts.size()) {
    for (const std::string& text : texts)
      if (!parseIgnorePattern(text, patterns.emplace_back())) patterns.back().segments.clear();
  }

  // Whether the last pattern that matches leaves the path out; false when none matches.
  bool decide(const std::string& path, bool isDirectory, bool& ignored) {
    bool decided = false;
    for (size_t i = 0; i < patterns.size(); i++) {
      if (patterns[i].segments.empty() || !matchesIgnorePattern(patterns[i], path, isDirectory)) continue;
      matched[i] = decided = true;
      ignored = !patterns[i].negated;
    }
    return decided;
  }

  void reportUnmatched(const SourceSelection& selection) const {
    if (!selection.unmatchedExclude) return;
    for (size_t i = 0; i < texts.size(); i++)
      if (!matched[i]) selection.unmatchedExclude(texts[i]);
  }

 private:
  const std::vector<std::string>& texts;
  std::vector<IgnorePattern> patterns;
  std::vector<bool> matched;
};

class FolderWalk {
 public:
  FolderWalk(const SourceSelection& selection, ExcludePatterns& excludes, std::vector<std::string>& files)
      : selection(selection), excludes(excludes), files(files) {}

  // The repository's info/exclude ranks below every .gitignore file.
  void walkRoot(const fs::path& root) {
    if (!selection.gitignore) return walk(root, "");
    fs::path repository = repositoryFolder(root);
    gitignores.push(repository.empty() ? IgnoreFile() : readIgnoreFile(repository / "info" / "exclude", ""));
    walk(root, "");
    gitignores.pop();
  }

 private:
  // relative: the folder's path from the root, "" or ending in '/'.
  void walk(const fs::path& folder, const std::string& relative) {
    if (selection.gitignore) gitignores.push(readIgnoreFile(folder / ".gitignore", relative));
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && entries != end; entries.increment(error)) visit(*entries, relative);
    if (selection.gitignore) gitignores.pop();
  }

  void visit(const fs::directory_entry& entry, const std::string& relative) {
    std::error_code status;
    std::string name = entry.path().filename().string();
    std::string path = relative + name;
    bool isFolder = entry.symlink_status(status).type() == fs::file_type::directory;
    if (leavesOut(name, path, isFolder)) return;
    if (isFolder)
      walk(entry.path(), path + "/");
    else if (entry.is_regular_file(status) && hasSelectedExtension(entry.path(), selection))
      files.push_back(entry.path().string());
  }

  // The exclude patterns come first, so that each one that matches is noted.
  bool leavesOut(const std::string& name, const std::string& path, bool isFolder) {
    if (isFolder && name == ".git") return true;
    bool ignored = false;
    if (excludes.decide(path, isFolder, ignored)) return ignored;
    if (isFolder && !selection.includeVendor && isSkippedByDefault(name)) return true;
    return gitignores.ignores(path, isFolder);
  }

  const SourceSelection& selection;
  ExcludePatterns& excludes;
  std::vector<std::string>& files;
  IgnoreStack gitignores;
};

}  // namespace

bool findSourceFiles(const std::vector<std::string>& roots, const SourceSelection& selection,
                     std::vector<std::string>& files, std::string& error) {
  ExcludePatterns excludes(selection.excludes);
  FolderWalk walk(selection, excludes, files);
  for (const std::string& root : roots) {
    std::error_code status;
    if (fs::is_directory(root, status)) {
      walk.walkRoot(root);
    } else if (fs::is_regular_file(root, status)) {
      files.push_back(root);
    } else {
      error = root + ": no such file or folder";
      return false;
    }
  }
  excludes.reportUnmatched(selection);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return true;
}
