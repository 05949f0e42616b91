// The node-kind registry of the test binaries.
#pragma once

#include <string>
#include <vector>

#include "parsetree/synmodel.h"

/// The registry the test binaries build their trees in: PHP's, so that
/// hand-built trees and parsed ones agree, until registerNodeKinds gives it
/// a test's own names (id_init() gives it PHP's back).
NodeKinds& testKinds();

/// Registers names as node kinds 0 to n-1 in testKinds(), replacing
/// whatever was registered, the way the parser's id_init() fills it.
void registerNodeKinds(const std::vector<std::string>& names);
