// The reports meant for other programs: report.json, the SARIF file for
// code review tools, PMD's CPD XML for CI dashboards, GitLab's code quality
// report, and a Markdown summary for a pull request or a CI job's page.
#pragma once

#include <ostream>
#include <string>
#include <unordered_map>

#include "scan/findings.h"

class JsonOut;

/// Every cluster with its clones and verdict; schema in the README.
/// threads: how many threads may format the clusters.
void writeJsonReport(std::ostream& out, const ScanFindings& findings, int threads = 1);

/// Which classes the SARIF file makes results of (--sarif).
enum class SarifScope {
  SUSPICIOUS,  ///< the suspicious classes; the plain ones as one notification that counts them
  ALL,         ///< every class
};

/// The classes as SARIF 2.1.0 results, the suspicious ones first (rule
/// inconsistent-clone, at the odd copy), then, with SarifScope::ALL, the
/// others (rule duplicate-code, level note, at the first copy); the other
/// copies are related locations. URIs are relative to findings.sourceRoot
/// (%SRCROOT%).
void writeSarifReport(std::ostream& out, const ScanFindings& findings, SarifScope scope = SarifScope::ALL);

/// GitLab's code quality report: a JSON array of one issue per class, a
/// suspicious class at its odd copy with severity "major", a plain one at
/// its first copy with severity "info". Paths are relative to
/// findings.sourceRoot.
void writeCodeQualityReport(std::ostream& out, const ScanFindings& findings);

/// report.md: the totals, the filters, the suspicious classes with their
/// sentences and the largest classes. A copy is `path:line`, a link to
/// linkBase + "/" + path + "#Lline" when linkBase (a web view of the
/// source at the commit scanned) is not empty.
void writeMarkdownReport(std::ostream& out, const ScanFindings& findings, const std::string& linkBase);

/// Every class as one `duplication` of PMD's CPD XML, with the first copy's
/// lines as the code fragment, formatted on up to `threads` threads; false
/// on a write error.
bool writeCpdReport(std::ostream& out, const ScanFindings& findings, int threads = 1);

/// The copy a report places a class at: a suspicious class's odd copy,
/// else the first.
size_t reportedCopy(const ClusterFinding& cluster);

/// Paths of copies relative to a root folder, "/" between the folders; a
/// file outside the root keeps its own path, made relative. Remembers each.
class RootRelativePaths {
 public:
  explicit RootRelativePaths(const std::string& root) : root(root) {}
  const std::string& of(const std::string& file);

 private:
  std::string root;
  std::unordered_map<std::string, std::string> paths;
};

/// The filters that left classes out, as the key "filteredBy" and an array
/// (empty for none): report.json's member, and the SARIF run's property.
void writeFilteredBy(JsonOut& json, const std::vector<FilterNotice>& filters);
