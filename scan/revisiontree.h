// A git revision's source files, written out for a scan of their own: the
// baseline a scan is compared with (--baseline-from-ref). The files come
// from git's object store as they are stored (git ls-tree, git cat-file
// --batch), so no filter, hook or other command a repository's config or
// attributes name is run, and the user's working tree, index and refs are
// never touched.
#pragma once

#include <string>
#include <vector>

class RevisionTree {
 public:
  RevisionTree() = default;
  RevisionTree(const RevisionTree&) = delete;
  RevisionTree& operator=(const RevisionTree&) = delete;
  /// Removes the folder and everything in it (and, should the process be
  /// killed first, a process started for that does).
  ~RevisionTree();

  /// Writes the files of revision rev that lie under the roots and end in
  /// one of the extensions into a fresh folder under the temporary folder
  /// ($TMPDIR, else /tmp). Every root must lie in one git work tree. False
  /// with a one-line message outside a work tree, for an unknown revision,
  /// or when git or the folder fails.
  bool write(const std::vector<std::string>& roots, const std::string& rev, const std::vector<std::string>& extensions,
             std::string& error);

  /// The roots' counterparts in the folder, in the roots' order (a folder
  /// root the revision lacks is there, empty; a file root it lacks is left out).
  const std::vector<std::string>& roots() const { return roots_; }
  /// The commit rev named, and the top of the work tree it was read in.
  const std::string& commit() const { return commit_; }
  const std::string& top() const { return top_; }

 private:
  std::string folder_;
  int remover_ = -1;  ///< the pipe to the process that removes the folder should this one be killed
  std::string commit_, top_;
  std::vector<std::string> roots_;
};

/// Whether a path a tree names may be written under a folder: relative,
/// and without empty, "." or ".." names, nor a .git folder of any case
/// (a hostile tree may hold such names).
bool isSafeTreePath(const std::string& path);
