// java-parse-bench [--failures FILE] LIST: loads every Java file named in LIST
// (one path a line) in one process on one thread, as the programs do
// (JavaGrammar::load: parse, translation, line ranges, token counts and token
// numbers; then deletion): once to warm up, then timed, then once more holding
// each tree to weigh it. Reports files, failures (each failure's message goes
// to FILE), source bytes, seconds of the timed pass and tree bytes per source
// byte, and the seconds of tree-sitter alone over the same files (read and
// parse, second of two passes), one "name value" a line. java-parse-bench --dump FILE prints the tree
// of one file, a node a line, for looking at shapes.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <tree_sitter/api.h>

#include "javaparse/javafile.h"
#include "parsetree/nodepool.h"

extern "C" const TSLanguage* tree_sitter_java(void);

namespace {

using Clock = std::chrono::steady_clock;

// The heap in use less the node pools' unused blocks.
double heapInUse() {
  nodepool::Usage pools = nodepool::usage();
  return static_cast<double>(mallinfo2().uordblks) - static_cast<double>(pools.chunkBytes) +
         static_cast<double>(pools.blockBytes);
}

struct Pass {
  long failed = 0;
  double sourceBytes = 0, treeBytes = 0, seconds = 0;
};

Pass loadAll(const std::vector<std::string>& files, bool weigh, FILE* failures) {
  const JavaGrammar& java = javaGrammar();
  Pass pass;
  Clock::time_point start = Clock::now();
  for (const std::string& file : files) {
    double before = weigh ? heapInUse() : 0;
    std::string error;
    ParseTree* tree = java.load(file, &error);
    if (tree == nullptr) {
      pass.failed++;
      if (failures != nullptr) fprintf(failures, "%s\n", error.c_str());
      continue;
    }
    if (weigh) pass.treeBytes += heapInUse() - before;
    delete tree;
  }
  pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return pass;
}

// tree-sitter alone over the same files: read and parse, then the syntax
// tree deleted, as the load does before its translation.
double parseOnly(const std::vector<std::string>& files) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_java());
  Clock::time_point start = Clock::now();
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ts_tree_delete(ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size())));
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ts_parser_delete(parser);
  return seconds;
}

double sourceBytes(const std::vector<std::string>& files) {
  double bytes = 0;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (in) bytes += static_cast<double>(in.tellg());
  }
  return bytes;
}

void dump(Tree* node, int depth) {
  const std::string& name = javaKinds().id2name.at(node->type);
  printf("%*s%s", depth * 2, "", name.c_str());
  if (node->isTerminal()) printf(" %s", node->toTerminal()->value->c_str());
  printf("  [lines %d-%d]\n", node->min, node->max);
  for (Tree* child : node->children) dump(child, depth + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--dump") {
    std::string error;
    ParseTree* tree = javaGrammar().load(argv[2], &error);
    if (tree == nullptr) {
      fprintf(stderr, "java-parse-bench: %s\n", error.c_str());
      return 1;
    }
    dump(tree->root, 0);
    delete tree;
    return 0;
  }
  FILE* failures = nullptr;
  int first = 1;
  if (argc == 4 && std::string(argv[1]) == "--failures") {
    failures = fopen(argv[2], "w");
    first = 3;
  }
  if (argc != first + 1) {
    fprintf(stderr, "Usage: java-parse-bench [--failures FILE] LIST | --dump FILE\n");
    return 2;
  }
  std::vector<std::string> files;
  std::ifstream list(argv[first]);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.push_back(line);
  loadAll(files, false, nullptr);
  Pass timed = loadAll(files, false, failures);
  Pass weighed = loadAll(files, true, nullptr);
  parseOnly(files);
  double parsing = parseOnly(files);
  double bytes = sourceBytes(files);
  printf("files %zu\nfailed %ld\nsource_bytes %.0f\nseconds %.3f\nmb_per_second %.2f\ntree_bytes_per_source_byte %.2f\n"
         "tree_sitter_seconds %.3f\n",
         files.size(), timed.failed, bytes, timed.seconds, bytes / timed.seconds / 1e6, weighed.treeBytes / bytes,
         parsing);
  if (failures != nullptr) fclose(failures);
  return 0;
}
