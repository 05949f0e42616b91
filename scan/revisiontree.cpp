/*
 * Lays out the selected files of a git revision in a temporary folder. write() places the roots
 * within the work tree, resolves the revision to a commit, lists and filters its files, has git
 * put their contents into one batch file, and splits that into separate files. The roots'
 * counterparts in the folder are then collected in roots_. The folder belongs to the RevisionTree,
 * whose destructor removes it; a helper process does so if this process dies first.
 */
#include "scan/revisiontree.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <strings.h>

#include "scan/gitrun.h"
#include "scan/finishscan.h"

namespace fs = std::filesystem;

namespace {

// One file of the tree: its blob and where it goes.
struct TreeFile {
  std::string blob;
  std::string path;  ///< relative to the repository's top
};

bool endsInOneOf(const std::string& path, const std::vector<std::string>& extensions) {
  // The extension includes its dot and is compared with case, so the list must hold ".php" to
  // match "a.php", and "a.PHP" does not match.
  std::string extension = fs::path(path).extension().string();
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

bool isUnder(const std::string& path, const std::string& root) {
  if (root.empty()) return true;
  // The slash after the root keeps "src" from claiming "srcs/a.php"; a root that is itself a file
  // matches by equality.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// "MODE TYPE BLOB\tPATH" records of git ls-tree -r -z: the regular files
// (links and submodules aside) that are under a root and selected.
std::vector<TreeFile> selectedFiles(const std::string& listing, const std::vector<std::string>& roots,
                                    const std::vector<std::string>& extensions) {
  std::vector<TreeFile> files;
  for (size_t start = 0; start < listing.size();) {
    size_t end = std::min(listing.find('\0', start), listing.size());
    std::string record = listing.substr(start, end - start);
    start = end + 1;
    size_t tab = record.find('\t');
    if (tab == std::string::npos) continue;
    std::string path = record.substr(tab + 1);
    // Both prefixes are 12 characters long, which is why the blob's id is cut from position 12 up
    // to the tab.
    bool regular = record.compare(0, 12, "100644 blob ") == 0 || record.compare(0, 12, "100755 blob ") == 0;
    if (!regular || !isSafeTreePath(path) || !endsInOneOf(path, extensions)) continue;
    if (std::none_of(roots.begin(), roots.end(), [&](const std::string& root) { return isUnder(path, root); }))
      continue;
    files.push_back({record.substr(12, tab - 12), path});
  }
  return files;
}

// Reads git cat-file --batch's output ("BLOB blob SIZE\n", the bytes, "\n")
// into the files, in the order they were asked for.
bool writeBlobs(const std::string& batch, const std::vector<TreeFile>& files, const fs::path& tree,
                std::string& error) {
  std::ifstream in(batch, std::ios::binary);
  std::vector<char> buffer(1u << 16);
  for (const TreeFile& file : files) {
    std::string header;
    if (!std::getline(in, header)) return error = "git cat-file stopped early", false;
    size_t space = header.rfind(' ');
    // For an object it does not have, git answers "ID missing" with no size or bytes, so there is
    // nothing to copy.
    if (header.find(" blob ") == std::string::npos || space == std::string::npos)
      return error = "git cat-file cannot read " + file.path, false;
    unsigned long long size = std::strtoull(header.c_str() + space + 1, nullptr, 10);
    fs::path target = tree / file.path;
    std::error_code failed;
    // An error here is not looked at: the file then cannot be opened, which the check after the
    // copy reports.
    fs::create_directories(target.parent_path(), failed);
    std::ofstream out(target, std::ios::binary);
    // Copying in pieces of at most 64 KiB keeps a large blob out of memory; a short read counts
    // the bytes it got and then ends the loop.
    while (size > 0 && in) {
      size_t chunk = size_t(std::min<unsigned long long>(size, buffer.size()));
      in.read(buffer.data(), std::streamsize(chunk));
      out.write(buffer.data(), in.gcount());
      size -= (unsigned long long)in.gcount();
    }
    in.ignore(1);  // the line feed after the bytes
    if (!in || !out) return error = "cannot write " + target.string(), false;
  }
  return true;
}

extern "C" char** environ;

// A process that removes the folder once this one has ended, however it
// ends (killed, or stopped where memory ran out): it waits for the end of a
// pipe that only this process holds open. Returns the pipe's end, -1 when
// no such process could be started.
int removedWhenThisEnds(const std::string& folder) {
  int ends[2];
  // Close-on-exec keeps the writing end out of the helper and of programs started later; a copy
  // held there would keep the pipe open after this process ended, and the helper would wait on.
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing is written to the pipe, so read returns when its writing end closes. The folder is
  // passed as $0 instead of being pasted into the script, so spaces or quotes in its name are not
  // parsed by the shell.
  std::string shell = "/bin/sh", flag = "-c", script = "read -r ignored; rm -rf -- \"$0\"", path = folder;
  char* argv[] = {shell.data(), flag.data(), script.data(), path.data(), nullptr};
  pid_t child;
  int failed = posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  if (failed == 0) return ends[1];
  close(ends[1]);
  return -1;
}

std::string freshFolder(std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kindred-baseline-XXXXXX";
  // mkdtemp replaces the X's in place, so afterwards pattern is the name of the new folder.
  if (mkdtemp(pattern.data()) == nullptr) return error = "cannot make a folder in " + pattern + ": " + strerror(errno), "";
  return pattern;
}

}  // namespace

bool isSafeTreePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  // The loop also runs with start at the very end, so "src/" yields an empty last name and is
  // refused, as "a//b" is.
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == ".." || strcasecmp(name.c_str(), ".git") == 0) return false;
    start = end + 1;
  }
  return true;
}

