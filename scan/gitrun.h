// Runs git as a subprocess: an argument vector, never a shell.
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
/// repository's file-system monitor command turned off.
GitRun runGit(const std::string& dir, const std::vector<std::string>& arguments);
