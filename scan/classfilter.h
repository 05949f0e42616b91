// Which classes a scan reports: with a baseline (an earlier report.json) only
// those that are new, and with a git revision only those with a copy in a
// file changed since it. What is filtered out is neither reported, nor
// counted, nor failed on.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "scan/findings.h"

struct ClassFilter {
  bool byBaseline = false;
  std::unordered_set<std::string> knownClasses;     ///< fingerprints of the baseline's classes
  std::unordered_set<std::string> knownSuspicious;  ///< of those it found suspicious
  bool byChanges = false;
  std::unordered_set<std::string> changedFiles;  ///< canonical paths

  /// Per class, whether it is reported: not in the baseline (or suspicious
  /// now and not then), and with a copy in a changed file.
  std::vector<bool> classesToKeep(const std::vector<ClusterFinding>& clusters) const;
};

/// Reads the fingerprints of an earlier report.json; false with a one-line
/// message when it cannot be read or is not such a report.
bool readBaseline(const std::string& path, ClassFilter& filter, std::string& error);

/// The files changed since revision ref in the git repositories that hold
/// the roots: changed in the working tree or the index since ref, or not
/// tracked and not ignored. False with a one-line message outside a
/// repository, for an unknown revision, or when git cannot run.
bool readChangedFiles(const std::vector<std::string>& roots, const std::string& ref, ClassFilter& filter,
                      std::string& error);

/// Keeps the items whose flag is set, in order.
template <typename T>
void keepWhere(std::vector<T>& items, const std::vector<bool>& keep) {
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); i++) {
    if (i >= keep.size() || !keep[i]) continue;
    if (kept != i) items[kept] = std::move(items[i]);  // moving an item onto itself would empty it
    kept++;
  }
  items.resize(kept);
}
