#include "scan/gitrun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// Closes the pipe and the file actions whatever path the run takes.
struct SpawnParts {
  int pipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  SpawnParts() { posix_spawn_file_actions_init(&actions); }
  ~SpawnParts() {
    posix_spawn_file_actions_destroy(&actions);
    for (int end : pipe)
      if (end >= 0) close(end);
  }
};

std::string readAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, size_t(got));
  }
}

}  // namespace

namespace {

// in and out: files for standard input and output; empty for /dev/null and a pipe.
GitRun spawnGit(const std::string& dir, const std::vector<std::string>& arguments, const std::string& in,
                const std::string& out) {
  GitRun run;
  // A repository's own config may name a command for git to run as it
  // looks at the working tree (core.fsmonitor): the repository is input, and
  // running it would hand a scanned tree the scanning user's account.
  std::vector<std::string> words = {"git", "-C", dir, "-c", "core.fsmonitor=false"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  SpawnParts parts;
  if (out.empty() && pipe2(parts.pipe, O_CLOEXEC) != 0) return run.error = strerror(errno), run;
  posix_spawn_file_actions_addopen(&parts.actions, STDIN_FILENO, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
  if (out.empty())
    posix_spawn_file_actions_adddup2(&parts.actions, parts.pipe[1], STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&parts.actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&parts.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child;
  int failed = posix_spawnp(&child, "git", &parts.actions, nullptr, argv.data(), environ);
  if (failed != 0) return run.error = strerror(failed), run;
  if (out.empty()) {
    close(parts.pipe[1]);
    parts.pipe[1] = -1;
    run.out = readAll(parts.pipe[0]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  run.started = true;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  // posix_spawnp reports a missing git as exit status 127 on glibc.
  if (run.status == 127) run.started = false, run.error = "git is not installed";
  return run;
}

}  // namespace

GitRun runGit(const std::string& dir, const std::vector<std::string>& arguments) {
  return spawnGit(dir, arguments, "", "");
}

GitRun runGitThroughFiles(const std::string& dir, const std::vector<std::string>& arguments,
                          const std::string& input, const std::string& output) {
  return spawnGit(dir, arguments, input, output);
}

std::string gitTopOf(const std::string& dir) {
  GitRun top = runGit(dir, {"rev-parse", "--show-toplevel"});
  if (top.status != 0 || top.out.empty()) return "";
  return top.out.substr(0, top.out.find('\n'));
}
