#include "scan/machinereports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "bugfilter/scanbase.h"
#include "scan/jsonout.h"
#include "scan/parallel.h"

namespace {

void writeClone(JsonOut& json, const CloneFinding& clone, const std::string& unit) {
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
  json.endObject();
}

void writeCluster(JsonOut& json, const ClusterFinding& cluster) {
  json.beginObject();
  json.member("id", cluster.id);
  long lines = 0;
  for (const CloneFinding& clone : cluster.clones) lines += clone.lineCount;
  json.member("lines", lines);
  json.member("similarity", double(cluster.similarity));
  json.member("suspicious", cluster.suspicious);
  json.member("rankLine", cluster.rankLine);
  if (cluster.suspicious) {
    json.member("readingPlace", static_cast<long>(cluster.readingPlace));
    json.member("explanation", cluster.explanation);
    json.member("oddCopy", static_cast<long>(cluster.oddCopy));
  }
  json.member("filterMask", static_cast<unsigned long>(cluster.filterMask));
  json.key("buggyScores");
  json.beginArray();
  for (int score : cluster.buggyScores) json.value(score);
  json.endArray();
  json.key("clones");
  json.beginArray();
  for (size_t i = 0; i < cluster.clones.size(); i++)
    writeClone(json, cluster.clones[i], i < cluster.units.size() ? cluster.units[i] : "");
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

const char* RULE_ID = "inconsistent-clone";

void writeLocation(JsonOut& json, const CloneFinding& clone) {
  json.beginObject();
  json.key("physicalLocation");
  json.beginObject();
  json.key("artifactLocation");
  json.beginObject();
  json.member("uri", encodeForLink(clone.file));
  json.endObject();
  json.key("region");
  json.beginObject();
  json.member("startLine", clone.firstLine < 1 ? 1L : clone.firstLine);
  json.member("endLine", clone.firstLine + (clone.lineCount < 1 ? 0 : clone.lineCount - 1));
  json.endObject();
  json.endObject();
  json.endObject();
}

std::string resultMessage(const ClusterFinding& cluster) {
  std::string text = "This code has " + std::to_string(cluster.clones.size() - 1) +
                     " near-copies whose surrounding context or condition differs: ";
  for (size_t i = 0; i < cluster.clones.size(); i++) {
    const CloneFinding& clone = cluster.clones[i];
    if (i > 0) text += "; ";
    text += clone.file + ":" + std::to_string(clone.firstLine) + " in " +
            (clone.contextKind.empty() ? "no context" : clone.contextKind);
    if (!clone.condition.empty()) text += " (" + clone.condition + ")";
  }
  return text + ".";
}

void writeResult(JsonOut& json, const ClusterFinding& cluster) {
  json.beginObject();
  json.member("ruleId", RULE_ID);
  json.member("level", "warning");
  json.key("message");
  json.beginObject();
  json.member("text", resultMessage(cluster));
  json.endObject();
  json.key("locations");
  json.beginArray();
  writeLocation(json, cluster.clones.front());
  json.endArray();
  json.key("relatedLocations");
  json.beginArray();
  for (size_t i = 1; i < cluster.clones.size(); i++) writeLocation(json, cluster.clones[i]);
  json.endArray();
  json.key("properties");
  json.beginObject();
  json.member("class", cluster.id);
  json.member("rankLine", cluster.rankLine);
  json.endObject();
  json.endObject();
}

void writeDriver(JsonOut& json) {
  json.key("tool");
  json.beginObject();
  json.key("driver");
  json.beginObject();
  json.member("name", "kindred");
  json.key("rules");
  json.beginArray();
  json.beginObject();
  json.member("id", RULE_ID);
  json.key("shortDescription");
  json.beginObject();
  json.member("text", "Copies of one piece of code sit under different conditions or constructs.");
  json.endObject();
  json.endObject();
  json.endArray();
  json.endObject();
  json.endObject();
}

}  // namespace

void writeJsonReport(std::ostream& out, const ScanFindings& findings, int threads) {
  JsonOut json(out);
  json.beginObject();
  json.member("files", static_cast<unsigned long>(findings.files));
  json.member("lines", static_cast<unsigned long>(findings.totalLines));
  json.member("duplicatedLines", static_cast<unsigned long>(findings.duplicatedLines));
  json.member("fragments", findings.fragments);
  json.member("candidatePairs", static_cast<unsigned long>(findings.candidatePairs));
  json.member("verifiedPairs", static_cast<unsigned long>(findings.verifiedPairs));
  json.member("seconds", findings.seconds);
  writeFailures(json, findings);
  json.key("classes");
  json.beginArray();
  // The classes make up nearly all of the file: formatted on threads, in
  // runs, then written in order.
  constexpr size_t CLUSTERS_PER_RUN = 64;
  const std::vector<ClusterFinding>& clusters = findings.clusters;
  std::vector<std::string> runs((clusters.size() + CLUSTERS_PER_RUN - 1) / CLUSTERS_PER_RUN);
  forEachOnThreads(runs.size(), threads, [&](size_t run) {
    std::ostringstream text;
    size_t first = run * CLUSTERS_PER_RUN;
    JsonOut item(text, json, first == 0);
    for (size_t c = first; c < std::min(clusters.size(), first + CLUSTERS_PER_RUN); c++) writeCluster(item, clusters[c]);
    runs[run] = text.str();
  });
  for (const std::string& run : runs) json.spliceItem(run);
  json.endArray();
  json.endObject();
}

void writeSarifReport(std::ostream& out, const ScanFindings& findings) {
  JsonOut json(out);
  json.beginObject();
  json.member("$schema", "https://json.schemastore.org/sarif-2.1.0.json");
  json.member("version", "2.1.0");
  json.key("runs");
  json.beginArray();
  json.beginObject();
  writeDriver(json);
  json.key("results");
  json.beginArray();
  for (const ClusterFinding& cluster : findings.clusters)
    if (cluster.suspicious && !cluster.clones.empty()) writeResult(json, cluster);
  json.endArray();
  json.endObject();
  json.endArray();
  json.endObject();
}
