// Writing an output folder as a whole: never a half-written folder under
// the final name, nothing stale left from an earlier run.
#pragma once

#include <functional>
#include <string>
#include <vector>

/// The file every report folder holds, so that a later scan knows the
/// folder as one of its own: a folder is replaced only when it holds this.
inline constexpr const char* REPORT_MARKER = ".kindred-report";

/// Fills a fresh folder beside `target` (same parent, hidden name
/// ".NAME.part-XXXXXX") with `write`, and only when `write` returns true
/// does the fresh folder take target's place, in one rename; the folder it
/// replaced is then removed. When `write` fails, or the process dies, the
/// target is left as it was; a later call removes fresh folders whose
/// writer has died. Two calls for one target at once each fill their own
/// folder, and the target ends up as one of them, never a mix. The fresh
/// folder holds REPORT_MARKER before `write` runs.
///
/// A target that is a symbolic link stays one: the folder it leads to is
/// replaced. An existing target is replaced only when it is one kindred
/// made (it holds REPORT_MARKER, and no `.git` at any depth) or is empty,
/// when it is not a mount point (which cannot be renamed), and when it
/// neither is nor holds the current folder or any of `kept` (the scanned
/// roots and the files the run reads), checked once before `write` and
/// again before the swap. False with the reason in error when the fresh
/// folder cannot be made or put in place, or the target may not be
/// replaced; `write` reports its own failures.
bool writeFolderWhole(const std::string& target, const std::vector<std::string>& kept,
                      const std::function<bool(const std::string& folder)>& write, std::string& error);

/// Whether `path` is `folder` or lies below it, after both are made
/// absolute and their symbolic links resolved as far as they exist.
bool isSameOrInside(const std::string& path, const std::string& folder);

