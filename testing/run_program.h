// Runs one of our programs from a test and captures what it wrote.
#pragma once

#include <string>

struct ProgramRun {
  int status = -1;  ///< exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

/// Runs a shell command line with input on standard input.
ProgramRun runProgram(const std::string& commandLine, const std::string& input = "");

/// The contents of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

/// A fresh empty directory for one test's files.
std::string makeTempDir();
