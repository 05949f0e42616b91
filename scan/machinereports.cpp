#include "scan/machinereports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "bugfilter/scanbase.h"
#include "scan/jsonout.h"
#include "scan/parallel.h"
#include "scan/utf8.h"
#include "version.h"

namespace fs = std::filesystem;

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
  long lines = 0;
  for (const CloneFinding& clone : cluster.clones) lines += clone.lineCount;
  json.member("lines", lines);
  json.member("similarity", double(cluster.similarity));
  json.member("suspicious", cluster.suspicious);
  json.member("rankLine", cluster.rankLine);
  json.member("filterMask", static_cast<unsigned long>(cluster.filterMask));
  json.key("buggyScores");
  json.beginArray();
  for (int score : cluster.buggyScores) json.value(score);
  json.endArray();
  json.key("clones");
  json.beginArray();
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

// Copies beyond this many are left out of a SARIF result's related
// locations (and the message says how many more): review tools show each
// one, and a class of a thousand copies made one result of 165 KB.
constexpr size_t MAX_RELATED_LOCATIONS = 25;

struct SarifRule {
  const char* id;
  const char* name;
  const char* level;
  const char* shortDescription;
  const char* fullDescription;
  const char* help;
  const char* helpMarkdown;
};

const SarifRule INCONSISTENT_CLONE = {
    "inconsistent-clone", "InconsistentClone", "warning",
    "Copies of one piece of code sit under different conditions or constructs.",
    "The copies of a clone class are alike token by token, but the construct around one of them (an if, a loop, a "
    "switch, a try) or its condition differs from the others'. Often one copy was fixed or changed and the others "
    "were not.",
    "Compare the copy reported with the other copies listed with it: where the condition or construct around it "
    "differs, decide which is right and make the others agree, or merge the copies into one function.",
    "Compare the copy reported with the **other copies** listed with it: where the condition or construct around it "
    "differs, decide which is right and make the others agree, or merge the copies into one function. "
    "See [the inconsistent-clone rule](" KINDRED_HOMEPAGE "#inconsistent-clone)."};

const SarifRule DUPLICATE_CODE = {
    "duplicate-code", "DuplicateCode", "note",
    "A piece of code that is repeated elsewhere in the project.",
    "The region is one copy of a clone class: whole functions, methods, classes, branches or runs of statements "
    "whose tokens are alike (names, variables and literals aside) to those of the other copies.",
    "Consider moving the duplicated code into one function that the copies call; a change to one copy may need to "
    "be made to the others.",
    "Consider moving the duplicated code into one function that the copies call; a change to one copy may need to "
    "be made to the others. See [the duplicate-code rule](" KINDRED_HOMEPAGE "#duplicate-code)."};

// Where the URIs of the results are relative to: the scanned root.
const char* SOURCE_ROOT = "%SRCROOT%";

// SARIF messages read [text](id) as a link: brackets from the source are escaped.
std::string sarifText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '[' || c == ']') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The path of a copy relative to the scanned root, as a URI reference.
class RelativeUris {
 public:
  explicit RelativeUris(const std::string& root) : root(root) {}
  std::string of(const std::string& file) {
    auto [entry, added] = uris.try_emplace(file);
    if (!added) return entry->second;
    std::error_code unknown;
    fs::path canonical = fs::weakly_canonical(fs::absolute(file, unknown), unknown);
    fs::path relative = root.empty() || unknown ? fs::path(file) : canonical.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") relative = fs::path(file).relative_path();
    return entry->second = encodeForLink(relative.generic_string());
  }

 private:
  fs::path root;
  std::unordered_map<std::string, std::string> uris;
};

void writeLocation(JsonOut& json, const CloneFinding& clone, RelativeUris& uris) {
  json.key("physicalLocation");
  json.beginObject();
  json.key("artifactLocation");
  json.beginObject();
  json.member("uri", uris.of(clone.file));
  json.member("uriBaseId", SOURCE_ROOT);
  json.endObject();
  json.key("region");
  json.beginObject();
  long first = clone.firstLine < 1 ? 1L : clone.firstLine;
  json.member("startLine", first);
  json.member("endLine", first + (clone.lineCount < 1 ? 0 : clone.lineCount - 1));
  json.endObject();
  json.endObject();
}

void writeMessage(JsonOut& json, const std::string& text) {
  json.key("message");
  json.beginObject();
  json.member("text", text);
  json.endObject();
}

// "if ($n > 0) at line 9", or where no construct is known.
std::string contextOf(const CloneFinding& clone) {
  if (clone.contextKind.empty()) return "no known construct";
  std::string text = clone.contextKind;
  if (!clone.condition.empty()) text += " (" + clone.condition + ")";
  if (clone.contextLine > 0) text += " at line " + std::to_string(clone.contextLine);
  return sarifText(text);
}

