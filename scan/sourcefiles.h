// Finding the source files of a project.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scan/findings.h"

struct SourceSelection {
  std::vector<std::string> extensions{".php"};  ///< with the dot, compared exactly
  /// Gitignore patterns relative to each root. They outrank the .gitignore
  /// files, so a "!" pattern here brings back what those leave out.
  std::vector<std::string> excludes;
  /// Leave out what git ignores: inside a git work tree what git lists
  /// (git ls-files --cached --others --exclude-standard), elsewhere what the
  /// .gitignore files and a root's info/exclude leave out.
  bool gitignore = true;
  bool includeVendor = false;   ///< walk vendor/ and node_modules/ folders too
  bool followLinks = false;     ///< follow symbolic links that lead out of the roots
  std::string outputFolder;     ///< never walked, wherever it lies: the scan's own reports
  /// Told, after the walk, each exclude pattern that matched no file or folder.
  std::function<void(const std::string& pattern)> unmatchedExclude;
};

/// The reason a folder the walk could not read is listed with (then its message).
constexpr const char* UNREADABLE_FOLDER = "cannot read the folder: ";
/// The one reason the walk leaves a file out that does not fail the scan:
/// every other one means part of the project could not be read.
constexpr const char* NAME_WITH_LINE_BREAK = "the name holds a line break, which no clone line can hold";

/// The selected files under each root (a root that is a file is taken as it
/// is), sorted, each file once however many roots or links lead to it. The
/// walk never enters .git folders; a symbolic link is followed only where it
/// leads to a file inside the roots, or with followLinks to a folder or file
/// outside them (each such folder walked once, never one the walk is inside).
/// What cannot be scanned goes to notScanned with the reason: a folder that
/// cannot be read, or whose ignore rules (its .gitignore, a root's .git and
/// info/exclude) exist and cannot be read (it is left out, not scanned
/// without them); a path too long to look at; a fifo, socket, device or
/// broken link with a selected extension; a file whose name no clone line
/// can hold. Returns false with a message when a root does not exist.
bool findSourceFiles(const std::vector<std::string>& roots, const SourceSelection& selection,
                     std::vector<std::string>& files, std::vector<FileFailure>& notScanned, std::string& error);
