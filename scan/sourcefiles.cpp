#include "scan/sourcefiles.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <system_error>

#include "scan/gitrun.h"
#include "scan/ignorerules.h"
#include "scan/regularfile.h"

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

// The first line of a small regular file; false with the reason when it
// exists and is not one (a fifo named .git would block the walk).
bool readFirstLine(const fs::path& path, std::string& line, std::string& error) {
  std::string text;
  line.clear();
  FileRead read = readRegularFile(path, 64u << 10, text, error);
  if (read == FileRead::absent) return true;
  if (read == FileRead::failed) return error = path.string() + ": " + error, false;
  line = text.substr(0, text.find('\n'));
  return true;
}

// The repository folder when root is a repository's top: root/.git itself,
// or, where .git is a file (a linked worktree, a submodule), the folder its
// "gitdir: " line names, or the common folder that one's "commondir" names.
// Empty outside a repository; false with the reason when .git or the files
// it leads to cannot be read.
bool findRepositoryFolder(const fs::path& root, fs::path& repository, std::string& error) {
  fs::path dotGit = root / ".git";
  repository.clear();
  std::error_code status;
  if (fs::is_directory(dotGit, status)) return repository = dotGit, true;
  const std::string prefix = "gitdir: ";
  std::string link, common;
  if (!readFirstLine(dotGit, link, error)) return false;
  if (link.compare(0, prefix.size(), prefix) != 0) return true;
  fs::path gitDir = root / link.substr(prefix.size());
  if (!readFirstLine(gitDir / "commondir", common, error)) return false;
  repository = common.empty() ? gitDir : gitDir / common;
  return true;
}

// The exclude patterns with a note of which ones matched something.
class ExcludePatterns {
 public:
  explicit ExcludePatterns(const std::vector<std::string>& texts) : texts(texts), matched(texts.size()) {
    IgnorePattern pattern;
    for (size_t i = 0; i < texts.size(); i++)
      if (parseIgnorePattern(texts[i], pattern)) patterns.add(pattern), textOf.push_back(i);
  }

  // Whether the last pattern that matches leaves the path out; false when none matches.
  bool decide(const std::string& path, bool isDirectory, bool& ignored) {
    std::vector<size_t> matches = patterns.allMatches(path, isDirectory);
    for (size_t match : matches) matched[textOf[match]] = true;
    if (!matches.empty()) ignored = !patterns[matches.back()].negated;
    return !matches.empty();
  }

  void reportUnmatched(const SourceSelection& selection) const {
    if (!selection.unmatchedExclude) return;
    for (size_t i = 0; i < texts.size(); i++)
      if (!matched[i]) selection.unmatchedExclude(texts[i]);
  }

 private:
  const std::vector<std::string>& texts;
  IgnorePatternList patterns;
  std::vector<size_t> textOf;  // by pattern, its index in texts
  std::vector<bool> matched;
};

// What git lists under a root inside a work tree (tracked, or untracked and
// not ignored), as paths relative to the root. Git alone knows all its
// ignore rules (the .gitignore files above the root, core.excludesFile,
// info/exclude, what is tracked though a pattern matches it).
class GitListing {
 public:
  /// The listing of root's work tree; none outside one, or when git cannot say.
  static std::optional<GitListing> of(const fs::path& root) {
    if (gitTopOf(root.string()).empty()) return std::nullopt;
    GitRun listed = runGit(root.string(), {"ls-files", "-z", "--cached", "--others", "--exclude-standard"});
    if (listed.status != 0) return std::nullopt;
    GitListing listing;
    for (size_t start = 0; start < listed.out.size();) {
      size_t end = std::min(listed.out.find('\0', start), listed.out.size());
      std::string entry = listed.out.substr(start, end - start);
      start = end + 1;
      if (!entry.empty() && entry.back() == '/') entry.pop_back();  // a repository nested in this one
      if (entry.empty()) continue;
      for (size_t slash = entry.find('/'); slash != std::string::npos; slash = entry.find('/', slash + 1))
        listing.folders.insert(entry.substr(0, slash));
      listing.entries.insert(std::move(entry));
    }
    return listing;
  }

  /// Whether git keeps a path relative to the root; none for a path in a
  /// folder git lists as one entry (a submodule, a nested repository, a
  /// link to a folder), where the folders' own .gitignore files decide.
  std::optional<bool> keeps(const std::string& path, bool isFolder) const {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      if (entries.count(path.substr(0, slash)) > 0) return std::nullopt;
    if (entries.count(path) > 0) return isFolder ? std::nullopt : std::optional<bool>(true);
    return isFolder && folders.count(path) > 0;
  }

 private:
  std::unordered_set<std::string> entries, folders;
};

// A real path (no links, no "." or "..") of a folder with a name in it.
std::string realChild(const std::string& realFolder, const std::string& name) {
  return realFolder == "/" ? "/" + name : realFolder + "/" + name;
}

bool isInside(const std::string& realPath, const std::string& realFolder) {
  if (realFolder == "/") return true;
  return realPath.compare(0, realFolder.size(), realFolder) == 0 &&
         (realPath.size() == realFolder.size() || realPath[realFolder.size()] == '/');
}

