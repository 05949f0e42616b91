// kindred-bugs: reads one clone cluster from standard input and writes it,
// under its rank line, when its copies disagree suspiciously.
#include <iostream>
#include <sstream>
#include <string>

#include "bugfilter/scanbase.h"
#include "languages/languages.h"
#include "parsetree/outputfile.h"
#include "phpparse/frontend.h"

ParseTree* global_tree_for_debugging = nullptr;

namespace {

const int kUsageError = 1;
const int kOutputError = 1;

int usage(const char* program) {
  std::cerr << "Usage: " << program << " [filter ID=0] [a clone cluster from stdin]" << std::endl
            << "\t stdin is the input channel; stdout is the output channel." << std::endl;
  return kUsageError;
}

// The cluster on standard input, up to the empty line that ends it.
std::string readClusterText() {
  std::string text;
  for (std::string line; std::getline(std::cin, line) && !line.empty();) text += line + "\n";
  return text;
}

// The language of the cluster's first clone that names a file (each cluster
// is of one language); the table's first when none does.
const Language& languageOfCluster(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    _ClonePointT clone;
    if (clone.read(line.c_str())) return languageFor(clone.file);
  }
  return languageTable().front().language();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) return usage(argv[0]);
  std::cerr << "NOTE: Command line options for filter IDs not implemented" << std::endl;
  id_init();
  TokenTreeMap::init_shared_data();
  std::string cluster = readClusterText();
  const Language& language = languageOfCluster(cluster);
  std::unique_ptr<TokenTreeMap> rules = language.rules(language);
  std::istringstream in(cluster);
  rules->readCluster(in);
  rules->runRules();
  // The report is written in one piece, so that a failure is seen at the
  // call that failed and its reason kept.
  std::ostringstream report;
  if (isClusterReported(rules->filterMask(), rules->buggyScores())) {
    rules->outputCluster(report);
    report << std::endl;
  }
  std::string reason;
  if (!writeAndFlush(stdout, report.str(), reason)) {
    std::cerr << "kindred-bugs: cannot write standard output: " << reason << std::endl;
    return kOutputError;
  }
  return 0;
}
