#include "vectors/nodetables.h"

#include <cstdio>

#include "parsetree/synmodel.h"

/// Appends the ids of the table's names to ids; unknown names are reported and skipped.
void initNodes(std::vector<int>& ids, const char* const* table) {
  for (const char* const* name = table; *name != nullptr; name++) {
    auto found = name2id.find(*name);
    if (found == name2id.end())
      fprintf(stderr, "unknown node type: %s\n", *name);
    else
      ids.push_back(found->second);
  }
}

void setVectorKinds(ParseTree* tree, const VectorKinds& kinds) {
  initNodes(tree->relevantNodeIds, kinds.relevant);
  initNodes(tree->atomicNodeIds, kinds.atomic);
  initNodes(tree->valParentNodeIds, kinds.outputtable);
}
