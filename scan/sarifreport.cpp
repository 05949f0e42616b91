// report.sarif: the classes as SARIF 2.1.0 results for code review tools.
#include <algorithm>
#include <filesystem>

#include "bugfilter/scanbase.h"
#include "scan/jsonout.h"
#include "scan/machinereports.h"
#include "scan/summarytext.h"
#include "version.h"

namespace fs = std::filesystem;

namespace {

// Copies beyond this many are left out of a SARIF result's related
// locations (and the message says how many more): review tools show each
// one, and a class of a thousand copies made one result of 165 KB.
constexpr size_t MAX_RELATED_LOCATIONS = 25;

// The texts and level behind one rule. writeRule declares it once per run, and writeResult refers
// back to it by id and level. The id is also the fragment of helpUri, so a changed id has to be
// changed in the link inside helpMarkdown too.
struct SarifRule {
  const char* id;
  const char* name;
  const char* level;
  const char* shortDescription;
  const char* fullDescription;
  const char* help;
  const char* helpMarkdown;
};

// help and helpMarkdown give the same advice, once plain and once with bold type and a link, so an
// edit to one belongs in the other. KINDRED_HOMEPAGE must be a string literal, since it is joined
// to its neighbours at compile time.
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
  // "$a[0]" comes out as "$a\[0\]". The links copyLinks builds must not pass through here, or
  // their own brackets would be escaped and they would read as plain text.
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
  explicit RelativeUris(const std::string& root) : paths(root) {}
  // Encoding comes last: paths was built from the plain root, so it is given the plain file name
  // as well.
  std::string of(const std::string& file) { return encodeForLink(paths.of(file)); }

 private:
  RootRelativePaths paths;
};

// Adds a physicalLocation member to an object the caller has open, so it serves both a result's
// own location and a related one, where id and message stand beside it.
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
  // SARIF counts lines from 1: a first line of 0 or less becomes 1, and endLine is worked out from
  // that corrected value.
  long first = clone.firstLine < 1 ? 1L : clone.firstLine;
  json.member("startLine", first);
  json.member("endLine", first + (clone.lineCount < 1 ? 0 : clone.lineCount - 1));
  json.endObject();
  json.endObject();
}

void writeText(JsonOut& json, const char* key, const std::string& text) {
  json.key(key);
  json.beginObject();
  json.member("text", text);
  json.endObject();
}

void writeMessage(JsonOut& json, const std::string& text) { writeText(json, "message", text); }

// "if ($n > 0) at line 9", or where no construct is known.
std::string contextOf(const CloneFinding& clone) {
  // The kind alone decides: without one, a condition or line number is not shown.
  if (clone.contextKind.empty()) return "no known construct";
  std::string text = clone.contextKind;
  if (!clone.condition.empty()) text += " (" + clone.condition + ")";
  if (clone.contextLine > 0) text += " at line " + std::to_string(clone.contextLine);
  // The condition is source text and may hold brackets. Callers get it escaped already and must
  // not escape it again.
  return sarifText(text);
}

// The copies other than the primary one that the result lists.
std::vector<size_t> relatedCopies(const ClusterFinding& cluster) {
  std::vector<size_t> related;
  // The limit counts the copies listed, not those looked at. With 30 copies and the first one
  // reported, indexes 1 to 25 are listed and the last four are left out.
  for (size_t i = 0; i < cluster.clones.size() && related.size() < MAX_RELATED_LOCATIONS; i++)
    if (i != reportedCopy(cluster)) related.push_back(i);
  return related;
}

