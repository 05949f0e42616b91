// The vector generator's node-kind lists of a tree, from its language's tables
// (Language::vectors): the same for kindred-vec and kindred scan, so that
// both write the same vectors for a file.
#pragma once

#include <vector>

#include "languages/language.h"
#include "parsetree/synmodel.h"

/// Appends the ids that nameToId gives the table's names to ids; unknown
/// names are reported and skipped.
void initNodes(std::vector<int>& ids, const char* const* table, const std::map<std::string, int>& nameToId);

/// Fills the tree's relevant, atomic and outputtable kind lists from the
/// tables, in the tree's registry.
void setVectorKinds(ParseTree* tree, const VectorKinds& kinds);
