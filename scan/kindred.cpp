// kindred: the whole job in one command. `kindred scan DIR...` finds the PHP
// files, their clones and the suspicious copies, and writes the reports.
#include <algorithm>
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
#include "scan/commandline.h"
#include "scan/gitrun.h"
#include "scan/ignorerules.h"
#include "scan/memorybudget.h"
#include "scan/outputfolder.h"
#include "scan/scanconfig.h"
#include "scan/scanrun.h"
#include "scan/stagecommands.h"
#include "version.h"

// Turns an argument list into one exit status. runCommand picks help, version, a stage or a scan
// from argv[1], and hands a scan meant for a cluster over before parsing its options. Otherwise
// readScanOptions fills one ScanOptions: the command line is parsed first, since it gives the
// folders and --config, then the config file is read, and its settings are applied before the
// command line's. The helpers on this path return -1 to go on, or an exit status once their output
// is written, so callers pass a status up and print nothing more.
ParseTree* global_tree_for_debugging = nullptr;

namespace {

// Ranges, defaults and status numbers stand here as plain text. A change to a limit in applyOption
// or to an entry of OPTIONS has to be repeated here by hand, as nothing derives one from the
// other.
const char* const USAGE =
    "Usage: kindred scan [options] DIR...\n"
    "Finds the PHP files under each DIR, the clones among them and the copies whose\n"
    "context or condition disagrees, and writes the reports into the output folder.\n"
    "\n"
    "  -o, --output DIR     output folder (default kindred-out)\n"
    "  -j, --jobs N         files parsed at once, and threads of every stage\n"
    "                       (default: one per CPU granted)\n"
    "      --ext LIST       file extensions to scan, comma-separated (default .php;\n"
    "                       .php,.java reads PHP and Java, .c,.h C, each file by\n"
    "                       its extension)\n"
    "      --exclude PATTERN\n"
    "                       leave out the files and folders that PATTERN, a gitignore\n"
    "                       pattern relative to each DIR, matches (repeatable)\n"
    "      --no-gitignore   also scan what git ignores (inside a git work tree what\n"
    "                       git ls-files does not list, elsewhere what .gitignore\n"
    "                       and .git/info/exclude leave out)\n"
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
    "      --fail-on-empty  exit with status 5 when no file to scan is found\n"
    "      --baseline FILE  report only the classes that an earlier report.json does\n"
    "                       not hold (matched by fingerprint)\n"
    "      --baseline-from-ref REV\n"
    "                       report only the classes that the git revision REV's tree,\n"
    "                       scanned with the same options, does not hold\n"
    "      --fail-on-new N  exit with status 6 when more than N classes are new\n"
    "                       against the baseline (0: any new class fails)\n"
    "      --changed-since REV\n"
    "                       report only the classes with a copy in a file changed\n"
    "                       since the git revision REV\n"
    "      --accept IDS     instead of a scan, accept the classes IDS (comma-separated,\n"
    "                       repeatable) of the output folder's report.json: append\n"
    "                       their fingerprints to .kindred-accepted (see below)\n"
    "      --accept-reason TEXT\n"
    "                       the reason --accept writes beside them\n"
    "      --sarif WHICH    the classes report.sarif makes results of: suspicious (the\n"
    "                       default; one notification counts the others) or all\n"
    "      --only KINDS     report only the classes of KINDS (comma-separated,\n"
    "                       repeatable): code, data (literal tables, messages,\n"
    "                       generated files) and boilerplate (constructors that only\n"
    "                       assign, accessors, delegations, uniform lists); counts\n"
    "                       and the exit status follow what is reported\n"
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
    "      --config FILE    read settings from FILE (default: the nearest\n"
    "                       .kindred.json from the first DIR up to the top of its\n"
    "                       git work tree); the command line wins\n"
    "  -v, --verbose        report how long each stage takes\n"
    "  -q, --quiet          no summary and no progress line: only the errors and\n"
    "                       the reason for a status other than 0\n"
    "  -h, --help           show this help\n"
    "      --version        show the version\n"
    "\n"
    "Every switch has its opposite, and the last one given wins, over the config\n"
    "file too: --no-include-vendor, --no-follow-links, --no-fail-on-bugs,\n"
    "--no-fail-on-empty, --no-vectors, --no-verbose, --no-quiet, and --gitignore\n"
    "for --no-gitignore. Long options are known by their whole names only;\n"
    "--NAME=VALUE is --NAME VALUE.\n"
    "\n"
    "Accepted copies: a `// kindred-ignore` comment (or `# kindred-ignore`, or\n"
    "`/* kindred-ignore: reason */`) right before a function, method or class\n"
    "accepts the copies inside it; a class is accepted when at most one of its\n"
    "copies is left, else it is reported without the marked copies. A class whose\n"
    "fingerprint .kindred-accepted lists (one a line, then a reason; # comments),\n"
    "in DIR or up to the top of its git repository, is accepted too. Accepted\n"
    "classes are reported as such and never counted by --fail-on-bugs or\n"
    "--threshold.\n"
    "\n"
    "Exit status: 0 the scan ran, 1 usage error or a bad config file, 2 a file or\n"
    "folder could not be read or written, or memory ran out (2 wins over 3 and 4),\n"
    "3 suspicious classes found (with --fail-on-bugs), 4 duplicated share above the\n"
    "threshold (with --threshold; 3 wins over it; the share is compared exactly and\n"
    "shown with the decimals that tell it from the threshold), 5 no file to scan\n"
    "(with --fail-on-empty), 6 more new classes than --fail-on-new allows (3 wins\n"
    "over it, it over 4 and 5). Every status but 0 comes with one line on standard\n"
    "error that says why.\n";

// Returns the status so that a caller can report and stop in one statement, `return
// usageError(...)`. The message needs no line end and no program name.
int usageError(const std::string& message) {
  fprintf(stderr, "kindred: %s (see kindred --help)\n", message.c_str());
  return SCAN_USAGE;
}

// Takes the text only when strtod uses it up to its end: "50x" stops at 'x' and an empty string
// gives end == text, so both fail. On failure value keeps what it held, which lets callers pass an
// option's own field.
bool readNumber(const char* text, double low, double high, double& value) {
  char* end;
  // strtod reports overflow only through errno and leaves it alone on success, so a value left by
  // an earlier call would make a good number look out of range.
  errno = 0;
  double parsed = strtod(text, &end);
  // The range test is written as a negated "inside" because "nan" parses: each comparison with it
  // is false, so the negation refuses it, where `parsed < low || parsed > high` would let it
  // through.
  if (end == text || *end != '\0' || errno != 0 || !(parsed >= low && parsed <= high)) return false;
  value = parsed;
  return true;
}

// Empty items are dropped and a missing dot is added: ".php,,java" gives ".php" and ".java". A
// list of commas alone gives an empty vector, which applyOption refuses as a bad value.
std::vector<std::string> extensionList(const std::string& list) {
  std::vector<std::string> extensions;
  size_t start = 0;
  // The bound is inclusive so that the piece after the last comma gets its turn. With no comma
  // left, end becomes list.size() and start moves one past it, which ends the loop.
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
  // Parsed here only to learn whether the text holds a pattern. The selection keeps the raw text,
  // and a refused pattern leaves it unchanged.
  IgnorePattern parsed;
  if (!parseIgnorePattern(pattern, parsed)) return false;
  selection.excludes.push_back(pattern);
  return true;
}

// Set as the selection's callback at the end of readScanOptions. It returns nothing, so by itself
// it is a warning and does not touch the exit status.
void reportUnmatchedExclude(const std::string& pattern) {
  fprintf(stderr, "kindred: --exclude '%s' matched nothing\n", pattern.c_str());
}

// --accept's list: whole numbers from 1, comma-separated.
bool addClassIds(const std::string& list, std::vector<long>& ids) {
  size_t start = 0;
  while (start <= list.size()) {
    // find gives npos, the largest size_t, when no comma is left, and min turns that into the end
    // of the list.
    size_t end = std::min(list.find(',', start), list.size());
    double value = 0;
    std::string id = list.substr(start, end - start);
    // Unlike extensionList, this refuses an empty item, so "3," and "3,,7" are bad values while
    // "3,7" gives 3 and 7. The limit of 1e15 lies below 2^53, where a double still holds whole
    // numbers exactly, so the floor test and the cast to long lose nothing.
    if (!readNumber(id.c_str(), 1, 1e15, value) || value != std::floor(value)) return false;
    // Ids are appended, which makes the option repeatable. Those before a bad item stay in the
    // list, so the caller must stop on false, as applySettings does.
    ids.push_back(long(value));
    start = end + 1;
  }
  return true;
}

// The value is checked before scope is written, so a word that is neither "suspicious" nor "all"
// leaves the scope as it was.
bool readSarifScope(const char* value, SarifScope& scope) {
  if (strcmp(value, "suspicious") != 0 && strcmp(value, "all") != 0) return false;
  scope = strcmp(value, "all") == 0 ? SarifScope::ALL : SarifScope::SUSPICIOUS;
  return true;
}

// A switch's setting: "true" or "false".
bool isOn(const char* value) { return strcmp(value, "true") == 0; }

// Applies one option; false for a bad value.
bool applyOption(int option, const char* argument, ScanOptions& options) {
  // Whole-number options are read into this double first and copied to their field only after the
  // range and floor tests, so "2.5" jobs is refused rather than cut to 2.
  double value = 0;
  // The cases are the codes of OPTIONS, and a new entry there needs one here, or it ends at the
  // final false and is reported as a bad value. Codes 'c' and 'f' have no case because
  // applySettings deals with them before calling this. Most cases overwrite their field, so the
  // last setting wins; 'x', 'A' and 'O' add to theirs.
  switch (option) {
    case 'o': options.outDir = argument; return !options.outDir.empty();
    case 'j':
      if (!readNumber(argument, 1, 4096, value) || value != std::floor(value)) return false;
      options.jobs = static_cast<int>(value);
      return true;
    // Replaces the whole list rather than adding to it: after ".php" a later ".c,.h" leaves only
    // those two.
    case 'e': options.selection.extensions = extensionList(argument); return !options.selection.extensions.empty();
    case 'x': return addExclude(argument, options.selection);
    case 'G': options.selection.gitignore = isOn(argument); return true;
    case 'V': options.selection.includeVendor = isOn(argument); return true;
    case 'K': options.selection.followLinks = isOn(argument); return true;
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
      // Similarity is kept as a fraction, so 80 becomes 0.8, whereas the threshold below stays a
      // percentage from 0 to 100.
      options.similarity = value / 100;
      return true;
    case 'P': return readNumber(argument, 0, 100, options.threshold);
    case 'W': options.writeVectors = isOn(argument); return true;
    case 'F': options.failOnBugs = isOn(argument); return true;
    case 'E': options.failOnEmpty = isOn(argument); return true;
    case 'q': options.quiet = isOn(argument); return true;
    case 'v': options.verbose = isOn(argument); return true;
    case 'M': return parseMemorySize(argument, options.maxMemory);
    case 'B': options.baseline = argument; return !options.baseline.empty();
    case 'C': options.changedSince = argument; return !options.changedSince.empty();
    case 'A': return addClassIds(argument, options.accept);
    case 'Y': options.acceptReason = argument; return true;
    case 'r': return readSarifScope(argument, options.sarif);
    case 'O': {
      // The kinds are gathered in a local set and merged only once the whole list has parsed, so a
      // list with an unknown name adds nothing. Merging with |= makes a repeated option add up.
      CodeKindSet kinds = 0;
      std::string unknown;
      if (!parseCodeKinds(argument, kinds, unknown)) return false;
      options.only |= kinds;
      return true;
    }
    case 'R': options.baselineRef = argument; return !options.baselineRef.empty();
    case 'N':
      if (!readNumber(argument, 0, 1e9, value) || value != std::floor(value)) return false;
      // 0 is a real limit here, meaning that no new class is allowed, so "not given" has to be a
      // negative number; readScanOptions tests for >= 0.
      options.failOnNew = static_cast<long>(value);
      return true;
  }
  return false;
}

using enum OptionKind;

// Every option of the scan: the command line's, the config file's keys and
// the messages about them. A switch has its --no- form too.
const CommandOption OPTIONS[] = {
    {"output", 'o', VALUE, 'o', "a folder"},
    {"jobs", 'j', VALUE, 'j', "a whole number from 1 to 4096"},
    {"ext", 0, VALUE, 'e', "a comma-separated list of extensions"},
    {"exclude", 0, VALUE, 'x', "a gitignore pattern that leaves something out"},
    {"gitignore", 0, SWITCH, 'G', ""},
    {"include-vendor", 0, SWITCH, 'V', ""},
    {"follow-links", 0, SWITCH, 'K', ""},
    {"min-tokens", 0, VALUE, 'T', "a whole number from 1 to 1000000"},
    {"min-lines", 0, VALUE, 'L', "a whole number from 1 to 1000000"},
    {"similarity", 0, VALUE, 'S', "a percentage from 1 to 100"},
    {"distance", 'd', VALUE, 'd', "a number from 0 to 1e9"},
    {"threshold", 0, VALUE, 'P', "a percentage from 0 to 100"},
    {"fail-on-bugs", 0, SWITCH, 'F', ""},
    {"fail-on-empty", 0, SWITCH, 'E', ""},
    {"baseline", 0, VALUE, 'B', "an earlier report.json"},
    {"baseline-from-ref", 0, VALUE, 'R', "a git revision"},
    {"fail-on-new", 0, VALUE, 'N', "a whole number from 0 to 1000000000"},
    {"changed-since", 0, VALUE, 'C', "a git revision"},
    {"accept", 0, VALUE, 'A', "a comma-separated list of class ids such as 3,7"},
    {"accept-reason", 0, VALUE, 'Y', "a reason"},
    {"vectors", 0, SWITCH, 'W', ""},
    {"sarif", 0, VALUE, 'r', "suspicious or all"},
    {"only", 0, VALUE, 'O', "a comma-separated list of the kinds code, data and boilerplate"},
    // Read before the rest, to hand the scan to the Dask driver (wantsCluster).
    {"scheduler", 0, ELSEWHERE, 's', ""},
    {"local-cluster", 0, ELSEWHERE, 'l', ""},
    {"max-memory", 0, VALUE, 'M', "a size such as 512M or 2G"},
    {"files-from", 0, VALUE, 'f', "a file"},
    {"config", 0, VALUE, 'c', "a file"},
    {"verbose", 'v', SWITCH, 'v', ""},
    {"quiet", 'q', SWITCH, 'q', ""},
    {"help", 'h', ACTION, 'h', ""},
    {"version", 0, ACTION, 'Z', ""},
};

// Used for messages, where a code that is not in the table shows as "?" instead of ending in a
// null pointer.
const char* longNameOf(int code) {
  const CommandOption* option = optionOf(OPTIONS, code);
  return option != nullptr ? option->name : "?";
}

// Help and version go to standard output, which must take them.
int printed(const std::string& text) {
  // stdout is buffered, so fputs can succeed although the text cannot be written, as on a full
  // disk. The flush brings such an error out while the status can still report it.
  if (fputs(text.c_str(), stdout) >= 0 && fflush(stdout) == 0) return SCAN_OK;
  fprintf(stderr, "kindred: cannot write standard output: %s\n", std::strerror(errno));
  return SCAN_IO_ERROR;
}

std::string versionText() { return std::string("kindred ") + KINDRED_VERSION + "\n"; }

// The folder a config file stands in: its paths may name nothing outside it.
std::string repositoryOf(const std::string& configPath) {
  std::error_code ignored;
  // The path is made absolute and its ".." parts are folded by text alone, without following
  // links. For "sub/../.kindred.json" read from /w the parent is /w/sub/.., which normalizes to
  // "/w/" with a trailing slash.
  std::filesystem::path folder = std::filesystem::absolute(configPath, ignored).parent_path().lexically_normal();
  // A path that ends in a slash has no filename, and its parent_path is the same folder without
  // the slash: "/w/" becomes "/w". Without this the result would differ in form with the way the
  // config path was spelled.
  return (folder.has_filename() ? folder : folder.parent_path()).string();
}

// A repository's config is the repository's input, so what it names stays
// inside the repository: the output folder strictly so, since it is replaced.
bool staysInRepository(const std::string& path, const std::string& repository, bool strictly) {
  // With /w as the repository, /w/out passes both tests. /w itself passes this one but fails the
  // strict one below, since each then contains the other; that is how "strictly" rules out the
  // repository's own folder.
  if (!isSameOrInside(path, repository)) return false;
  return !strictly || !isSameOrInside(repository, path);
}

// --files-from: one path a line, from a file or ("-") standard input. A list
// a config file names may hold only paths inside `repository` (when not
// empty): the first that is not is refused by its line number, never shown,
// since the list may be any file's text.
bool readPathList(const std::string& from, const std::string& repository, std::vector<std::string>& paths) {
  // Cleared so that the message at the end shows an error of this reading, or "read failed" when
  // the system gave none, and not one left over from earlier work.
  errno = 0;
  std::ifstream file;
  if (from != "-") file.open(from);
  // A file that could not be opened has its fail bit set, so the loop below does not run and the
  // is_open test after it reports the error.
  std::istream& in = from == "-" ? std::cin : file;
  size_t number = 0;
  for (std::string line; in && std::getline(in, line);) {
    // Counted before blank lines are skipped, so that the number in the message is the line's
    // place in the file.
    number++;
    if (line.empty()) continue;
    if (!repository.empty() && !staysInRepository(line, repository, false)) {
      fprintf(stderr, "kindred: %s:%zu: names a path outside %s\n", from.c_str(), number, repository.c_str());
      return false;
    }
    paths.push_back(line);
  }
  // getline ends the loop at the end of input too, which sets the eof and fail bits but not the
  // bad bit; only bad() tells a broken read from a finished one. An empty list is therefore a
  // success that adds no path.
  if (!in.bad() && (from == "-" || file.is_open())) return true;
  fprintf(stderr, "kindred: cannot read %s: %s\n", from.c_str(), errno != 0 ? std::strerror(errno) : "read failed");
  return false;
}

/// The options in command-line order, -1 to go on; else the exit status.
int readCommandLine(int argc, char** argv, std::vector<OptionSetting>& settings, ScanOptions& options) {
  CommandLine line;
  std::string error;
  // The first element is skipped as the program's name. Callers that pass a shifted or rebuilt
  // argument list must keep something in that place, or their first option is lost.
  if (!parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), OPTIONS, line, error))
    return usageError(error);
  // Help and version are answered before any config file is looked for, so a broken one cannot
  // keep them from being shown.
  if (line.action == 'h') return printed(USAGE);
  if (line.action == 'Z') return printed(versionText());
  // The settings are only handed back here, not applied, because the config file's have to go
  // first. The folders can be stored at once.
  settings = line.settings;
  options.roots = line.operands;
  return -1;
}