std::string realPathOf(const fs::path& path) {
  std::error_code status;
  fs::path real = fs::canonical(path, status);
  return status ? std::string() : real.string();
}

// A file found, with what decides which of several paths to it is kept.
struct FoundFile {
  std::string path;
  std::string realPath;
  bool throughLink;  // reached through a symbolic link
  size_t root;       // index of the root that led to it
};

// Each real file once: the path that is not a link wins, then the earlier
// root, then the smaller path; the result sorted by path.
std::vector<std::string> withoutDuplicates(std::vector<FoundFile> found) {
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
    return std::tie(a.realPath, a.throughLink, a.root, a.path) < std::tie(b.realPath, b.throughLink, b.root, b.path);
  });
  std::vector<std::string> files;
  for (size_t i = 0; i < found.size(); i++)
    if (i == 0 || found[i].realPath != found[i - 1].realPath) files.push_back(std::move(found[i].path));
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

class FolderWalk {
 public:
  FolderWalk(const SourceSelection& selection, ExcludePatterns& excludes, std::vector<FileFailure>& notScanned)
      : selection(selection), excludes(excludes), notScanned(notScanned),
        realOutputFolder(selection.outputFolder.empty() ? "" : realPathOf(selection.outputFolder)) {}

  /// The real paths of the folder roots: links into them need not be followed.
  void addRootFolder(const std::string& realRoot) { realRoots.push_back(realRoot); }

  std::vector<std::string> files() { return withoutDuplicates(std::move(found)); }

  // The repository's info/exclude ranks below every .gitignore file.
  void walkRoot(const fs::path& root, size_t index) {
    rootIndex = index;
    std::string real = realPathOf(root);
    if (isOutputFolder(real)) return;
    if (!selection.gitignore) return walk(root, "", real);
    fs::path repository;
    std::string error;
    IgnoreFile excludes;
    if (!findRepositoryFolder(root, repository, error)) return refuseFolder(root, error);
    fs::path excludeFile = repository / "info" / "exclude";
    if (!repository.empty() && !readIgnoreFile(excludeFile, "", excludes, error))
      return refuseFolder(root, excludeFile.string() + ": " + error);
    gitignores.push(std::move(excludes));
    listing = GitListing::of(root);
    walk(root, "", real);
    listing.reset();
    gitignores.pop();
  }

  void addRootFile(const std::string& root, size_t index) {
    rootIndex = index;
    addFile(root, realPathOf(root), false);
  }

 private:
  void addFile(const std::string& path, const std::string& realPath, bool throughLink) {
    // The clone lines and the ".vec" headers end at a line feed.
    if (path.find('\n') != std::string::npos)
      return notScanned.push_back({path, NAME_WITH_LINE_BREAK});
    found.push_back({path, realPath, throughLink, rootIndex});
  }

  // relative: the folder's path from the root, "" or ending in '/'.
  void walk(const fs::path& folder, const std::string& relative, const std::string& realFolder) {
    // A folder that cannot be read is listed as that (not for its .gitignore).
    bool readable = true;
    std::vector<fs::directory_entry> entries = entriesOf(folder, readable);
    if (!readable) return;
    if (!selection.gitignore) {
      for (const fs::directory_entry& entry : entries) visit(entry, relative, realFolder);
      return;
    }
    IgnoreFile rules;
    std::string error;
    fs::path rulesFile = folder / ".gitignore";
    if (!readIgnoreFile(rulesFile, relative, rules, error))
      return refuseFolder(folder, rulesFile.string() + ": " + error);
    gitignores.push(std::move(rules));
    for (const fs::directory_entry& entry : entries) visit(entry, relative, realFolder);
    gitignores.pop();
  }

  // Scanning a folder without the ignore rules it holds could put what they
  // leave out (secrets, generated code) into the reports: it is left out.
  void refuseFolder(const fs::path& folder, const std::string& why) {
    notScanned.push_back({folder.string(), "left out: its ignore rules cannot be read: " + why, true});
  }

  // A file the selection takes that cannot be scanned as it is.
  void listSkipped(const fs::path& path, const std::string& why) {
    if (hasSelectedExtension(path, selection)) notScanned.push_back({path.string(), why, true});
  }

