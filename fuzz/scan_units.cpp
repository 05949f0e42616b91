// Any bytes as a PHP file: the scanner, the parser and the scan's first
// stage, which lays the tree out as fragments and folded tokens.
#include <string>

#include "fuzz/units_check.h"
#include "phpparse/frontend.h"
#include "phpparse/phpfile.h"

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
  checkUnits(grammar, root);
  delete root;
  return 0;
}
