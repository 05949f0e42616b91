// parse-bench [--php PROGRAM] LIST: parses every PHP file named in LIST (one
// path a line) in one process, as the vector generator and the bug filter do
// (parse, lineRange, both token counters, deletion), and reports throughput,
// peak memory and the size of the trees; with --php it then runs PHP's own
// parser over the same files in one php process and reports the ratio.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "parsetree/frontend.h"
#include "parsetree/nodepool.h"

std::map<std::string, int> name2id;
std::map<int, std::string> id2name;
std::string identifierTypeName = "T_VARIABLE";

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point& mark) {
  Clock::time_point now = Clock::now();
  double seconds = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return seconds;
}

// Where the time goes: parsing, the passes every program runs after it, deletion.
struct Phases {
  double parse = 0, lineRange = 0, counters = 0, deletion = 0;
};

struct Totals {
  Phases phases;
  long files = 0;
  long failed = 0;
  double sourceBytes = 0;
  double tokens = 0;
  double treeBytes = 0;
  double seconds = 0;
};

// The heap in use less the node pools' unused blocks: what the live trees
// and everything else hold.
double heapInUse() {
  nodepool::Usage pools = nodepool::usage();
  return static_cast<double>(mallinfo2().uordblks) - static_cast<double>(pools.chunkBytes) +
         static_cast<double>(pools.blockBytes);
}

// One file through the whole front end. With measureHeap, the heap the tree
// holds (after the counters) is added up instead of timing anything: the
// measurement costs more than the parse.
void parseOne(const std::string& path, Totals& totals, bool measureHeap) {
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return;
  fseek(file, 0, SEEK_END);
  totals.sourceBytes += ftell(file);
  rewind(file);
  double heapBefore = measureHeap ? heapInUse() : 0;
  Clock::time_point mark = Clock::now();
  yyin = file;
  setParseFileName(path.c_str());
  yyrestart(yyin);
  yyparse();
  fclose(file);
  yyin = nullptr;
  totals.files++;
  totals.phases.parse += secondsSince(mark);
  if (root == nullptr) {
    totals.failed++;
    return;
  }
  root->lineRange();
  totals.phases.lineRange += secondsSince(mark);
  TokenCounter().traverse(root, nullptr, PREORDER);
  TokenRangeCounter numbering;
  numbering.reinit();
  numbering.traverse(root, nullptr, PREORDER);
  totals.tokens += root->tokenCount;
  totals.phases.counters += secondsSince(mark);
  if (measureHeap) totals.treeBytes += heapInUse() - heapBefore;
  mark = Clock::now();
  delete root;
  root = nullptr;
  totals.phases.deletion += secondsSince(mark);
}

std::vector<std::string> readList(const char* path) {
  std::vector<std::string> files;
  std::ifstream list(path);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

// PHP's megabytes per second over the same list, or 0 when php fails.
double phpMegabytesPerSecond(const std::string& php, const char* list) {
  std::string command = php + " '" PHP_BENCH_SCRIPT "' < '" + list + "'";
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return 0;
  double bytes = 0, seconds = 0;
  int read = fscanf(output, "files %lf %lf", &bytes, &seconds);
  if (pclose(output) != 0 || read != 2 || seconds <= 0) return 0;
  printf("php:     %.0f bytes in %.3f s: %.1f MB/s\n", bytes, seconds, bytes / seconds / 1e6);
  return bytes / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::string php;
  int argument = 1;
  if (argc == 4 && std::string(argv[1]) == "--php") {
    php = argv[2];
    argument = 3;
  } else if (argc != 2) {
    fprintf(stderr, "Usage: parse-bench [--php PROGRAM] LIST\n");
    return 2;
  }
  std::vector<std::string> files = readList(argv[argument]);
  id_init();
  Totals totals;
  Clock::time_point start = Clock::now();
  for (const std::string& file : files) parseOne(file, totals, false);
  totals.seconds = secondsSince(start);
  Totals heap;
  for (const std::string& file : files) parseOne(file, heap, true);
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  double megabytesPerSecond = totals.sourceBytes / totals.seconds / 1e6;
  printf("kindred: %ld files (%ld failed), %.0f bytes, %.0f tokens in %.3f s: %.1f MB/s, %.2f M tokens/s\n",
         totals.files, totals.failed, totals.sourceBytes, totals.tokens, totals.seconds, megabytesPerSecond,
         totals.tokens / totals.seconds / 1e6);
  printf("kindred: seconds in parsing %.3f, lineRange %.3f, token counters %.3f, deletion %.3f\n",
         totals.phases.parse, totals.phases.lineRange, totals.phases.counters, totals.phases.deletion);
  printf("kindred: peak memory %.1f MB, tree %.1f bytes per source byte\n", usage.ru_maxrss / 1024.0,
         heap.treeBytes / heap.sourceBytes);
  if (!php.empty()) {
    double phpSpeed = phpMegabytesPerSecond(php, argv[argument]);
    if (phpSpeed <= 0) {
      fprintf(stderr, "parse-bench: %s did not run the PHP side\n", php.c_str());
      return 1;
    }
    double parseOnly = totals.sourceBytes / totals.phases.parse / 1e6;
    printf("ratio:   kindred's whole pipeline runs at %.2f times PHP's speed, its parsing alone at %.2f times\n",
           megabytesPerSecond / phpSpeed, parseOnly / phpSpeed);
  }
  return totals.failed == 0 ? 0 : 1;
}