  // In name order, so that of two links to one folder the same one is followed every time.
  std::vector<fs::directory_entry> entriesOf(const fs::path& folder, bool& readable) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    fs::directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) entries.push_back(*entry);
    readable = !error;
    if (error) notScanned.push_back({folder.string(), UNREADABLE_FOLDER + error.message(), true});
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  void visit(const fs::directory_entry& entry, const std::string& relative, const std::string& realFolder) {
    std::error_code status;
    std::string name = entry.path().filename().string();
    fs::file_type type = entry.symlink_status(status).type();
    std::string path = relative + name;
    // A path longer than PATH_MAX cannot even be looked at; one gone since
    // the folder was read leaves nothing to scan.
    if (status == std::errc::no_such_file_or_directory) return;
    if (status && !(leavesOut(name, path, false) && leavesOut(name, path, true)))
      return notScanned.push_back({entry.path().string(), "cannot read: " + status.message(), true});
    if (status) return;
    if (type == fs::file_type::symlink) return visitLink(entry, relative, realFolder);
    bool isFolder = type == fs::file_type::directory;
    if (leavesOut(name, path, isFolder)) return;
    std::string real = realChild(realFolder, name);
    if (isFolder && !isOutputFolder(real))
      walk(entry.path(), path + "/", real);
    else if (type == fs::file_type::regular && hasSelectedExtension(entry.path(), selection))
      addFile(entry.path().string(), real, false);
    else if (!isFolder && type != fs::file_type::regular)
      listSkipped(entry.path(), kindOf(type) + ", not a regular file");
  }

  static std::string kindOf(fs::file_type type) {
    if (type == fs::file_type::fifo) return "a fifo";
    if (type == fs::file_type::socket) return "a socket";
    if (type == fs::file_type::block || type == fs::file_type::character) return "a device";
    return "of no kind it knows";
  }

  // A link to a file inside the roots is taken (its target is kept once);
  // anything else a link leads to only with followLinks.
  void visitLink(const fs::directory_entry& entry, const std::string& relative, const std::string& realFolder) {
    std::string target = realPathOf(entry.path());  // empty for a broken link or a loop
    std::error_code status;
    fs::file_type type = fs::status(entry.path(), status).type();
    if (target.empty()) return listSkipped(entry.path(), "a symbolic link that leads nowhere (or into a loop)");
    if (type != fs::file_type::directory && type != fs::file_type::regular)
      return listSkipped(entry.path(), "a symbolic link to " + kindOf(type) + ", not to a regular file");
    bool isFolder = type == fs::file_type::directory;
    std::string name = entry.path().filename().string();
    std::string path = relative + name;
    if (leavesOut(name, path, isFolder)) return;
    bool inside = std::any_of(realRoots.begin(), realRoots.end(),
                              [&](const std::string& root) { return isInside(target, root); });
    if (!isFolder && (inside || selection.followLinks) && hasSelectedExtension(entry.path(), selection))
      addFile(entry.path().string(), target, true);
    // A folder inside the roots is walked as itself; one the walk is inside would be a loop.
    if (isFolder && selection.followLinks && !inside && !isInside(realFolder, target) && !isOutputFolder(target) &&
        followedFolders.insert(target).second)
      walk(entry.path(), path + "/", target);
  }

  // The output folder, or a fresh one beside it that a scan is filling or
  // was killed filling (".NAME.part-XXXXXXXX"): the scan's own reports.
  bool isOutputFolder(const std::string& real) const {
    if (realOutputFolder.empty()) return false;
    if (real == realOutputFolder) return true;
    fs::path output(realOutputFolder), folder(real);
    std::string fresh = ".";
    fresh += output.filename().string();
    fresh += ".part-";
    return folder.parent_path() == output.parent_path() && folder.filename().string().rfind(fresh, 0) == 0;
  }

  // The exclude patterns come first, so that each one that matches is noted.
  bool leavesOut(const std::string& name, const std::string& path, bool isFolder) {
    if (isFolder && name == ".git") return true;
    bool ignored = false;
    if (excludes.decide(path, isFolder, ignored)) return ignored;
    if (isFolder && !selection.includeVendor && isSkippedByDefault(name)) return true;
    if (std::optional<bool> kept = listing ? listing->keeps(path, isFolder) : std::nullopt) return !*kept;
    return gitignores.ignores(path, isFolder);
  }

  const SourceSelection& selection;
  ExcludePatterns& excludes;
  std::vector<FileFailure>& notScanned;
  const std::string realOutputFolder;
  std::vector<std::string> realRoots;
  std::set<std::string> followedFolders;
  std::vector<FoundFile> found;
  size_t rootIndex = 0;
  IgnoreStack gitignores;
  std::optional<GitListing> listing;  // of the root being walked, inside a work tree
};

}  // namespace

bool findSourceFiles(const std::vector<std::string>& roots, const SourceSelection& selection,
                     std::vector<std::string>& files, std::vector<FileFailure>& notScanned, std::string& error) {
  ExcludePatterns excludes(selection.excludes);
  FolderWalk walk(selection, excludes, notScanned);
  for (const std::string& root : roots) {
    std::error_code status;
    fs::file_type type = fs::status(root, status).type();
    if (type == fs::file_type::not_found || type == fs::file_type::none) {
      error = root + ": no such file or folder";
      return false;
    }
    if (type != fs::file_type::directory && type != fs::file_type::regular) {
      error = root + ": not a file or folder";
      return false;
    }
    if (type == fs::file_type::directory) walk.addRootFolder(realPathOf(root));
  }
  for (size_t i = 0; i < roots.size(); i++) {
    std::error_code status;
    if (fs::is_directory(roots[i], status))
      walk.walkRoot(roots[i], i);
    else
      walk.addRootFile(roots[i], i);
  }
  excludes.reportUnmatched(selection);
  files = walk.files();
  return true;
}
