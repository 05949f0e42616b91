// parse-bench [--php PROGRAM] [--threads N] LIST: parses every PHP file named
// in LIST (one path a line) in one process, as the vector generator and the
// bug filter do (loadPhpFile: parse with line ranges, token counts and token
// ranges; deletion), and
// reports throughput, peak memory and the size of the trees; then it parses
// the list again on N threads of the process side by side (all cores unless
// --threads says otherwise), and the largest file of the list alone in a
// process of its own for that file's peak memory; with --php it then runs
// PHP's own parser over the same files in one php process and reports the
// ratios. parse-bench --one FILE parses one file and exits (that process).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "parsetree/nodepool.h"
#include "phpparse/frontend.h"
#include "phpparse/phpfile.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point& mark) {
  Clock::time_point now = Clock::now();
  double seconds = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return seconds;
}

// Where the time goes: loading (reading and parsing, which sets the line
// ranges, token counts and token ranges as it reduces) and deletion.
struct Phases {
  double load = 0, deletion = 0;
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
// and everything else hold (a tree's arena is counted apart).
double heapInUse() {
  nodepool::Usage pools = nodepool::usage();
  return static_cast<double>(mallinfo2().uordblks) - static_cast<double>(pools.chunkBytes) +
         static_cast<double>(pools.blockBytes);
}

// One file through the whole front end. With measureHeap, the heap the tree
// holds (after the counters) is added up instead of timing anything: the
// measurement costs more than the parse.
void parseOne(const std::string& path, Totals& totals, bool measureHeap) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return;
  totals.sourceBytes += static_cast<double>(status.st_size);
  double heapBefore = measureHeap ? heapInUse() : 0;
  Clock::time_point mark = Clock::now();
  std::string error;
  ParseTree* tree = loadPhpFile(path, &error);
  totals.files++;
  totals.phases.load += secondsSince(mark);
  if (tree == nullptr) {
    totals.failed++;
    return;
  }
  totals.tokens += tree->root->tokenCount;
  if (measureHeap) {
    nodepool::TreeArena* arena = nodepool::arenaOf(tree->root);
    totals.treeBytes += heapInUse() - heapBefore + (arena != nullptr ? static_cast<double>(arena->bytes()) : 0);
  }
  mark = Clock::now();
  delete tree;
  totals.phases.deletion += secondsSince(mark);
}

// The largest file of the list, by size on disk.
std::string largestOf(const std::vector<std::string>& files, double& bytes) {
  std::string largest;
  bytes = 0;
  struct stat status;
  for (const std::string& file : files)
    if (stat(file.c_str(), &status) == 0 && static_cast<double>(status.st_size) > bytes) {
      bytes = static_cast<double>(status.st_size);
      largest = file;
    }
  return largest;
}

// The peak resident memory in MB of a process of this program that loads
// only the file (parse-bench --one FILE), or 0 when it fails.
double peakMemoryOfOneFile(const char* self, const std::string& file) {
  pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    execl(self, self, "--one", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage;
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return usage.ru_maxrss / 1024.0;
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

struct Options {
  std::string php;
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  const char* list = nullptr;
  const char* one = nullptr;
};

bool readOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    if (argument == "--php" && i + 1 < argc) {
      options.php = argv[++i];
    } else if (argument == "--threads" && i + 1 < argc) {
      char* end = nullptr;
      long threads = strtol(argv[++i], &end, 10);
      if (*end != '\0' || threads < 1 || threads > 1024) return false;
      options.threads = static_cast<int>(threads);
    } else if (argument == "--one" && i + 1 < argc) {
      options.one = argv[++i];
    } else if (options.list == nullptr && argument.rfind("--", 0) != 0) {
      options.list = argv[i];
    } else {
      return false;
    }
  }
  return options.list != nullptr || options.one != nullptr;
}

// The whole list on threads side by side, each taking the next file; the
// wall time in seconds.
double parseOnThreads(const std::vector<std::string>& files, int threads) {
  std::atomic<size_t> next{0};
  std::vector<Totals> perThread(threads);
  std::vector<std::thread> running;
  Clock::time_point start = Clock::now();
  for (int t = 0; t < threads; t++)
    running.emplace_back([&, t] {
      for (size_t i; (i = next++) < files.size();) parseOne(files[i], perThread[t], false);
    });
  for (std::thread& thread : running) thread.join();
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!readOptions(argc, argv, options)) {
    fprintf(stderr, "Usage: parse-bench [--php PROGRAM] [--threads N] LIST | parse-bench --one FILE\n");
    return 2;
  }
  id_init();
  if (options.one != nullptr) {
    Totals one;
    parseOne(options.one, one, false);
    return one.failed == 0 && one.files == 1 ? 0 : 1;
  }
  std::vector<std::string> files = readList(options.list);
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
  printf("kindred: seconds in loading (line ranges, token counts and token ranges included) %.3f, deletion %.3f\n",
         totals.phases.load, totals.phases.deletion);
  printf("kindred: peak memory %.1f MB, tree %.1f bytes per source byte\n", usage.ru_maxrss / 1024.0,
         heap.treeBytes / heap.sourceBytes);
  double largestBytes = 0;
  std::string largest = largestOf(files, largestBytes);
  if (!largest.empty()) {
    Totals heapOfLargest;
    parseOne(largest, heapOfLargest, true);
    printf("kindred: the largest file, %s (%.0f bytes), alone: peak memory %.1f MB, tree %.1f bytes per source byte\n",
           largest.c_str(), largestBytes, peakMemoryOfOneFile(argv[0], largest),
           heapOfLargest.treeBytes / heapOfLargest.sourceBytes);
  }
  double threadedSpeed = 0;
  if (options.threads > 1) {
    double seconds = parseOnThreads(files, options.threads);
    threadedSpeed = totals.sourceBytes / seconds / 1e6;
    getrusage(RUSAGE_SELF, &usage);
    printf("kindred: the same on %d threads in %.3f s: %.1f MB/s, peak memory %.1f MB\n", options.threads,
           seconds, threadedSpeed, usage.ru_maxrss / 1024.0);
  }
  if (!options.php.empty()) {
    double phpSpeed = phpMegabytesPerSecond(options.php, options.list);
    if (phpSpeed <= 0) {
      fprintf(stderr, "parse-bench: %s did not run the PHP side\n", options.php.c_str());
      return 1;
    }
    printf("ratio:   kindred's whole load runs at %.2f times PHP's speed\n", megabytesPerSecond / phpSpeed);
    if (threadedSpeed > 0)
      printf("ratio:   on %d threads, kindred's whole load runs at %.2f times PHP's speed\n", options.threads,
             threadedSpeed / phpSpeed);
  }
  return totals.failed == 0 ? 0 : 1;
}
