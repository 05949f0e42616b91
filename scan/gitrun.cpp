#include "scan/gitrun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Closes the pipe and the file actions whatever path the run takes.
struct SpawnParts {
  // -1 marks an end that is not open, which the destructor skips.
  int pipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  SpawnParts() { posix_spawn_file_actions_init(&actions); }
  ~SpawnParts() {
    posix_spawn_file_actions_destroy(&actions);
    for (int end : pipe)
      if (end >= 0) close(end);
  }
};

// Reads until end of file; a signal only repeats the read, and another error returns what was
// gathered so far.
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

// in and out: files for standard input and output; empty for /dev/null and
// a pipe. environment: as environ, null for environ itself.
GitRun spawnGit(const std::string& dir, const std::vector<std::string>& arguments, const std::string& in,
                const std::string& out, char** environment = nullptr) {
  GitRun run;
  // A repository's own config may name a command for git to run as it
  // looks at the working tree (core.fsmonitor): the repository is input, and
  // running it would hand a scanned tree the scanning user's account.
  // Nor does a look write anything: no optional locks, so no refreshed index.
  std::vector<std::string> words = {"git", "--no-pager", "--no-optional-locks", "-C", dir, "-c", "core.fsmonitor=false"};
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
  int failed = posix_spawnp(&child, "git", &parts.actions, nullptr, argv.data(), environment ? environment : environ);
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

// The environment with every filter driver the repository's config names
// turned off: git diff runs a file's clean filter to compare it, and a
// checkout its smudge filter, commands that a cloned repository's config or
// an included file may name. The settings go in the environment
// (GIT_CONFIG_COUNT, GIT_CONFIG_KEY_n, GIT_CONFIG_VALUE_n), which takes any
// driver name, after whatever the user's environment sets that way.
std::vector<std::string> withoutFilters(const std::string& dir) {
  std::vector<std::string> environment;
  size_t count = 0;
  for (char** variable = environ; *variable != nullptr; variable++) {
    std::string entry = *variable;
    if (entry.rfind("GIT_CONFIG_COUNT=", 0) == 0)
      count = size_t(std::strtoul(entry.c_str() + 17, nullptr, 10));
    else
      environment.push_back(std::move(entry));
  }
  GitRun keys = spawnGit(dir, {"config", "-z", "--name-only", "--get-regexp", "^filter\\."}, "", "");
  for (size_t start = 0; start < keys.out.size();) {
    size_t end = std::min(keys.out.find('\0', start), keys.out.size());
    std::string key = keys.out.substr(start, end - start);
    start = end + 1;
    size_t dot = key.rfind('.');
    if (dot == std::string::npos) continue;
    std::string setting = key.substr(dot + 1);
    const char* value = setting == "required" ? "false" : "";
    if (setting != "clean" && setting != "smudge" && setting != "process" && setting != "required") continue;
    environment.push_back("GIT_CONFIG_KEY_" + std::to_string(count) + "=" + key);
    environment.push_back("GIT_CONFIG_VALUE_" + std::to_string(count) + "=" + value);
    count++;
  }
  environment.push_back("GIT_CONFIG_COUNT=" + std::to_string(count));
  return environment;
}

GitRun runSafely(const std::string& dir, const std::vector<std::string>& arguments, const std::string& in,
                 const std::string& out) {
  std::vector<std::string> environment = withoutFilters(dir);
  std::vector<char*> pointers;
  for (std::string& entry : environment) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return spawnGit(dir, arguments, in, out, pointers.data());
}

}  // namespace

GitRun runGit(const std::string& dir, const std::vector<std::string>& arguments) {
  return runSafely(dir, arguments, "", "");
}

GitRun runGitThroughFiles(const std::string& dir, const std::vector<std::string>& arguments,
                          const std::string& input, const std::string& output) {
  return runSafely(dir, arguments, input, output);
}

std::string gitTopOf(const std::string& dir) {
  GitRun top = runGit(dir, {"rev-parse", "--show-toplevel"});
  if (top.status != 0 || top.out.empty()) return "";
  return top.out.substr(0, top.out.find('\n'));
}