// The copy a result is reported at: a suspicious class's odd copy.
size_t primaryCopy(const ClusterFinding& cluster) {
  bool odd = cluster.suspicious && cluster.oddCopy >= 0 && size_t(cluster.oddCopy) < cluster.clones.size();
  return odd ? size_t(cluster.oddCopy) : 0;
}

// The copies other than the primary one that the result lists.
std::vector<size_t> relatedCopies(const ClusterFinding& cluster) {
  std::vector<size_t> related;
  for (size_t i = 0; i < cluster.clones.size() && related.size() < MAX_RELATED_LOCATIONS; i++)
    if (i != primaryCopy(cluster)) related.push_back(i);
  return related;
}

// "[copy 2](2), [copy 3](3) and 40 more": the related locations' ids are the copies' numbers.
std::string copyLinks(const ClusterFinding& cluster) {
  std::string text;
  for (size_t i : relatedCopies(cluster)) {
    std::string number = std::to_string(i + 1);
    text += (text.empty() ? "[copy " : ", [copy ") + number + "](" + number + ")";
  }
  size_t unlisted = cluster.clones.size() - 1 - std::min(cluster.clones.size() - 1, MAX_RELATED_LOCATIONS);
  if (unlisted > 0) text += " and " + std::to_string(unlisted) + " more (report.json lists every copy)";
  return text;
}

std::string suspiciousMessage(const ClusterFinding& cluster) {
  std::string links = copyLinks(cluster);
  if (!cluster.explanation.empty()) return sarifText(cluster.explanation) + " Other copies: " + links + ".";
  const CloneFinding& here = cluster.clones[primaryCopy(cluster)];
  return "This copy sits in " + contextOf(here) + ", unlike its near-copies " + links +
         ": check whether its condition or construct should be theirs.";
}

std::string duplicateMessage(const ClusterFinding& cluster) {
  const CloneFinding& here = cluster.clones[primaryCopy(cluster)];
  return "These " + std::to_string(here.lineCount) + " lines are duplicated: " +
         std::to_string(cluster.clones.size() - 1) + (cluster.clones.size() == 2 ? " copy" : " copies") +
         " elsewhere, " + copyLinks(cluster) + ".";
}

void writeRelatedLocations(JsonOut& json, const ClusterFinding& cluster, RelativeUris& uris) {
  json.key("relatedLocations");
  json.beginArray();
  for (size_t i : relatedCopies(cluster)) {
    const CloneFinding& copy = cluster.clones[i];
    json.beginObject();
    json.member("id", long(i + 1));
    writeMessage(json, "copy " + std::to_string(i + 1) + (cluster.suspicious ? ", in " + contextOf(copy) : ""));
    writeLocation(json, copy, uris);
    json.endObject();
  }
  json.endArray();
}

void writeResult(JsonOut& json, const ClusterFinding& cluster, RelativeUris& uris) {
  const SarifRule& rule = cluster.suspicious ? INCONSISTENT_CLONE : DUPLICATE_CODE;
  json.beginObject();
  json.member("ruleId", rule.id);
  json.member("ruleIndex", cluster.suspicious ? 0 : 1);
  json.member("level", rule.level);
  writeMessage(json, cluster.suspicious ? suspiciousMessage(cluster) : duplicateMessage(cluster));
  json.key("locations");
  json.beginArray();
  json.beginObject();
  writeLocation(json, cluster.clones[primaryCopy(cluster)], uris);
  json.endObject();
  json.endArray();
  writeRelatedLocations(json, cluster, uris);
  json.key("partialFingerprints");
  json.beginObject();
  json.member("cloneClass/v1", cluster.fingerprint);
  json.endObject();
  json.key("properties");
  json.beginObject();
  json.member("class", cluster.id);
  json.member("copies", static_cast<unsigned long>(cluster.clones.size()));
  if (cluster.suspicious) json.member("rankLine", cluster.rankLine);
  json.endObject();
  json.endObject();
}

void writeText(JsonOut& json, const char* key, const char* text) {
  json.key(key);
  json.beginObject();
  json.member("text", text);
  json.endObject();
}

void writeRule(JsonOut& json, const SarifRule& rule) {
  json.beginObject();
  json.member("id", rule.id);
  json.member("name", rule.name);
  writeText(json, "shortDescription", rule.shortDescription);
  writeText(json, "fullDescription", rule.fullDescription);
  json.key("help");
  json.beginObject();
  json.member("text", rule.help);
  json.member("markdown", rule.helpMarkdown);
  json.endObject();
  json.member("helpUri", std::string(KINDRED_HOMEPAGE) + "#" + rule.id);
  json.key("defaultConfiguration");
  json.beginObject();
  json.member("level", rule.level);
  json.endObject();
  json.endObject();
}

