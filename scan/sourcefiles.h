// Finding the source files of a project.
#pragma once

#include <string>
#include <vector>

struct SourceSelection {
  std::vector<std::string> extensions{".php"};  ///< with the dot, compared exactly
  std::vector<std::string> excludes;           ///< shell globs, see isExcluded
};

/// Whether a path (relative to the scanned folder) is excluded: a glob matches
/// when it matches the whole relative path or any one of its components, so
/// "vendor" leaves out every vendor folder and "*.tpl.php" every such file.
bool isExcluded(const std::string& relativePath, const std::vector<std::string>& globs);

/// The selected files under each root (a root that is a file is taken as it
/// is), sorted and without duplicates. Symbolic links to folders are not
/// followed, so a link cycle cannot trap the walk. Returns false with a
/// message when a root cannot be read.
bool findSourceFiles(const std::vector<std::string>& roots, const SourceSelection& selection,
                     std::vector<std::string>& files, std::string& error);
