// kindred-bugs: reads one clone cluster from standard input and writes it,
// under its rank line, when its copies disagree suspiciously.
#include <iostream>
#include <sstream>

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

// The cluster's lines up to an empty line or the end of in, each with its
// line break.
std::string clusterLines(std::istream& in) {
  std::string lines, line;
  while (std::getline(in, line) && !line.empty()) lines += line + '\n';
  return lines;
}

// The language of the cluster's first clone's file: every copy of a
// cluster is of one language. PHP's (the table's first) when no line names
// a file.
const Language& clusterLanguage(const std::string& cluster) {
  std::istringstream lines(cluster);
  std::string line;
  while (std::getline(lines, line)) {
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
  std::string cluster = clusterLines(std::cin);
  const Language& language = clusterLanguage(cluster);
  std::unique_ptr<TokenTreeMap> rules = language.rules(language);
  std::istringstream lines(cluster);
  rules->readCluster(lines);
  rules->runRules();
  // The report is written in one piece, so that a failure is seen at the
  // call that failed and its reason kept.
  std::ostringstream report;
  if (isClusterReported(rules->filter_mask, rules->buggy_scores)) {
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
