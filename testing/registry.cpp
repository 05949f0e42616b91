/*
 * Test trees and parser share phpKinds(), so renaming kinds affects both.
 */
#include "testing/registry.h"

#include "phpparse/frontend.h"

NodeKinds& testKinds() { return phpKinds(); }

void registerNodeKinds(const std::vector<std::string>& names) { testKinds().assign(names); }
