// Which classes a scan reports: with a baseline (an earlier report.json) only
// those that are new, and with a git revision only those with a copy in a
// file changed since it. What is filtered out is neither reported, nor
// counted, nor failed on.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/findings.h"

struct ClassFilter {
  bool byBaseline = false;
  /// The fingerprints of the baseline's classes, and of those it found
  /// suspicious, as numbers, sorted: a baseline may hold millions.
  std::vector<uint64_t> knownClasses, knownSuspicious;
  /// From a scan of a git revision: its classes by their copies' edges,
  /// so that a class whose copies' ends moved by a few tokens under an edit
  /// elsewhere (its fingerprint with them) is still the class it was.
  struct EdgeClass {
    bool suspicious = false;
    std::vector<CopyEdges> copies;
  };
  std::vector<EdgeClass> edgeClasses;
  std::unordered_multimap<uint64_t, uint32_t> edgeClassesByEnd;  ///< a copy's head or tail: its class
  /// From a scan of a git revision: the files changed since it. A class
  /// with no copy in one is no new class whatever the baseline holds, since
  /// every copy's file (the code around it too) is what it was then.
  bool newNeedsChange = false;
  std::unordered_set<std::string> changedSinceBaseline;  ///< canonical paths
  bool byChanges = false;
  std::unordered_set<std::string> changedFiles;  ///< canonical paths

  /// Per class, whether it is reported: not in the baseline (or suspicious
  /// now and not then), and with a copy in a changed file. A class is in
  /// the baseline when its fingerprint is, or when a baseline class has as
  /// many copies and each copy shares its head or its tail with one of them.
  std::vector<bool> classesToKeep(const std::vector<ClusterFinding>& clusters) const;

 private:
  void lookUp(const ClusterFinding& cluster, bool& known, bool& wasSuspicious) const;
};

/// Reads the fingerprints of an earlier report.json, in time linear in its
/// size and in memory linear in its classes; false with a one-line message
/// when it cannot be read, is not a regular file, or is not such a report
/// (invalid JSON, nested deeper than a report is, a class without a
/// fingerprint, a "suspicious" that is not true or false). Fingerprints
/// that are not 16 hexadecimal digits match no class a scan finds and are
/// left out.
bool readBaseline(const std::string& path, ClassFilter& filter, std::string& error);

/// Takes the classes of an earlier scan (of a git revision's tree) as the
/// baseline, by fingerprint and by their copies' edges.
void setBaseline(const std::vector<ClusterFinding>& clusters, ClassFilter& filter);

/// The files changed in the work tree at top since commit (what git diff
/// lists, and the untracked files: those git ignores too when withIgnored),
/// a file renamed and not changed aside, into filter.changedSinceBaseline.
/// False with a one-line message when git cannot list them.
bool readChangedSinceBaseline(const std::string& top, const std::string& commit, bool withIgnored,
                              ClassFilter& filter, std::string& error);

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
