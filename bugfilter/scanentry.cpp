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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) return usage(argv[0]);
  std::cerr << "NOTE: Command line options for filter IDs not implemented" << std::endl;
  // The clusters kindred-bugs reads are PHP's, the table's first language.
  const Language& language = languageTable().front().language();
  id_init();
  TokenTreeMap::init_shared_data();
  std::unique_ptr<TokenTreeMap> rules = language.rules(language);
  rules->createFN2Tree();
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
