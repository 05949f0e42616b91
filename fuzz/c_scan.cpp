// Any bytes as a C file through the scan's reading of C: the units (C's
// led statements, runs of cases, windows over blocks, cases and `#if`
// branches), then the guards of every fragment (ifs and elses, early
// exits, cases, conditional directives), on whatever tree the C front end
// makes of it.
#include <cstdint>
#include <string>
#include <vector>

#include "bugfilter/parsecache.h"
#include "cparse/cfile.h"
#include "fuzz/units_check.h"
#include "languages/c.h"
#include "scan/copycontext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::vector<std::string> leftOut;
  Tree* root = parseCText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.c", &error, &leftOut);
  if (root == nullptr) return 0;
  static const UnitGrammar grammar(cLanguage());
  checkUnits(grammar, root);
  UnitOptions options;
  options.minTokens = 10;
  options.minLines = 1;
  SourceUnits units = extractUnits(grammar, root, options);
  ParseTree tree(root, cKinds());
  std::vector<Tree*> tokens = terminalsBelow(root);
  for (const UnitFragment& fragment : units.fragments) {
    std::pair<long, long> range{fragment.firstToken, fragment.lastToken};
    Tree* covering = tree.tokenRange2Tree(range.first, range.second);
    std::vector<ExitGuard> exits;
    for (const CopyGuard& guard : copyGuardsOf(cLanguage(), tokens, range, covering, &exits))
      if (guard.shape.empty() && guard.phrase.empty()) abort();
    judgedRange(cLanguage(), range, covering);
    isUniformList(cLanguage(), tokens, range);
  }
  return 0;
}
