/*
 * Turns the findings of a scan into a JSON report, streamed member by member through a JsonOut, so
 * the order of the calls is the order of the output. Run data, failures and filter notices are
 * written directly, while the clusters, each with its clones nested inside, are formatted as
 * separate pieces of text and spliced into the open array. Two helpers stand beside the writers:
 * one picks the copy that represents a cluster, the other turns file names into paths relative to
 * a root and remembers the results.
 */
#include "scan/machinereports.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "scan/jsonout.h"
#include "scan/parallel.h"
#include "version.h"

namespace {

void writeClone(JsonOut& json, const CloneFinding& clone, const std::string& unit, const std::string& fingerprint) {
  json.beginObject();
  json.member("file", clone.file);
  json.member("firstLine", clone.firstLine);
  json.member("lastLine", clone.firstLine + clone.lineCount - 1);
  json.member("lineCount", clone.lineCount);
  json.member("unit", unit);
  json.member("firstToken", clone.firstToken);
  json.member("lastToken", clone.lastToken);
  json.member("nodeCount", clone.nodeCount);
  json.member("variables", clone.variables);
  json.member("distance", clone.distance);
  json.member("context", clone.contextKind);
  json.member("contextLine", clone.contextLine);
  json.member("condition", clone.condition);
  json.member("conditionalOperator", clone.conditionalOperator);
  json.member("fingerprint", fingerprint);
  json.endObject();
}

void writeCluster(JsonOut& json, const ClusterFinding& cluster) {
  json.beginObject();
  json.member("id", cluster.id);
  json.member("fingerprint", cluster.fingerprint);
  // Sums over all copies, not the length of one: three copies of 10 lines give 30.
  long lines = 0;
  for (const CloneFinding& clone : cluster.clones) lines += clone.lineCount;
  json.member("lines", lines);
  json.member("similarity", double(cluster.similarity));
  json.member("kind", std::string(codeKindName(cluster.kind)));
  json.member("suspicious", cluster.suspicious);
  json.member("rankLine", cluster.rankLine);
  // These members are present only for suspicious clusters, so a reader of the report must test
  // "suspicious" before looking for them.
  if (cluster.suspicious) {
    json.member("readingPlace", static_cast<long>(cluster.readingPlace));
    json.member("explanation", cluster.explanation);
    json.member("confidence", cluster.confidence);
    json.member("oddCopy", static_cast<long>(cluster.oddCopy));
  }
  json.member("accepted", cluster.acceptance.accepted());
  if (cluster.acceptance.accepted()) {
    json.key("acceptance");
    json.beginObject();
    json.member("kind", cluster.acceptance.kind);
    json.member("reason", cluster.acceptance.reason);
    json.endObject();
  }
  json.member("filterMask", static_cast<unsigned long>(cluster.filterMask));
  json.key("buggyScores");
  json.beginArray();
  for (int score : cluster.buggyScores) json.value(score);
  json.endArray();
  json.key("clones");
  json.beginArray();
  // The units and fingerprints run parallel to the clones by index but may be shorter; a clone
  // without an entry gets an empty string instead of a read past the end.
  for (size_t i = 0; i < cluster.clones.size(); i++)
    writeClone(json, cluster.clones[i], i < cluster.units.size() ? cluster.units[i] : "",
               i < cluster.copyFingerprints.size() ? cluster.copyFingerprints[i] : "");
  json.endArray();
  json.endObject();
}

void writeFailures(JsonOut& json, const ScanFindings& findings) {
  json.key("failures");
  json.beginArray();
  for (const FileFailure& failure : findings.failures) {
    json.beginObject();
    json.member("file", failure.file);
    json.member("message", failure.message);
    json.endObject();
  }
  json.endArray();
}

// Everything that may differ between two scans of the same files, in one
// object, so that reports compare equal without it.
void writeRun(JsonOut& json, const ScanFindings& findings) {
  json.key("run");
  json.beginObject();
  json.member("seconds", findings.seconds);
  json.member("engine", findings.run.engine);
  json.member("host", findings.run.host);
  json.member("workers", static_cast<unsigned long>(findings.run.workers));
  json.endObject();
}

}  // namespace

