// Runs git as a subprocess: an argument vector, never a shell. A scanned
// repository is input: no git command run here may start a program its
// config or attributes name (file-system monitors, diff and textconv
// drivers, clean and smudge filters).
#pragma once

#include <string>
#include <vector>

struct GitRun {
  bool started = false;  ///< false when git could not be run at all
  int status = -1;       ///< its exit status; -1 when it did not exit normally
  std::string out;       ///< its standard output (standard error is discarded)
  std::string error;     ///< why it did not start
};

/// git with the arguments given, in folder dir (git -C dir ...), with the
/// repository's file-system monitor command and every filter driver its
/// config names turned off, no pager, and without the optional locks (a
/// look never rewrites the user's index).
GitRun runGit(const std::string& dir, const std::vector<std::string>& arguments);

/// The same, with standard input read from the file `input` and standard
/// output written to the file `output` (created or emptied): for what is
/// too large to hold (out is left empty).
GitRun runGitThroughFiles(const std::string& dir, const std::vector<std::string>& arguments,
                          const std::string& input, const std::string& output);

/// The top folder of the git work tree that holds folder dir (as git
/// shows it, with links resolved); empty outside one, in a bare repository,
/// where git refuses the repository (another user's), or without git.
std::string gitTopOf(const std::string& dir);