// "[copy 2](2), [copy 3](3) and 40 more": the related locations' ids are the copies' numbers.
std::string copyLinks(const ClusterFinding& cluster) {
  std::string text;
  for (size_t i : relatedCopies(cluster)) {
    // Numbers are indexes plus one, over all copies including the reported one, whose number is
    // therefore missing: if the second of three is reported, the links are to 1 and 3.
    // writeRelatedLocations must give the same numbers as ids, or the links lead nowhere.
    std::string number = std::to_string(i + 1);
    text += (text.empty() ? "[copy " : ", [copy ") + number + "](" + number + ")";
  }
  // The reported copy is taken off first: 30 copies leave 29 others, 25 of them linked, so the
  // text ends in "and 4 more". The class must have at least one copy, since the subtraction is
  // unsigned; writeSarifReport skips empty classes.
  size_t unlisted = cluster.clones.size() - 1 - std::min(cluster.clones.size() - 1, MAX_RELATED_LOCATIONS);
  if (unlisted > 0) text += " and " + std::to_string(unlisted) + " more (report.json lists every copy)";
  return text;
}

std::string suspiciousMessage(const ClusterFinding& cluster) {
  std::string links = copyLinks(cluster);
  // Only the explanation is escaped, before the links are added. Without an explanation, the
  // message is built from the construct around the reported copy instead.
  if (!cluster.explanation.empty()) return sarifText(cluster.explanation) + " Other copies: " + links + ".";
  const CloneFinding& here = cluster.clones[reportedCopy(cluster)];
  return "This copy sits in " + contextOf(here) + ", unlike its near-copies " + links +
         ": check whether its condition or construct should be theirs.";
}

std::string duplicateMessage(const ClusterFinding& cluster) {
  const CloneFinding& here = cluster.clones[reportedCopy(cluster)];
  // The count leaves out the reported copy, so a class of two says "1 copy" and a class of three
  // says "2 copies".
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
    // Only a suspicious class tells the construct around each copy, as that is what its copies are
    // to be compared by.
    writeMessage(json, "copy " + std::to_string(i + 1) + (cluster.suspicious ? ", in " + contextOf(copy) : ""));
    writeLocation(json, copy, uris);
    json.endObject();
  }
  json.endArray();
}

// An accepted class is still a result, suppressed: review tools show it
// closed, with the team's reason.
void writeSuppressions(JsonOut& json, const Acceptance& acceptance) {
  // Nothing is written for a class that is not accepted: a suppressions entry is what marks the
  // result as closed.
  if (!acceptance.accepted()) return;
  json.key("suppressions");
  json.beginArray();
  json.beginObject();
  json.member("kind", acceptance.kind);
  json.member("status", "accepted");
  if (!acceptance.reason.empty()) json.member("justification", acceptance.reason);
  json.endObject();
  json.endArray();
}

void writeResult(JsonOut& json, const ClusterFinding& cluster, RelativeUris& uris) {
  const SarifRule& rule = cluster.suspicious ? INCONSISTENT_CLONE : DUPLICATE_CODE;
  json.beginObject();
  json.member("ruleId", rule.id);
  // The index is the rule's place in the driver's rules array, so it must follow the order of the
  // writeRule calls in writeDriver. A new rule put first there would make both numbers wrong.
  json.member("ruleIndex", cluster.suspicious ? 0 : 1);
  json.member("level", rule.level);
  writeMessage(json, cluster.suspicious ? suspiciousMessage(cluster) : duplicateMessage(cluster));
  json.key("locations");
  json.beginArray();
  json.beginObject();
  writeLocation(json, cluster.clones[reportedCopy(cluster)], uris);
  json.endObject();
  json.endArray();
  writeRelatedLocations(json, cluster, uris);
  json.key("partialFingerprints");
  json.beginObject();
  // Viewers can use this to match a result with one of an earlier run. The class id below would
  // not do for that, since ids are numbered anew when a filter drops classes.
  json.member("cloneClass/v1", cluster.fingerprint);
  json.endObject();
  writeSuppressions(json, cluster.acceptance);
  json.key("properties");
  json.beginObject();
  json.member("class", cluster.id);
  json.member("copies", static_cast<unsigned long>(cluster.clones.size()));
  json.member("kind", std::string(codeKindName(cluster.kind)));
  if (cluster.suspicious) json.member("rankLine", cluster.rankLine);
  if (cluster.suspicious && !cluster.confidence.empty()) json.member("confidence", cluster.confidence);
  json.endObject();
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
  // The fragment is the rule's id, as in "#duplicate-code", so the home page needs an anchor of
  // that name for each rule.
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
  // The order fixes each rule's ruleIndex in writeResult: inconsistent-clone is 0, duplicate-code
  // is 1.
  writeRule(json, INCONSISTENT_CLONE);
  writeRule(json, DUPLICATE_CODE);
  json.endArray();
  json.endObject();
  json.endObject();
}