// Gives the index of the odd copy if the cluster is suspicious and that index is in range,
// otherwise 0. The sign is tested before the cast, since a negative value would become a huge
// size_t. An empty cluster also yields 0, so callers must check for clones before indexing.
size_t reportedCopy(const ClusterFinding& cluster) {
  bool odd = cluster.suspicious && cluster.oddCopy >= 0 && size_t(cluster.oddCopy) < cluster.clones.size();
  return odd ? size_t(cluster.oddCopy) : 0;
}

// Returns a reference into the cache, so the text lives only as long as its entry in paths.
const std::string& RootRelativePaths::of(const std::string& file) {
  namespace fs = std::filesystem;
  // One lookup both finds a known file and reserves an empty entry for a new one, which the last
  // line of the method fills in.
  auto [entry, added] = paths.try_emplace(file);
  if (!added) return entry->second;
  // Passing an error code selects the overloads that report file system errors through it rather
  // than throwing, so an unresolvable path can fall back to the name as given.
  std::error_code unknown;
  fs::path canonical = fs::weakly_canonical(fs::absolute(file, unknown), unknown);
  fs::path relative = root.empty() || unknown ? fs::path(file) : canonical.lexically_relative(root);
  // A result starting with ".." lies outside the root. With root /src/app, /src/app/a/b.cpp
  // becomes a/b.cpp, but /src/lib/x.cpp would become ../lib/x.cpp, so the given name is used
  // without its leading slash: src/lib/x.cpp.
  if (relative.empty() || *relative.begin() == "..") relative = fs::path(file).relative_path();
  // The generic form uses forward slashes on every platform, which keeps the paths comparable
  // between systems.
  return entry->second = relative.generic_string();
}

void writeFilteredBy(JsonOut& json, const std::vector<FilterNotice>& filters) {
  json.key("filteredBy");
  json.beginArray();
  for (const FilterNotice& filter : filters) {
    json.beginObject();
    json.member("option", filter.option);
    json.member("argument", filter.argument);
    json.member("classesLeftOut", static_cast<unsigned long>(filter.leftOut));
    json.member("classesFound", static_cast<unsigned long>(filter.found));
    json.member("notice", filter.text);
    json.endObject();
  }
  json.endArray();
}

void writeJsonReport(std::ostream& out, const ScanFindings& findings, int threads) {
  JsonOut json(out);
  json.beginObject();
  json.member("version", KINDRED_VERSION);
  json.member("files", static_cast<unsigned long>(findings.files));
  json.member("lines", static_cast<unsigned long>(findings.totalLines));
  json.member("duplicatedLines", static_cast<unsigned long>(findings.duplicatedLines));
  json.member("acceptedClasses", static_cast<unsigned long>(countAccepted(findings.clusters)));
  json.member("fragments", findings.fragments);
  json.member("candidatePairs", static_cast<unsigned long>(findings.candidatePairs));
  json.member("verifiedPairs", static_cast<unsigned long>(findings.verifiedPairs));
  writeRun(json, findings);
  writeFailures(json, findings);
  writeFilteredBy(json, findings.filters);
  json.key("classes");
  json.beginArray();
  // The classes make up nearly all of the file: formatted on threads, in
  // runs, then written in order.
  const std::vector<ClusterFinding>& clusters = findings.clusters;
  // Handles the half-open range from first to last. It may run on several threads at once, so it
  // must only read the captured clusters and json and write to its own text stream.
  auto format = [&](std::ostream& text, size_t first, size_t last) {
    // Only the run that starts at cluster 0 holds the first item of the array, and the flag tells
    // its writer so.
    JsonOut item(text, json, first == 0);
    for (size_t c = first; c < last; c++) writeCluster(item, clusters[c]);
  };
  for (const std::string& run : formattedInRuns(clusters.size(), 64, threads, format)) json.spliceItem(run);
  json.endArray();
  json.endObject();
}