RevisionTree::~RevisionTree() {
  if (folder_.empty()) return;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  // Closed after the removal, so the helper still stands in if this process dies halfway; once
  // released, it finds nothing left to remove.
  if (remover_ >= 0) close(remover_);
}

bool RevisionTree::write(const std::vector<std::string>& roots, const std::string& rev,
                         const std::vector<std::string>& extensions, std::string& error) {
  const std::string what = "--baseline-from-ref: ";
  std::string holding = folderHoldingAll(roots);
  std::string top = gitTopOf(holding);
  if (top.empty()) return error = what + holding + " is not in a git work tree", false;
  std::vector<std::string> relative;
  for (const std::string& root : roots) {
    std::error_code unknown;
    // Links and dots are resolved before the comparison: with top "/repo", the root "/repo/src"
    // gives "src", one outside begins with "..", and top itself gives ".", stored as the empty
    // string that isUnder takes for everything.
    fs::path path = fs::weakly_canonical(fs::absolute(root, unknown), unknown).lexically_relative(top);
    if (path.empty() || *path.begin() == "..") return error = what + root + " is not in the work tree " + top, false;
    relative.push_back(path == "." ? "" : path.generic_string());
  }
  // The suffix follows a tag to its commit and refuses a tree or blob; --end-of-options keeps a
  // revision beginning with a dash from being read as an option.
  GitRun known = runGit(top, {"rev-parse", "--verify", "--quiet", "--end-of-options", rev + "^{commit}"});
  if (known.status != 0) return error = what + "unknown revision '" + rev + "' in " + top, false;
  commit_ = known.out.substr(0, known.out.find('\n'));
  top_ = top;
  // Listing by the commit's id, not by rev, keeps to one commit even if a branch moves meanwhile.
  GitRun listed = runGit(top, {"ls-tree", "-r", "-z", "--full-tree", commit_});
  if (listed.status != 0) return error = what + "git cannot list the files of " + rev, false;
  std::vector<TreeFile> files = selectedFiles(listed.out, relative, extensions);
  folder_ = freshFolder(error);
  if (folder_.empty()) return error = what + error, false;
  // A helper that could not be started is no error: the destructor still removes the folder.
  remover_ = removedWhenThisEnds(folder_);
  fs::path tree = fs::path(folder_) / "tree";
  std::string asked = folder_ + "/blobs", batch = folder_ + "/batch";
  {
    std::ofstream list(asked);
    // The order matters: writeBlobs matches git's answers to the files by position alone.
    for (const TreeFile& file : files) list << file.blob << '\n';
    if (!list.flush()) return error = what + "cannot write " + asked, false;
  }
  GitRun read = runGitThroughFiles(top, {"cat-file", "--batch"}, asked, batch);
  if (read.status != 0) return error = what + "git cannot read the files of " + rev, false;
  if (!writeBlobs(batch, files, tree, error)) return error = what + error, false;
  std::error_code ignored;
  // The batch holds all the contents a second time, so it goes as soon as they are split.
  fs::remove(batch, ignored);
  fs::create_directories(tree, ignored);
  for (size_t i = 0; i < roots.size(); i++) {
    fs::path counterpart = tree / relative[i];
    // A root that is a folder today but has no selected file in the revision gets an empty
    // counterpart. A single file absent from the revision gets none, so roots_ can be shorter than
    // roots and their indexes need not agree.
    if (fs::is_directory(roots[i], ignored)) fs::create_directories(counterpart, ignored);
    if (fs::exists(counterpart, ignored)) roots_.push_back(counterpart.string());
  }
  return true;
}
