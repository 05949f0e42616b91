/*
 * Runs a shell command with its three standard streams tied to files in a temporary directory,
 * then reads the results back and removes the directory.
 */
#include "testing/run_program.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string makeTempDir() {
  // An array, not a pointer to a literal, because mkdtemp writes the chosen name into it.
  char pattern[] = "/tmp/kindred-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir == nullptr ? std::string() : std::string(dir);
}

ProgramRun runProgram(const std::string& commandLine, const std::string& input) {
  std::string dir = makeTempDir();
  std::ofstream(dir + "/in", std::ios::binary) << input;
  // The parentheses make the redirections cover a whole pipeline.
  std::string shell = "(" + commandLine + ") <" + dir + "/in >" + dir + "/out 2>" + dir + "/err";
  int raw = std::system(shell.c_str());
  ProgramRun run;
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = readFile(dir + "/out");
  run.err = readFile(dir + "/err");
  std::system(("rm -rf " + dir).c_str());
  return run;
}
