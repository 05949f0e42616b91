// The reports meant for other programs: report.json, the SARIF file for
// code review tools, and PMD's CPD XML for CI dashboards.
#pragma once

#include <ostream>

#include "scan/findings.h"

class JsonOut;

/// Every cluster with its clones and verdict; schema in the README.
/// threads: how many threads may format the clusters.
void writeJsonReport(std::ostream& out, const ScanFindings& findings, int threads = 1);

/// Every class as a SARIF 2.1.0 result, the suspicious ones first (rule
/// inconsistent-clone, at the odd copy), then the others (rule
/// duplicate-code, level note, at the first copy); the other copies are
/// related locations. URIs are relative to findings.sourceRoot (%SRCROOT%).
void writeSarifReport(std::ostream& out, const ScanFindings& findings);

/// Every class as one `duplication` of PMD's CPD XML, with the first copy's
/// lines as the code fragment; false on a write error.
bool writeCpdReport(std::ostream& out, const ScanFindings& findings);

/// The filters that left classes out, as the key "filteredBy" and an array
/// (empty for none): report.json's member, and the SARIF run's property.
void writeFilteredBy(JsonOut& json, const std::vector<FilterNotice>& filters);
