// Findings as text, for handing them from a worker process to the scan.
#pragma once

#include <istream>
#include <ostream>

#include "scan/findings.h"

/// One line for the cluster and one per clone, tab-separated fields with
/// backslash, tab and line breaks escaped.
void writeFinding(std::ostream& out, const ClusterFinding& finding);
/// Reads what writeFinding wrote; false at the end or on a malformed record.
bool readFinding(std::istream& in, ClusterFinding& finding);
