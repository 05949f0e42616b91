// Any bytes as a PHP file: the scanner, the parser and the scan's first
// stage, which lays the tree out as fragments and folded tokens.
#include <cstdlib>
#include <string>

#include "phpparse/frontend.h"
#include "phpparse/phpfile.h"
#include "scan/units.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  id_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const UnitGrammar grammar;
  std::string error;
  Tree* root = parsePhpText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.php", &error);
  if (root == nullptr) return 0;
  root->lineRange();
  UnitOptions options;
  options.minTokens = 10;  // small inputs should still make fragments
  options.minLines = 1;
  SourceUnits units = extractUnits(grammar, root, options);
  delete root;
  // Every fragment lies within the file's tokens, in order.
  for (const UnitFragment& fragment : units.fragments)
    if (fragment.firstToken < 1 || fragment.firstToken > fragment.lastToken ||
        fragment.lastToken > units.tokens.size() || fragment.firstLine > fragment.lastLine)
      abort();
  return 0;
}
