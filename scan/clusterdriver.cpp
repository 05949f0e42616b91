#include "scan/clusterdriver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/scanoptions.h"

namespace fs = std::filesystem;

namespace {

// Debian installs python3-distributed for its own interpreter; another
// python3 earlier on the PATH (a pyenv one, say) would not find it.
constexpr const char* DEBIAN_PYTHON = "/usr/bin/python3";

std::string thisProgram() {
  std::error_code unknown;
  fs::path self = fs::read_symlink("/proc/self/exe", unknown);
  return unknown ? std::string() : self.string();
}

// Installed beside the programs, else the one of the source tree it was built from.
std::string driverPath(const std::string& program) {
  if (const char* chosen = getenv("KINDRED_DASK_DRIVER")) return chosen;
  fs::path installed = fs::path(program).parent_path().parent_path() / "share/kindred/dask/kindred_dask.py";
  std::error_code unknown;
  if (fs::exists(installed, unknown)) return installed.string();
  return KINDRED_SOURCE_DIR "/scan/dask/kindred_dask.py";
}

// `arg` is the option `name` itself, or with its value after "=": never a
// longer name that starts alike.
bool isOption(const char* arg, const char* name) {
  size_t length = strlen(name);
  return strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

}  // namespace

bool namesOption(int argc, char** argv, const char* name) {
  for (int i = 2; i < argc && strcmp(argv[i], "--") != 0; i++)
    if (isOption(argv[i], name)) return true;
  return false;
}

bool wantsCluster(int argc, char** argv) {
  return namesOption(argc, argv, "--scheduler") || namesOption(argc, argv, "--local-cluster");
}

int runClusterDriver(int argc, char** argv) {
  const char* python = getenv("KINDRED_PYTHON") != nullptr ? getenv("KINDRED_PYTHON") : DEBIAN_PYTHON;
  std::string program = thisProgram(), driver = driverPath(program);
  std::vector<std::string> words{python, driver, "--kindred", program};
  for (int i = 2; i < argc; i++) words.push_back(argv[i]);
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  fflush(nullptr);
  execv(python, args.data());
  fprintf(stderr, "kindred: cannot start the Dask driver with %s: %s\n", python, strerror(errno));
  return SCAN_IO_ERROR;
}
