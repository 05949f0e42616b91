#include "vectors/nodetables.h"

#include <cstdio>

#include "parsetree/synmodel.h"

/// Appends the ids of the table's names to ids; unknown names are reported and skipped.
void initNodes(std::vector<int>& ids, const char* const* table, const std::map<std::string, int>& nameToId) {
  for (const char* const* name = table; *name != nullptr; name++) {
    auto found = nameToId.find(*name);
    if (found == nameToId.end())
      fprintf(stderr, "unknown node type: %s\n", *name);
    else
      ids.push_back(found->second);
  }
}

void setVectorKinds(ParseTree* tree, const VectorKinds& kinds) {
  initNodes(tree->relevantNodeIds, kinds.relevant, *tree->nameToId);
  initNodes(tree->atomicNodeIds, kinds.atomic, *tree->nameToId);
  initNodes(tree->valParentNodeIds, kinds.outputtable, *tree->nameToId);
}
