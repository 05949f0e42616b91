// kindred: the whole job in one command. `kindred scan DIR...` finds the PHP
// files, their clones and the suspicious copies, and writes the reports.
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "parsetree/synmodel.h"
#include "scan/clusterdriver.h"
#include "scan/ignorerules.h"
#include "scan/memorybudget.h"
#include "scan/scanconfig.h"
#include "scan/scanrun.h"
#include "scan/stagecommands.h"
#include "version.h"

ParseTree* global_tree_for_debugging = nullptr;

namespace {

const char* const USAGE =
    "Usage: kindred scan [options] DIR...\n"
    "Finds the PHP files under each DIR, the clones among them and the copies whose\n"
    "context or condition disagrees, and writes the reports into the output folder.\n"
    "\n"
    "  -o, --output DIR     output folder (default kindred-out)\n"
    "  -j, --jobs N         files parsed at once, and threads of every stage\n"
    "                       (default: one per core)\n"
    "      --ext LIST       file extensions to scan, comma-separated (default .php)\n"
    "      --exclude PATTERN\n"
    "                       leave out the files and folders that PATTERN, a gitignore\n"
    "                       pattern relative to each DIR, matches (repeatable)\n"
    "      --no-gitignore   also scan what .gitignore and .git/info/exclude leave out\n"
    "      --include-vendor scan vendor/ and node_modules/ folders too\n"
    "      --follow-links   follow symbolic links that lead out of the folders scanned\n"
    "      --min-tokens N   smallest copy, in tokens (default 50)\n"
    "      --min-lines N    smallest copy, in lines (default 5)\n"
    "      --similarity PCT how alike two copies' tokens must be, names and literals\n"
    "                       aside (default 80)\n"
    "  -d, --distance D     largest vector distance between candidates of 50 nodes\n"
    "                       (default 4)\n"
    "      --threshold PCT  exit with status 4 when more than PCT percent of the lines\n"
    "                       are duplicated\n"
    "      --fail-on-bugs   exit with status 3 when a suspicious class is found\n"
    "      --baseline FILE  report only the classes that an earlier report.json does\n"
    "                       not hold (matched by fingerprint)\n"
    "      --changed-since REV\n"
    "                       report only the classes with a copy in a file changed\n"
    "                       since the git revision REV\n"
    "      --vectors        also write each file's vectors, as kindred-vec does\n"
    "      --scheduler tcp://HOST:PORT\n"
    "                       run the scan on that Dask cluster (see scan/dask/README.md)\n"
    "      --local-cluster N\n"
    "                       run the scan on a Dask cluster of N worker processes\n"
    "                       started on this machine\n"
    "      --max-memory SIZE  hold at most SIZE of memory (such as 512M or 2G): fewer\n"
    "                       threads and smaller caches, and exit with status 2 when\n"
    "                       the scan cannot go on within it\n"
    "      --files-from FILE\n"
    "                       also scan the paths listed in FILE, one a line\n"
    "                       (- for standard input)\n"
    "      --config FILE    read settings from FILE (default: .kindred.json in the\n"
    "                       first DIR); the command line wins\n"
    "  -v, --verbose        report how long each stage takes\n"
    "  -h, --help           show this help\n"
    "      --version        show the version\n"
    "\n"
    "Exit status: 0 the scan ran, 1 usage error or a bad config file, 2 a file or\n"
    "folder could not be read or written, or memory ran out (2 wins over 3 and 4),\n"
    "3 suspicious classes found (with --fail-on-bugs), 4 duplicated share above the\n"
    "threshold (with --threshold; 3 wins over it).\n";

int usageError(const std::string& message) {
  fprintf(stderr, "kindred: %s (see kindred --help)\n", message.c_str());
  return SCAN_USAGE;
}

bool readNumber(const char* text, double low, double high, double& value) {
  char* end;
  errno = 0;
  double parsed = strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !(parsed >= low && parsed <= high)) return false;
  value = parsed;
  return true;
}

std::vector<std::string> extensionList(const std::string& list) {
  std::vector<std::string> extensions;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string extension = list.substr(start, end - start);
    if (!extension.empty()) extensions.push_back(extension[0] == '.' ? extension : "." + extension);
    start = end + 1;
  }
  return extensions;
}

// A pattern that is blank or a comment would leave nothing out: a usage error.
bool addExclude(const char* pattern, SourceSelection& selection) {
  IgnorePattern parsed;
  if (!parseIgnorePattern(pattern, parsed)) return false;
  selection.excludes.push_back(pattern);
  return true;
}

void reportUnmatchedExclude(const std::string& pattern) {
  fprintf(stderr, "kindred: --exclude '%s' matched nothing\n", pattern.c_str());
}

