// Each program defines the node-kind registry in its entry module; the
// harnesses share this one.
#include "parsetree/synmodel.h"

std::map<std::string, int> name2id;
std::map<int, std::string> id2name;
std::string identifierTypeName = "T_VARIABLE";
ParseTree* global_tree_for_debugging = nullptr;
