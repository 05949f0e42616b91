// Reads graphs written down as text, one node, edge path or setting a line
// (the format is described in depgraph/README.md).
#pragma once

#include <istream>
#include <string>

#include "depgraph/pdgraph.h"

/// A new graph owned by the caller, or null with error set to
/// "LINE: what went wrong".
Graph* readGraph(std::istream& in, std::string& error);

/// The same for a file; error is "path:LINE: what went wrong", or
/// "path: cannot open" when it cannot be read.
Graph* readGraphFile(const std::string& path, std::string& error);
