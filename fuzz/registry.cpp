// Each program defines the debugging hook in its entry module; the harnesses
// share this one.
#include "parsetree/synmodel.h"

ParseTree* global_tree_for_debugging = nullptr;