bool isThere(const std::filesystem::path& path) {
  // One that is there and no regular file (a fifo, a folder) is refused when read, not passed over.
  std::error_code ignored;
  // symlink_status looks at the link itself, so a link to a missing target counts as there. So
  // does a path that cannot be examined, for lack of permission say: its type is then not
  // not_found.
  return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

// .kindred.json in folder, else inside a git work tree in the nearest
// folder above it up to the top: a subfolder scanned keeps the
// repository's settings, and nothing above the repository is read.
std::string nearestConfig(const std::string& folder) {
  std::string here = folder + "/.kindred.json";
  // The folder's own config counts even outside a git work tree; only the climb below needs one.
  if (isThere(here)) return here;
  std::string top = gitTopOf(folder);
  std::error_code unknown;
  // Resolved because the climb goes by the parts of the path: through a link, parent_path would
  // lead to the folder that holds the link and not to the one above its target.
  std::filesystem::path at = std::filesystem::canonical(folder, unknown);
  if (top.empty() || unknown) return "";
  // The test comes before the step up, so the top folder is still examined and nothing above it
  // is. From /w/repo/a/b with the top /w/repo, the loop looks in /w/repo/a, then in /w/repo, and
  // stops. The other two conditions end the climb at the root, or when the folder does not lie
  // under the top after all.
  while (at != top && at.has_relative_path() && isSameOrInside(at.string(), top)) {
    at = at.parent_path();
    if (isThere(at / ".kindred.json")) return (at / ".kindred.json").string();
  }
  return "";
}

// --config FILE, else the nearest .kindred.json from the first DIR (or the
// current folder when the paths come from --files-from alone); "" for none.
std::string configPathOf(const std::vector<OptionSetting>& settings, const ScanOptions& options) {
  // Searched from the back so that the last --config given wins, and an explicit one turns off the
  // search for a nearest file.
  for (auto setting = settings.rbegin(); setting != settings.rend(); ++setting)
    if (setting->code == 'c') return setting->value;
  std::string folder = options.roots.empty() ? "." : options.roots[0];
  std::error_code unknown;
  // When the first operand is a file or does not exist, no config is looked for; the other
  // operands are not tried in its place.
  return std::filesystem::is_directory(folder, unknown) ? nearestConfig(folder) : "";
}

/// The config file's settings, -1 to go on; else the exit status.
int readConfig(const std::vector<OptionSetting>& settings, ScanOptions& options,
               std::vector<OptionSetting>& configured, std::string& configPath) {
  configPath = configPathOf(settings, options);
  if (configPath.empty()) return -1;
  // Noted before the file is read, like the --files-from lists in applySettings, so settingFiles
  // names the files the settings came from.
  options.settingFiles.push_back(configPath);
  std::string error;
  bool unreadable;
  if (readConfigFile(configPath, settingNames(OPTIONS, {"config", "accept", "accept-reason"}), configured, error, unreadable)) {
    plainSwitches(configured);
    return -1;
  }
  fprintf(stderr, "kindred: %s\n", error.c_str());
  // unreadable has no initial value and is looked at only here, after readConfigFile has failed.
  // It separates a file that could not be read, status 2, from one whose content is wrong, status
  // 1.
  return unreadable ? SCAN_IO_ERROR : SCAN_USAGE;
}

// The settings that name paths; a config file's must lie inside its folder.
bool namesPathInRepository(const OptionSetting& setting, const std::string& where) {
  // The output folder, the path list and the baseline. A new option that names a path has to be
  // added here, or a config file could point it anywhere.
  if (setting.code != 'o' && setting.code != 'f' && setting.code != 'B') return true;
  // Standard input is no path, so there is nothing to check. The lines that come from it are still
  // held to the repository by readPathList.
  if (setting.code == 'f' && setting.value == "-") return true;
  std::string repository = repositoryOf(where);
  if (staysInRepository(setting.value, repository, setting.code == 'o')) return true;
  fprintf(stderr, "kindred: %s: \"%s\" must name a path %sinside %s\n", where.c_str(), longNameOf(setting.code),
          setting.code == 'o' ? "strictly " : "", repository.c_str());
  return false;
}

/// Applies settings in order; -1 to go on, else the exit status. `where`
/// names the config file the settings came from ("" for the command line).
int applySettings(const std::vector<OptionSetting>& settings, const std::string& where, ScanOptions& options) {
  for (const OptionSetting& setting : settings) {
    // configPathOf has already used this one.
    if (setting.code == 'c') continue;
    // Checked before the setting has any effect, so a list outside the repository is refused
    // without being opened.
    if (!where.empty() && !namesPathInRepository(setting, where)) return SCAN_IO_ERROR;
    // Handled here and not in applyOption because it needs to know where the setting came from.
    // The paths are added to the roots after any folders given as operands.
    if (setting.code == 'f') {
      if (setting.value != "-") options.settingFiles.push_back(setting.value);
      // An empty repository turns off the check of each line: a list named on the command line may
      // hold paths anywhere.
      if (!readPathList(setting.value, where.empty() ? "" : repositoryOf(where), options.roots)) return SCAN_IO_ERROR;
      continue;
    }
    if (applyOption(setting.code, setting.value.c_str(), options)) continue;
    // The code came from parsing against this same table, so the lookup finds its entry.
    const CommandOption& option = *optionOf(OPTIONS, setting.code);
    // Names the option as the user wrote it: --jobs for the command line, or the config file's
    // path followed by "jobs" in quotes.
    std::string shown = where.empty() ? std::string("--") + option.name : where + ": \"" + option.name + "\"";
    fprintf(stderr, "kindred: %s\n", badValueMessage(shown, option, setting.value).c_str());
    return SCAN_USAGE;
  }
  return -1;
}

// Tells an option that was given from one that was not, where the options alone cannot: an empty
// --files-from list leaves roots as empty as no list at all.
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
  // Each step runs only while status is negative, so the first one that stops the command settles
  // its exit status and the later ones are passed over.
  int status = readCommandLine(argc, argv, given, options);
  if (status < 0) status = readConfig(given, options, configured, configPath);
  // --only adds up its kinds: the command line's replace the config file's.
  if (hasSetting(given, 'O'))
    std::erase_if(configured, [](const OptionSetting& setting) { return setting.code == 'O'; });
  // Applied before the command line's, so a single value is overwritten: jobs 8 here and -j 2
  // given leave 2. What applyOption appends is not replaced, so the excludes of both sources hold
  // together.
  if (status < 0) status = applySettings(configured, configPath, options);
  if (status < 0) status = applySettings(given, "", options);
  if (status >= 0) return status;
  // An empty --files-from list (nothing changed) scans nothing, and that is no error.
  if (options.roots.empty() && !hasSetting(given, 'f') && !hasSetting(configured, 'f'))
    return usageError("no folder to scan");
  // These checks run on the merged options, so a baseline from the config file also clashes with a
  // --baseline-from-ref given on the command line, and satisfies a --fail-on-new given there.
  if (!options.baseline.empty() && !options.baselineRef.empty())
    return usageError("--baseline and --baseline-from-ref both name a baseline: give one");
  if (options.failOnNew >= 0 && options.baseline.empty() && options.baselineRef.empty())
    return usageError("--fail-on-new counts the classes a baseline lacks: give --baseline or --baseline-from-ref");
  options.selection.unmatchedExclude = reportUnmatchedExclude;
  return -1;
}

