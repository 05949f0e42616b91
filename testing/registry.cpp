#include "testing/registry.h"

#include "parsetree/synmodel.h"

// Each program defines the registry in its entry module; the test binaries
// define it here.
std::map<std::string, int> name2id;
std::map<int, std::string> id2name;
std::string identifierTypeName = "T_VARIABLE";

void registerNodeKinds(const std::vector<std::string>& names) {
  name2id.clear();
  id2name.clear();
  for (size_t id = 0; id < names.size(); id++) {
    name2id[names[id]] = id;
    id2name[id] = names[id];
  }
}
