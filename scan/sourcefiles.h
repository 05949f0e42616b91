// Finding the source files of a project.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SourceSelection {
  std::vector<std::string> extensions{".php"};  ///< with the dot, compared exactly
  /// Gitignore patterns relative to each root. They outrank the .gitignore
  /// files, so a "!" pattern here brings back what those leave out.
  std::vector<std::string> excludes;
  bool gitignore = true;        ///< honour .gitignore files and the repository's info/exclude
  bool includeVendor = false;   ///< walk vendor/ and node_modules/ folders too
  /// Told, after the walk, each exclude pattern that matched no file or folder.
  std::function<void(const std::string& pattern)> unmatchedExclude;
};

/// The selected files under each root (a root that is a file is taken as it
/// is), sorted and without duplicates. The walk never enters .git folders nor
/// follows symbolic links to folders, so a link cycle cannot trap it. Returns
/// false with a message when a root cannot be read.
bool findSourceFiles(const std::vector<std::string>& roots, const SourceSelection& selection,
                     std::vector<std::string>& files, std::string& error);