void writeDriver(JsonOut& json) {
  json.key("tool");
  json.beginObject();
  json.key("driver");
  json.beginObject();
  json.member("name", "kindred");
  json.member("version", KINDRED_VERSION);
  json.member("semanticVersion", KINDRED_VERSION);
  json.member("informationUri", KINDRED_HOMEPAGE);
  json.key("rules");
  json.beginArray();
  writeRule(json, INCONSISTENT_CLONE);
  writeRule(json, DUPLICATE_CODE);
  json.endArray();
  json.endObject();
  json.endObject();
}

// The root as an absolute file URI ending in a slash, as SARIF wants a base.
void writeSourceRoot(JsonOut& json, const std::string& root) {
  if (root.empty()) return;
  std::string uri = "file://" + encodeForLink(fs::path(root).generic_string());
  if (uri.back() != '/') uri += '/';
  json.key("originalUriBaseIds");
  json.beginObject();
  json.key(SOURCE_ROOT);
  json.beginObject();
  json.member("uri", uri);
  json.endObject();
  json.endObject();
}

// XML 1.0 allows neither bytes that are not UTF-8 nor most control
// characters, not even in CDATA: each becomes U+FFFD.
std::string xmlText(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    size_t length = utf8SequenceLength(text, i);
    bool allowed = length > 0 && (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r') &&
                   text.compare(i, length, "\xEF\xBF\xBE") != 0 && text.compare(i, length, "\xEF\xBF\xBF") != 0;
    if (allowed) clean.append(text, i, length);
    else clean += REPLACEMENT_CHARACTER;
    i += std::max<size_t>(length, 1);
  }
  return clean;
}

// Text in CDATA sections: a "]]>" in it ends one section and starts the next.
std::string cdata(const std::string& text) {
  std::string sections = "<![CDATA[";
  for (size_t start = 0;;) {
    size_t end = text.find("]]>", start);
    if (end == std::string::npos) return sections + text.substr(start) + "]]>";
    sections += text.substr(start, end + 2 - start) + "]]><![CDATA[";
    start = end + 2;
  }
}

// Lines first to last of a file; what cannot be read is left out.
std::string linesOf(const std::string& file, long first, long last) {
  std::ifstream in(file, std::ios::binary);
  std::string line, text;
  for (long number = 1; number <= last && std::getline(in, line); number++)
    if (number >= first) text += line + "\n";
  return text;
}

std::string absolutePath(const std::string& file) {
  std::error_code unknown;
  fs::path canonical = fs::weakly_canonical(fs::absolute(file, unknown), unknown);
  return unknown ? file : canonical.string();
}

void writeDuplication(std::ostream& out, const ClusterFinding& cluster) {
  const CloneFinding& first = cluster.clones.front();
  long lastLine = first.firstLine + std::max(first.lineCount, 1L) - 1;
  out << "  <duplication lines=\"" << first.lineCount << "\" tokens=\"" << first.lastToken - first.firstToken + 1
      << "\">\n";
  for (const CloneFinding& clone : cluster.clones)
    out << "    <file path=\"" << escapeMarkup(xmlText(absolutePath(clone.file))) << "\" line=\"" << clone.firstLine
        << "\" endline=\"" << clone.firstLine + std::max(clone.lineCount, 1L) - 1 << "\"/>\n";
  out << "    <codefragment>" << cdata(xmlText(linesOf(first.file, first.firstLine, lastLine))) << "</codefragment>\n";
  out << "  </duplication>\n";
}

}  // namespace

void writeJsonReport(std::ostream& out, const ScanFindings& findings, int threads) {
  JsonOut json(out);
  json.beginObject();
  json.member("version", KINDRED_VERSION);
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
  writeSourceRoot(json, findings.sourceRoot);
  json.key("results");
  json.beginArray();
  RelativeUris uris(findings.sourceRoot);
  for (bool suspicious : {true, false})
    for (const ClusterFinding& cluster : findings.clusters)
      if (cluster.suspicious == suspicious && !cluster.clones.empty()) writeResult(json, cluster, uris);
  json.endArray();
  json.endObject();
  json.endArray();
  json.endObject();
}

bool writeCpdReport(std::ostream& out, const ScanFindings& findings) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmd-cpd>\n";
  for (const ClusterFinding& cluster : findings.clusters)
    if (!cluster.clones.empty()) writeDuplication(out, cluster);
  out << "</pmd-cpd>\n";
  return static_cast<bool>(out);
}