// Applies one option; false with a message for a bad value.
bool applyOption(int option, const char* argument, ScanOptions& options) {
  double value = 0;
  switch (option) {
    case 'o': options.outDir = argument; return !options.outDir.empty();
    case 'j':
      if (!readNumber(argument, 1, 4096, value) || value != std::floor(value)) return false;
      options.jobs = static_cast<int>(value);
      return true;
    case 'e': options.selection.extensions = extensionList(argument); return !options.selection.extensions.empty();
    case 'x': return addExclude(argument, options.selection);
    case 'G': options.selection.gitignore = false; return true;
    case 'V': options.selection.includeVendor = true; return true;
    case 'K': options.selection.followLinks = true; return true;
    case 'd': return readNumber(argument, 0, 1e9, options.grouping.distance);
    case 'T':
      if (!readNumber(argument, 1, 1e6, value) || value != std::floor(value)) return false;
      options.units.minTokens = static_cast<int>(value);
      return true;
    case 'L':
      if (!readNumber(argument, 1, 1e6, value) || value != std::floor(value)) return false;
      options.units.minLines = static_cast<int>(value);
      return true;
    case 'S':
      if (!readNumber(argument, 1, 100, value)) return false;
      options.similarity = value / 100;
      return true;
    case 'P': return readNumber(argument, 0, 100, options.threshold);
    case 'W': options.writeVectors = true; return true;
    case 'F': options.failOnBugs = true; return true;
    case 'v': options.verbose = true; return true;
    case 'M': return parseMemorySize(argument, options.maxMemory);
    case 'B': options.baseline = argument; return !options.baseline.empty();
    case 'C': options.changedSince = argument; return !options.changedSince.empty();
  }
  return false;
}

const option LONG_OPTIONS[] = {
    {"output", required_argument, nullptr, 'o'},       {"jobs", required_argument, nullptr, 'j'},
    {"ext", required_argument, nullptr, 'e'},          {"exclude", required_argument, nullptr, 'x'},
    {"distance", required_argument, nullptr, 'd'},     {"fail-on-bugs", no_argument, nullptr, 'F'},
    {"no-gitignore", no_argument, nullptr, 'G'},       {"include-vendor", no_argument, nullptr, 'V'},
    {"min-tokens", required_argument, nullptr, 'T'},   {"min-lines", required_argument, nullptr, 'L'},
    {"similarity", required_argument, nullptr, 'S'},   {"threshold", required_argument, nullptr, 'P'},
    {"vectors", no_argument, nullptr, 'W'},            {"files-from", required_argument, nullptr, 'f'},
    {"follow-links", no_argument, nullptr, 'K'},       {"max-memory", required_argument, nullptr, 'M'},
    {"baseline", required_argument, nullptr, 'B'},     {"changed-since", required_argument, nullptr, 'C'},
    {"verbose", no_argument, nullptr, 'v'},            {"config", required_argument, nullptr, 'c'},
    {"help", no_argument, nullptr, 'h'},               {"version", no_argument, nullptr, 'Z'},
    {nullptr, 0, nullptr, 0}};

// What a config file may set: every option but those about the run itself.
std::vector<OptionName> configurableOptions() {
  std::vector<OptionName> names;
  for (const option* known = LONG_OPTIONS; known->name != nullptr; known++)
    if (known->val != 'h' && known->val != 'Z' && known->val != 'c')
      names.push_back({known->name, known->has_arg != no_argument, known->val});
  return names;
}

const char* longNameOf(int code) {
  for (const option* known = LONG_OPTIONS; known->name != nullptr; known++)
    if (known->val == code) return known->name;
  return "?";
}

// Help and version go to standard output, which must take them.
int printed(const std::string& text) {
  if (fputs(text.c_str(), stdout) >= 0 && fflush(stdout) == 0) return SCAN_OK;
  fprintf(stderr, "kindred: cannot write standard output: %s\n", std::strerror(errno));
  return SCAN_IO_ERROR;
}

std::string versionText() { return std::string("kindred ") + KINDRED_VERSION + "\n"; }

// --files-from: one path a line, from a file or ("-") standard input.
bool readPathList(const std::string& from, std::vector<std::string>& paths) {
  errno = 0;
  std::ifstream file;
  if (from != "-") file.open(from);
  std::istream& in = from == "-" ? std::cin : file;
  for (std::string line; in && std::getline(in, line);)
    if (!line.empty()) paths.push_back(line);
  if (!in.bad() && (from == "-" || file.is_open())) return true;
  fprintf(stderr, "kindred: cannot read %s: %s\n", from.c_str(), errno != 0 ? std::strerror(errno) : "read failed");
  return false;
}

/// The options in command-line order, -1 to go on; else the exit status.
int readCommandLine(int argc, char** argv, std::vector<OptionSetting>& settings, ScanOptions& options) {
  int option;
  while ((option = getopt_long(argc, argv, "o:j:d:vh", LONG_OPTIONS, nullptr)) != -1) {
    if (option == 'h') return printed(USAGE);
    if (option == 'Z') return printed(versionText());
    if (option == '?') return usageError("unknown option or missing value");
    settings.push_back({option, optarg != nullptr ? optarg : ""});
  }
  for (int i = optind; i < argc; i++) options.roots.push_back(argv[i]);
  return -1;
}

