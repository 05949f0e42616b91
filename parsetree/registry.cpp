// The process-wide node-kind registry, defined here once for every program
// and test; the front end's id_init() fills it.
#include <map>
#include <string>

#include "parsetree/synmodel.h"

std::map<std::string, int> name2id;
std::map<int, std::string> id2name;
std::string identifierTypeName = "T_VARIABLE";
