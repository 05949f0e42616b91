// Loading a file into a ParseTree, repeatable for many files in one process.
// Kept out of synmodel: it needs the parser and the configuration class.
#include <cstdio>

#include "parsetree/frontend.h"
#include "parsetree/printable.h"
#include "parsetree/synmodel.h"
#include "vectors/nodeclass.h"

namespace {

// Numbers the tokens afresh for this tree, as every loader must, so that
// token ids of one file agree across programs.
void numberTokens(Tree* tree) {
  TraGenConfiguration parseOnly("");
  TokenRangeCounter numbering(parseOnly);
  numbering.reinit();
  numbering.traverse(tree, nullptr, PREORDER);
}

}  // namespace

ParseTree* parseFile(const char* path) {
  yyin = fopen(path, "r");
  if (yyin == nullptr) {
    fprintf(stderr, "Error: Can't open file for yyin: %s\n", printable(path).c_str());
    return nullptr;
  }
  setParseFileName(path);
  yyrestart(yyin);
  yyparse();
  fclose(yyin);
  yyin = nullptr;
  Tree* parsed = root;
  root = nullptr;  // the tree is ours now; a later failed parse must not find it
  if (parsed == nullptr) {
    fprintf(stderr, "Error: failed to parse file: %s\n", printable(path).c_str());
    return nullptr;
  }
  parsed->lineRange();
  auto* tree = new ParseTree(parsed, typeCount(id2name), &id2name, &name2id);
  numberTokens(parsed);
  tree->filename = path;
  return tree;
}
