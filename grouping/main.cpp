// kindred-group: reads ".vec" files and writes clone clusters.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "grouping/cloneout.h"
#include "grouping/grouping.h"
#include "grouping/vecread.h"
#include "parsetree/printable.h"
#include "version.h"

namespace {

// Turns a command line into one grouping run: the options fill a CommandLine, the named files are
// read into a single VectorSet, groupVectors derives the clusters from it, and these are written
// to standard output. Each stage runs only if the one before it succeeded, and the first failure
// decides the exit status. Messages and statistics go to standard error, so they never mix with
// the clusters.
constexpr int EXIT_OK = 0;
constexpr int EXIT_BAD_INPUT = 1;  // unreadable or refused vector files, a failed write
constexpr int EXIT_USAGE = 2;

const char* const PROGRAM = "kindred-group";

// The defaults are plain text here, not taken from GroupingOptions, so both must change together.
// As an example of the -b rule, with D 2 and BASE 50 fragments of 200 nodes may lie 2 * sqrt(200 /
// 50) = 4 apart.
const char* const USAGE =
    "Usage: kindred-group [options] VECFILE...\n"
    "Groups the vectors of kindred-vec's \".vec\" files into clone clusters,\n"
    "written to standard output one clone per line, an empty line after each cluster.\n"
    "\n"
    "  -d, --distance D      largest distance between clones of BASE nodes (default 2)\n"
    "  -b, --base-size BASE  fragment size at which D applies; larger fragments may\n"
    "                        lie D * sqrt(size / BASE) apart (default 50)\n"
    "  -r, --recall R        chance that the hashing finds a neighbour at the full\n"
    "                        distance, between 0 and 1 (default 0.97)\n"
    "      --seed N          seed of the hashing (default 1)\n"
    "  -j, --jobs N          threads that read the files and search the size bands\n"
    "                        (default: one per core); the output does not depend on it\n"
    "      --check-recall N  also search N random query vectors exhaustively and\n"
    "                        report the recall of the hashing on standard error\n"
    "  -v, --verbose         report counts on standard error\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n";

struct CommandLine {
  GroupingOptions options;
  bool verbose = false;
  std::vector<std::string> files;
};

// The message is passed as an argument, not as the format, so a percent sign in a file name prints
// as it is.
void warn(const std::string& message) { std::fprintf(stderr, "%s: %s\n", PROGRAM, printable(message).c_str()); }

// Leaves value untouched unless the whole text is one number in the range, both ends included.
// Integral options go through strtod too, so "1e3" is accepted as 1000 while "2.5" is refused.
bool parseNumber(const char* text, double min, double max, bool integral, double& value) {
  char* end;
  errno = 0;
  double parsed = std::strtod(text, &end);
  // In turn this refuses text without a number (also the empty string), trailing characters as in
  // "5x", and numbers strtod cannot represent. The range test is negated so that NaN, for which
  // every comparison is false, is refused as well.
  if (end == text || *end != '\0' || errno != 0 || !(parsed >= min && parsed <= max)) return false;
  if (integral && parsed != std::floor(parsed)) return false;
  value = parsed;
  return true;
}

/// Sets one option from its argument; false with a message when it is bad.
bool setOption(int option, const char* argument, CommandLine& line) {
  struct Range {
    double min, max;
    bool integral;
  };
  // The recall bounds keep 0 and 1 themselves out. 9e15 lies below 2^53, so every whole number up
  // to it is held exactly by the double it is parsed into.
  const Range range = option == 'd'   ? Range{0, 1e9, false}
                      : option == 'b' ? Range{1, 1e15, true}
                      : option == 'r' ? Range{1e-9, 1 - 1e-9, false}
                      : option == 'j' ? Range{1, 4096, true}
                                      : Range{0, 9e15, true};  // --seed, --check-recall
  double value;
  if (!parseNumber(argument, range.min, range.max, range.integral, value)) {
    warn(std::string("bad value for an option: ") + argument + " (see --help)");
    return false;
  }
  GroupingOptions& options = line.options;
  // The casts lose nothing: parseNumber has already limited each value to its range and refused
  // fractions for the integral options.
  switch (option) {
    case 'd': options.distance = value; break;
    case 'b': options.baseSize = long(value); break;
    case 'r': options.recall = value; break;
    case 'S': options.seed = uint64_t(value); break;
    case 'C': options.recallSample = size_t(value); break;
    case 'j': options.threads = unsigned(value); break;
  }
  return true;
}

/// EXIT_OK, or the status to end with (-1 for --help, -2 for --version).
int parseCommandLine(int argc, char** argv, CommandLine& line) {
  // A long option returns the same letter as its short form, so one switch serves both. S, C and V
  // are missing from the short option string and can only be reached by their long names.
  static const option longOptions[] = {
      {"distance", required_argument, nullptr, 'd'},     {"base-size", required_argument, nullptr, 'b'},
      {"recall", required_argument, nullptr, 'r'},       {"seed", required_argument, nullptr, 'S'},
      {"check-recall", required_argument, nullptr, 'C'}, {"jobs", required_argument, nullptr, 'j'},
      {"verbose", no_argument, nullptr, 'v'},            {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},            {nullptr, 0, nullptr, 0}};
  int option;
  while ((option = getopt_long(argc, argv, "d:b:r:j:vh", longOptions, nullptr)) != -1) {
    // Help and version end the parsing at once, so later arguments are not looked at, but a bad
    // option before them still wins. Their negative results cannot clash with an exit status.
    if (option == 'h') return -1;
    if (option == 'V') return -2;
    if (option == 'v') line.verbose = true;
    else if (option == '?' || !setOption(option, optarg, line)) return EXIT_USAGE;
  }
  for (int i = optind; i < argc; i++) line.files.push_back(argv[i]);
  if (!line.files.empty()) return EXIT_OK;
  warn("no vector file given (see --help)");
  return EXIT_USAGE;
}

void reportRecall(const char* where, const RecallCounts& counts) {
  // With no exact neighbours there was nothing to miss, which counts as 100% and avoids dividing
  // zero by zero.
  auto percent = [](size_t found, size_t exact) { return exact == 0 ? 100.0 : 100.0 * double(found) / double(exact); };
  std::fprintf(stderr, "%s: recall %s: %zu queries, %zu of %zu neighbours found (%.2f%%), near misses %zu of %zu (%.2f%%)\n",
               PROGRAM, where, counts.queries, counts.found, counts.exact, percent(counts.found, counts.exact),
               counts.foundNearMiss, counts.exactNearMiss, percent(counts.foundNearMiss, counts.exactNearMiss));
}

void reportStats(const CommandLine& line, const VectorSet& vectors, const GroupingStats& stats, size_t written) {
  if (line.verbose)
    std::fprintf(stderr, "%s: %zu vectors read, %zu size bands (%zu hashed), %zu clusters built, %zu written\n",
                 PROGRAM, vectors.size(), stats.bands, stats.hashedBands, stats.clustersBuilt, written);
  if (line.options.recallSample == 0) return;
  std::fprintf(stderr, "%s: %zu vectors sampled, each counted in every size band that searches it\n", PROGRAM,
               std::min(line.options.recallSample, vectors.size()));
  // The first line covers every band, the second just the hashed ones, where neighbours can be
  // missed.
  reportRecall("in all bands", stats.recall);
  reportRecall("in hashed bands", stats.hashedRecall);
}

// Help and version go to standard output, which must take them.
int printed(const std::string& text) {
  // fputs may only fill the buffer, so a full disk can first show up in the flush; without it the
  // program would report success.
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return EXIT_OK;
  warn(std::string("cannot write standard output: ") + std::strerror(errno));
  return EXIT_BAD_INPUT;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  int status = parseCommandLine(argc, argv, line);
  // The negative results must be handled before the general test below, which would return them as
  // exit statuses.
  if (status == -1) return printed(USAGE);
  if (status == -2) return printed(std::string(PROGRAM) + " " + KINDRED_VERSION + "\n");
  if (status != EXIT_OK) return status;
  VectorSet vectors;
  // The reader reports through warn, so no message is added here. A malformed header, for
  // instance, is reported and yet leaves the status OK, and the remaining vectors are grouped.
  if (readVectorFiles(line.files, vectors, warn, threadCount(line.options)) != ReadStatus::OK) return EXIT_BAD_INPUT;
  std::vector<CloneCluster> clusters;
  GroupingStats stats;
  std::string error;
  if (!groupVectors(vectors, line.options, clusters, stats, error)) {
    warn("cannot split the sizes into bands: " + error);
    return EXIT_BAD_INPUT;
  }
  WorkPool pool(threadCount(line.options));
  // The flush brings out write errors still hidden by buffering. After a failure the statistics
  // are not printed.
  if (!writeClusters(stdout, vectors, clusters, pool) || std::fflush(stdout) != 0)
    return warn(std::string("cannot write standard output: ") + std::strerror(errno)), EXIT_BAD_INPUT;
  reportStats(line, vectors, stats, clusters.size());
  return EXIT_OK;
}
