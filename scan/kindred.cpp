// kindred: the whole job in one command. `kindred scan DIR...` finds the PHP
// files, their clones and the suspicious copies, and writes the reports.
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "parsetree/synmodel.h"
#include "scan/clusterdriver.h"
#include "scan/ignorerules.h"
#include "scan/scanrun.h"
#include "scan/stagecommands.h"

std::map<std::string, int> name2id;
std::map<int, std::string> id2name;
std::string identifierTypeName = "T_VARIABLE";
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
    "      --min-tokens N   smallest copy, in tokens (default 50)\n"
    "      --min-lines N    smallest copy, in lines (default 5)\n"
    "      --similarity PCT how alike two copies' tokens must be, names and literals\n"
    "                       aside (default 80)\n"
    "  -d, --distance D     largest vector distance between candidates of 50 nodes\n"
    "                       (default 4)\n"
    "      --threshold PCT  exit with status 4 when more than PCT percent of the lines\n"
    "                       are duplicated\n"
    "      --fail-on-bugs   exit with status 3 when a suspicious class is found\n"
    "      --vectors        also write each file's vectors, as kindred-vec does\n"
    "      --scheduler tcp://HOST:PORT\n"
    "                       run the scan on that Dask cluster (see scan/dask/README.md)\n"
    "      --local-cluster N\n"
    "                       run the scan on a Dask cluster of N worker processes\n"
    "                       started on this machine\n"
    "  -v, --verbose        report how long each stage takes\n"
    "  -h, --help           show this help\n"
    "\n"
    "Exit status: 0 the scan ran, 1 usage error, 2 a file could not be read or\n"
    "written, 3 suspicious classes found (with --fail-on-bugs), 4 duplicated share\n"
    "above the threshold (with --threshold).\n";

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
  }
  return false;
}

/// -1 to go on, else the exit status.
int readScanOptions(int argc, char** argv, ScanOptions& options) {
  static const option longOptions[] = {
      {"output", required_argument, nullptr, 'o'}, {"jobs", required_argument, nullptr, 'j'},
      {"ext", required_argument, nullptr, 'e'},    {"exclude", required_argument, nullptr, 'x'},
      {"distance", required_argument, nullptr, 'd'}, {"fail-on-bugs", no_argument, nullptr, 'F'},
      {"no-gitignore", no_argument, nullptr, 'G'},   {"include-vendor", no_argument, nullptr, 'V'},
      {"min-tokens", required_argument, nullptr, 'T'}, {"min-lines", required_argument, nullptr, 'L'},
      {"similarity", required_argument, nullptr, 'S'}, {"threshold", required_argument, nullptr, 'P'},
      {"vectors", no_argument, nullptr, 'W'},
      {"verbose", no_argument, nullptr, 'v'},      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  int option;
  while ((option = getopt_long(argc, argv, "o:j:d:vh", longOptions, nullptr)) != -1) {
    if (option == 'h') return fputs(USAGE, stdout), SCAN_OK;
    if (option == '?') return usageError("unknown option or missing value");
    if (!applyOption(option, optarg, options)) return usageError(std::string("bad value: ") + (optarg ? optarg : ""));
  }
  for (int i = optind; i < argc; i++) options.roots.push_back(argv[i]);
  if (options.roots.empty()) return usageError("no folder to scan");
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

int main(int argc, char** argv) {
  if (argc < 2) return usageError("no command");
  std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") return fputs(USAGE, stdout), SCAN_OK;
  if (command == "stage") return stageCommand(argc, argv);
  if (command != "scan") return usageError("unknown command " + command);
  if (wantsCluster(argc, argv)) return runClusterDriver(argc, argv);
  ScanOptions options;
  int status = readScanOptions(argc - 1, argv + 1, options);
  if (status >= 0) return status;
  return runScan(options);
}