// The root as an absolute file URI ending in a slash, as SARIF wants a base.
void writeSourceRoot(JsonOut& json, const std::string& root) {
  // Without a root no base is declared, though the results still name SOURCE_ROOT as theirs.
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

// What the run's invocation tells people besides the results: each
// filter's notice, and with only the suspicious classes as results, how
// many plain ones were left out.
std::vector<std::string> runNotices(const ScanFindings& findings, SarifScope scope) {
  std::vector<std::string> notices;
  for (const FilterNotice& filter : findings.filters) notices.push_back(filter.text);
  // Looks at the classes still in findings, so plain ones that a filter has already removed do not
  // cause this notice.
  bool plainLeftOut = std::any_of(findings.clusters.begin(), findings.clusters.end(),
                                  [](const ClusterFinding& cluster) { return !cluster.suspicious; });
  if (scope == SarifScope::SUSPICIOUS && plainLeftOut)
    notices.push_back(plainDuplicationNotice(findings, "not results here: --sarif all makes each one"));
  return notices;
}

// The notices as notifications of the run's invocation, level note, and
// the filters' figures as the run's properties for tools.
void writeInvocation(JsonOut& json, const ScanFindings& findings, SarifScope scope) {
  std::vector<std::string> notices = runNotices(findings, scope);
  // Returning here cannot lose the filters' figures below: each filter adds a notice, so no
  // notices means no filters.
  if (notices.empty()) return;
  json.key("invocations");
  json.beginArray();
  json.beginObject();
  json.member("executionSuccessful", true);
  json.key("toolExecutionNotifications");
  json.beginArray();
  for (const std::string& notice : notices) {
    json.beginObject();
    json.member("level", "note");
    writeMessage(json, notice);
    json.endObject();
  }
  json.endArray();
  json.endObject();
  json.endArray();
  if (findings.filters.empty()) return;
  // The invocations array is closed by now, so these properties belong to the run object the
  // caller has open.
  json.key("properties");
  json.beginObject();
  writeFilteredBy(json, findings.filters);
  json.endObject();
}

}  // namespace

// Writes the document from top to bottom in one pass, so the order of the calls is the order of
// the members, and each object or array opened must be closed at its own level. The driver, source
// root and invocation come before the results, inside the same run object.
void writeSarifReport(std::ostream& out, const ScanFindings& findings, SarifScope scope) {
  JsonOut json(out);
  json.beginObject();
  json.member("$schema", "https://json.schemastore.org/sarif-2.1.0.json");
  json.member("version", "2.1.0");
  json.key("runs");
  json.beginArray();
  json.beginObject();
  writeDriver(json);
  writeSourceRoot(json, findings.sourceRoot);
  writeInvocation(json, findings, scope);
  json.key("results");
  json.beginArray();
  RelativeUris uris(findings.sourceRoot);
  // Two passes put the suspicious classes ahead of the plain ones, each group in the order of
  // findings.clusters. With SarifScope::SUSPICIOUS the second pass writes nothing. Classes without
  // copies are skipped because writeResult indexes the reported copy.
  for (bool suspicious : {true, false})
    if (suspicious || scope == SarifScope::ALL)
      for (const ClusterFinding& cluster : findings.clusters)
        if (cluster.suspicious == suspicious && !cluster.clones.empty()) writeResult(json, cluster, uris);
  json.endArray();
  json.endObject();
  json.endArray();
  json.endObject();
}
