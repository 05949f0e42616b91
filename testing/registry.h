// The node-kind registry of the test binaries.
#pragma once

#include <string>
#include <vector>

/// Registers names as node kinds 0 to n-1 in name2id and id2name, replacing
/// whatever was registered, the way the parser's id_init() fills them.
void registerNodeKinds(const std::vector<std::string>& names);
