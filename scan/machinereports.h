// The reports meant for other programs: report.json and the SARIF file.
#pragma once

#include <ostream>

#include "scan/findings.h"

/// Every cluster with its clones and verdict; schema in the README.
/// threads: how many threads may format the clusters.
void writeJsonReport(std::ostream& out, const ScanFindings& findings, int threads = 1);

/// The suspicious clusters as SARIF 2.1.0 results, one per cluster, located at
/// its first clone with the other clones as related locations.
void writeSarifReport(std::ostream& out, const ScanFindings& findings);
