// report.codequality.json: the classes as GitLab's code quality report, which
// a merge request shows beside the lines it changes.
#include <set>

#include "scan/jsonout.h"
#include "scan/machinereports.h"
#include "scan/summarytext.h"

namespace {

// GitLab keeps one issue per fingerprint: a class's fingerprint, made
// unique should two classes share one (or a test leave it empty).
class UniqueFingerprints {
 public:
  std::string of(const ClusterFinding& cluster) {
    std::string base = cluster.fingerprint.empty() ? "class-" + std::to_string(cluster.id) : cluster.fingerprint;
    std::string fingerprint = base;
    for (int again = 2; !used.insert(fingerprint).second; again++) fingerprint = base + "-" + std::to_string(again);
    return fingerprint;
  }

 private:
  std::set<std::string> used;
};

long lastLineOf(const CloneFinding& clone) { return clone.firstLine + std::max(clone.lineCount, 1L) - 1; }

void writeLocation(JsonOut& json, const CloneFinding& clone, RootRelativePaths& paths) {
  json.beginObject();
  json.member("path", paths.of(clone.file));
  json.key("lines");
  json.beginObject();
  json.member("begin", std::max(clone.firstLine, 1L));
  json.member("end", std::max(lastLineOf(clone), 1L));
  json.endObject();
  json.endObject();
}

// The sentence the console and the other reports give a suspicious class;
// for a plain one, its size and where its other copies are.
std::string descriptionOf(const ClusterFinding& cluster, RootRelativePaths& paths) {
  if (cluster.suspicious && !cluster.explanation.empty()) return cluster.explanation;
  const CloneFinding& here = cluster.clones[reportedCopy(cluster)];
  std::string text = cluster.suspicious ? "The copies of this code disagree in the construct or condition around them"
                                        : std::to_string(here.lineCount) + " duplicated lines";
  size_t others = cluster.clones.size() - 1;
  text += ": " + grouped(others) + (others == 1 ? " other copy" : " other copies") + " (class " +
          grouped(uint64_t(cluster.id)) + ")";
  for (size_t i = 0, listed = 0; i < cluster.clones.size() && listed < 3; i++)
    if (i != reportedCopy(cluster))
      text += std::string(listed++ == 0 ? ", at " : ", ") + paths.of(cluster.clones[i].file) + ":" +
              std::to_string(cluster.clones[i].firstLine);
  return text + (others > 3 ? " and more" : "");
}

void writeIssue(JsonOut& json, const ClusterFinding& cluster, RootRelativePaths& paths, UniqueFingerprints& unique) {
  json.beginObject();
  json.member("type", "issue");
  json.member("check_name", cluster.suspicious ? "kindred/inconsistent-clone" : "kindred/duplicate-code");
  json.member("description", descriptionOf(cluster, paths));
  json.key("categories");
  json.beginArray();
  json.value(cluster.suspicious ? "Bug Risk" : "Duplication");
  json.endArray();
  json.member("severity", cluster.suspicious ? "major" : "info");
  json.member("fingerprint", unique.of(cluster));
  json.key("location");
  writeLocation(json, cluster.clones[reportedCopy(cluster)], paths);
  json.endObject();
}

}  // namespace

void writeCodeQualityReport(std::ostream& out, const ScanFindings& findings) {
  JsonOut json(out);
  RootRelativePaths paths(findings.sourceRoot);
  UniqueFingerprints unique;
  json.beginArray();
  for (size_t c : suspiciousInReadingOrder(findings)) writeIssue(json, findings.clusters[c], paths, unique);
  // An accepted class is no issue for the team: the format has no way to say it is suppressed.
  for (const ClusterFinding& cluster : findings.clusters)
    if (!cluster.suspicious && !cluster.acceptance.accepted() && !cluster.clones.empty())
      writeIssue(json, cluster, paths, unique);
  json.endArray();
  out << "\n";
}
