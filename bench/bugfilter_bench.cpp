// Times kindred-bugs on a cluster of clones spread over a few files against
// parsing those files once: with the parse cache, the filter costs about one
// parse per file, however often the rules ask for a clone's context.
//
//   bugfilter_bench CLONES_PER_FILE FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bugfilter/scanweb.h"
#include "languages/php.h"
#include "phpparse/frontend.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The pair holds the first and last token numbers, both inclusive. It is stored behind an untyped
// pointer, so the cast must match the type the parser stored.
std::pair<long, long> rangeOf(Tree* node) {
  return *static_cast<std::pair<long, long>*>(node->attributes.at(NODE_TOKEN_RANGE));
}

// Statements of at least 30 tokens, in pre-order.
std::vector<Tree*> sizeableStatements(Tree* root) {
  int statement = phpKinds().id("unticked_statement");
  // An explicit stack instead of recursion, so deeply nested code cannot exhaust the call stack.
  std::vector<Tree*> found, pending{root};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    auto [first, last] = rangeOf(node);
    // With both ends counted, tokens 10 to 39 make exactly 30 and qualify. The children of a match
    // are still searched, so nested statements can both be listed.
    if (node->type == statement && last - first + 1 >= 30) found.push_back(node);
    // Pushed last to first, so that the leftmost child is popped next and the order stays
    // pre-order.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
      if (*child != nullptr) pending.push_back(*child);
  }
  return found;
}

// Clone lines for count statements spread evenly over the file.
void appendClones(std::ostream& cluster, const std::string& file, Tree* root, int count, int& index) {
  std::vector<Tree*> statements = sizeableStatements(root);
  for (int i = 0; i < count && !statements.empty(); i++) {
    // Multiplying before dividing spreads the picks: 10 statements and a count of 4 give places 0,
    // 2, 5 and 7. With fewer statements than count, some repeat: 3 and 5 give 0, 0, 1, 1, 2.
    Tree* node = statements[statements.size() * i / count];
    auto [first, last] = rangeOf(node);
    cluster << ++index << "\t\tdist:0\t\tFILE " << file << " LINE:" << node->min << ":"
            << node->max - node->min + 1 << " NODE_KIND:" << node->type << " nVARs:1 NUM_NODE:1 TBID:" << first
            << " TEID:" << last << "\n";
  }
}

// Counts how often the rules ask for a clone's context.
class CountingRules : public ContextInconsistency_PHP {
 public:
  using ContextInconsistency_PHP::ContextInconsistency_PHP;
  long requests = 0;
  _CloneContextT getContext2(std::pair<long, long> range, std::string& file) override {
    requests++;
    return ContextInconsistency_PHP::getContext2(range, file);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " CLONES_PER_FILE FILE..." << std::endl;
    return 1;
  }
  int perFile = std::atoi(argv[1]);
  id_init();
  TokenTreeMap::init_shared_data();

  std::ostringstream cluster;
  int clones = 0;
  double parseSeconds = 0;
  for (int i = 2; i < argc; i++) {
    TokenTreeMap once(phpLanguage());
    Clock::time_point start = Clock::now();
    ParseTree* tree = once.parseFile(argv[i]);
    // Only the parse is timed; choosing the clones and deleting the tree fall outside.
    parseSeconds += secondsSince(start);
    if (tree == nullptr) return 1;
    appendClones(cluster, argv[i], tree->getRoot(), perFile, clones);
    delete tree;
  }

  std::string clusterFile = "/tmp/kindred-bugfilter-bench.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // command reads it.
  std::ofstream(clusterFile) << cluster.str();
  std::string command = std::string(KINDRED_BUGS_PATH) + " <" + clusterFile + " >/dev/null 2>&1";
  Clock::time_point start = Clock::now();
  int status = std::system(command.c_str());
  double runSeconds = secondsSince(start);
  std::remove(clusterFile.c_str());

  // A second, untimed run in this process over the same cluster text, because the child process
  // does not report its context requests.
  CountingRules rules(phpLanguage());
  rules.initNodes(phpLanguage().contextualKinds);
  std::istringstream in(cluster.str());
  rules.readCluster(in);
  rules.runRules();

  printf("files: %d  clones: %d  kindred-bugs status: %d  contexts asked for: %ld\n", argc - 2, clones, status,
         rules.requests);
  printf("parse each file once:        %.3f s\n", parseSeconds);
  printf("kindred-bugs on the cluster: %.3f s  (%.2f times the parse)\n", runSeconds, runSeconds / parseSeconds);
  return 0;
}
