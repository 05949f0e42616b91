// The node-kind tables of the vector generator: which kinds of the PHP grammar
// are relevant, atomic and outputtable. Shared by kindred-vec and kindred scan,
// so that both write the same vectors for a file.
#pragma once

#include <vector>

extern const char* relNodes[];
extern const char* atomicNodes[];
extern const char* valParents[];

/// Appends the ids of the table's names to ids; unknown names are reported and skipped.
void initNodes(std::vector<int>& ids, const char** table);
