/*
 * Refills both global maps from one list, each name's position becoming its id.
 */
#include "testing/registry.h"

#include "parsetree/synmodel.h"

void registerNodeKinds(const std::vector<std::string>& names) {
  name2id.clear();
  id2name.clear();
  for (size_t id = 0; id < names.size(); id++) {
    name2id[names[id]] = id;
    id2name[id] = names[id];
  }
}