// `kindred stage NAME ARGS... -- SCAN-OPTIONS... DIR...`
int stageCommand(int argc, char** argv) {
  // Starts after "stage", which runCommand has already seen in argv[1]. Without a "--", split ends
  // at argc: everything goes to the stage request and the scan options are empty.
  int split = 2;
  while (split < argc && strcmp(argv[split], "--") != 0) split++;
  StageRequest request;
  std::string error;
  if (!readStageRequest(std::vector<std::string>(argv + 2, argv + split), request, error)) return usageError(error);
  // "stage" fills the place of the program's name, which readCommandLine skips. For `kindred stage
  // NAME X -- -j 4 src`, split is 4 and the list becomes stage, -j, 4, src.
  std::vector<char*> scanArgs{argv[1]};
  for (int i = split + 1; i < argc; i++) scanArgs.push_back(argv[i]);
  ScanOptions options;
  int status = readScanOptions(int(scanArgs.size()), scanArgs.data(), options);
  if (status >= 0) return status;
  // The revision's scan would have to run on the cluster as a scan of its own.
  if (!options.baselineRef.empty())
    return usageError("--baseline-from-ref runs on this machine only: on a cluster, give --baseline the report.json "
                      "of a scan of the revision");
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
  // Asked on the raw arguments, before readScanOptions, so the driver gets the command line
  // untouched and no config file is read here for it.
  if (wantsCluster(argc, argv)) {
    // --accept runs no scan: a cluster would scan and leave it undone.
    if (namesOption(argc, argv, "--accept")) return usageError("--accept runs no scan: give it without a cluster");
    return runClusterDriver(argc, argv);
  }
  ScanOptions options;
  // Shifted by one so that "scan" stands where readCommandLine expects the program's name.
  int status = readScanOptions(argc - 1, argv + 1, options);
  if (status >= 0) return status;
  if (!options.acceptReason.empty() && options.accept.empty()) return usageError("--accept-reason goes with --accept");
  // Reached only after the usual option checks, so --accept needs a folder or a path list just as
  // a scan does.
  if (!options.accept.empty()) return acceptClasses(options);
  return runScan(options);
}

}  // namespace

// A thread that cannot start (a process or address-space limit) ends the
// command with one line, whichever stage asked for it; so does any other
// error of the system that reaches here.
int main(int argc, char** argv) {
  try {
    // filesystem_error derives from system_error, so its handler has to come first; in the other
    // order the general one would catch it and lose the paths its message can name.
    return runCommand(argc, argv);
  } catch (const std::filesystem::filesystem_error& error) {
    fprintf(stderr, "kindred: %s\n", error.what());
    return SCAN_IO_ERROR;
  } catch (const std::system_error& error) {
    fprintf(stderr, "kindred: cannot start a thread: %s\n", error.code().message().c_str());
    return SCAN_IO_ERROR;
  }
}