// --config FILE, else .kindred.json in the first DIR (or the current
// folder when the paths come from --files-from alone); "" for none.
std::string configPathOf(const std::vector<OptionSetting>& settings, const ScanOptions& options) {
  for (auto setting = settings.rbegin(); setting != settings.rend(); ++setting)
    if (setting->code == 'c') return setting->value;
  std::string folder = options.roots.empty() ? "." : options.roots[0];
  std::string path = folder + "/.kindred.json";
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored) ? path : "";
}

/// The config file's settings, -1 to go on; else the exit status.
int readConfig(const std::vector<OptionSetting>& settings, const ScanOptions& options,
               std::vector<OptionSetting>& configured, std::string& configPath) {
  configPath = configPathOf(settings, options);
  if (configPath.empty()) return -1;
  std::string error;
  bool unreadable;
  if (readConfigFile(configPath, configurableOptions(), configured, error, unreadable)) return -1;
  fprintf(stderr, "kindred: %s\n", error.c_str());
  return unreadable ? SCAN_IO_ERROR : SCAN_USAGE;
}

/// Applies settings in order; -1 to go on, else the exit status. `where`
/// names the config file the settings came from ("" for the command line).
int applySettings(const std::vector<OptionSetting>& settings, const std::string& where, ScanOptions& options) {
  for (const OptionSetting& setting : settings) {
    if (setting.code == 'c') continue;
    if (setting.code == 'f') {
      if (!readPathList(setting.value, options.roots)) return SCAN_IO_ERROR;
      continue;
    }
    if (applyOption(setting.code, setting.value.c_str(), options)) continue;
    if (where.empty()) return usageError("bad value: " + setting.value);
    fprintf(stderr, "kindred: %s: bad value for \"%s\": %s\n", where.c_str(), longNameOf(setting.code),
            setting.value.c_str());
    return SCAN_USAGE;
  }
  return -1;
}

bool hasSetting(const std::vector<OptionSetting>& settings, int code) {
  for (const OptionSetting& setting : settings)
    if (setting.code == code) return true;
  return false;
}

/// -1 to go on, else the exit status. The config file's settings come
/// first, so that the command line's win.
int readScanOptions(int argc, char** argv, ScanOptions& options) {
  std::vector<OptionSetting> given, configured;
  std::string configPath;
  int status = readCommandLine(argc, argv, given, options);
  if (status < 0) status = readConfig(given, options, configured, configPath);
  if (status < 0) status = applySettings(configured, configPath, options);
  if (status < 0) status = applySettings(given, "", options);
  if (status >= 0) return status;
  // An empty --files-from list (nothing changed) scans nothing, and that is no error.
  if (options.roots.empty() && !hasSetting(given, 'f') && !hasSetting(configured, 'f'))
    return usageError("no folder to scan");
  options.selection.unmatchedExclude = reportUnmatchedExclude;
  return -1;
}

// `kindred stage NAME ARGS... -- SCAN-OPTIONS... DIR...`
int stageCommand(int argc, char** argv) {
  int split = 2;
  while (split < argc && strcmp(argv[split], "--") != 0) split++;
  StageRequest request;
  std::string error;
  if (!readStageRequest(std::vector<std::string>(argv + 2, argv + split), request, error)) return usageError(error);
  std::vector<char*> scanArgs{argv[1]};
  for (int i = split + 1; i < argc; i++) scanArgs.push_back(argv[i]);
  ScanOptions options;
  int status = readScanOptions(int(scanArgs.size()), scanArgs.data(), options);
  if (status >= 0) return status;
  return runStage(request, options);
}

}  // namespace

namespace {

int runCommand(int argc, char** argv) {
  if (argc < 2) return usageError("no command");
  std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") return printed(USAGE);
  if (command == "--version") return printed(versionText());
  if (command == "stage") return stageCommand(argc, argv);
  if (command != "scan") return usageError("unknown command " + command);
  if (wantsCluster(argc, argv)) return runClusterDriver(argc, argv);
  ScanOptions options;
  int status = readScanOptions(argc - 1, argv + 1, options);
  if (status >= 0) return status;
  return runScan(options);
}

}  // namespace

// A thread that cannot start (a process or address-space limit) ends the
// command with one line, whichever stage asked for it; so does any other
// error of the system that reaches here.
int main(int argc, char** argv) {
  try {
    return runCommand(argc, argv);
  } catch (const std::filesystem::filesystem_error& error) {
    fprintf(stderr, "kindred: %s\n", error.what());
    return SCAN_IO_ERROR;
  } catch (const std::system_error& error) {
    fprintf(stderr, "kindred: cannot start a thread: %s\n", error.code().message().c_str());
    return SCAN_IO_ERROR;
  }
}
