/*
 * Checks the machine-readable reports by building small findings in memory, writing them to string
 * streams and examining the text. JSON output goes back through a strict parser, so that most
 * checks read parsed values, while Markdown is searched for expected pieces and CPD XML is handed
 * to python3. The fixtures build on each other: oneSuspiciousCluster gives a suspicious class and
 * a plain one, and classesForReview enlarges these with many copies, a source root and a
 * fingerprint. Expected lines, counts and paths in the tests derive from these fixtures, so a
 * change to a fixture shifts expectations in several tests at once.
 */
#include "scan/machinereports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "scan/jsonout.h"
#include "testing/run_program.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

ScanFindings oneSuspiciousCluster() {
  ScanFindings findings;
  findings.files = 2;
  findings.fragments = 40;
  findings.failures.push_back({"broken.php", "broken.php:3: syntax error, unexpected ';'"});
  ClusterFinding cluster;
  cluster.id = 1;
  cluster.suspicious = true;
  cluster.rankLine = "Rank score: 1 * 2 =2  buggy score: 1 0 10000 1 0 ";
  cluster.filterMask = 1;
  cluster.buggyScores[0] = 1;
  CloneFinding inIf{"", "a b.php", 10, 5, 7, 60, 30, 2, 0, "if", 9, "$n > 0", ">"};
  CloneFinding inLoop{"", "c.php", 20, 5, 100, 153, 30, 2, 0, "while", 19, "$i < $n", "<"};
  cluster.clones = {inIf, inLoop};
  findings.clusters.push_back(cluster);
  // Copied once the clones are in place, so both classes have the same copies and differ only in
  // id and verdict.
  ClusterFinding quiet = cluster;
  quiet.id = 2;
  quiet.suspicious = false;
  findings.clusters.push_back(quiet);
  return findings;
}

// Strictly: the text must be UTF-8, as JSON files exchanged between systems must be.
bool parsesAsJson(const std::string& text) {
  // With no callback and exceptions turned off, a parse failure comes back as a discarded value
  // instead of a throw, which lets the caller print the offending text.
  return !json::parse(text, nullptr, false).is_discarded();
}

TEST(MachineReports, EscapesStringsForJson) {
  EXPECT_EQ(jsonString("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
}

// Bytes that are not UTF-8 become U+FFFD, one per byte; UTF-8 stays as it is.
TEST(MachineReports, JsonStringsAreValidUtf8) {
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"caf\xe9", "\"caf\\ufffd\""},                          // Latin-1
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},  // two and four bytes
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},                       // cut short
      {"\xe2\x82x", "\"\\ufffd\\ufffdx\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                       // overlong '/'
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},              // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},       // above U+10FFFF
      {"\x80\xbf", "\"\\ufffd\\ufffd\""},                       // continuation bytes alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonString(c.text), c.quoted) << c.text;
    // A check apart from the expected text: the strict parser, too, must accept the quoted string.
    EXPECT_TRUE(parsesAsJson(jsonString(c.text))) << c.text;
  }
}

TEST(MachineReports, JsonReportHoldsEveryClusterAndFailure) {
  std::ostringstream out;
  writeJsonReport(out, oneSuspiciousCluster());
  std::string json = out.str();
  EXPECT_TRUE(parsesAsJson(json)) << json;
  // The comma is part of the search, so that a count such as 20 would not match.
  EXPECT_NE(json.find("\"files\": 2,"), std::string::npos);
  EXPECT_NE(json.find("\"message\": \"broken.php:3: syntax error, unexpected ';'\""), std::string::npos);
  // Id 2 is the plain class: the JSON report must not stop at the suspicious ones.
  EXPECT_NE(json.find("\"id\": 2,"), std::string::npos);
  EXPECT_NE(json.find("\"condition\": \"$n > 0\""), std::string::npos);
  EXPECT_NE(json.find("\"buggyScores\": [\n"), std::string::npos);
}

// Items written apart and spliced in order read as if written in one go,
// the first of an array and the later ones alike.
TEST(MachineReports, SplicedItemsMatchItemsWrittenInOneGo) {
  // Each item nests an array in an object, so a part that started at the wrong depth or dropped a
  // separator would show in the comparison of the whole text.
  auto item = [](JsonOut& json, int i) {
    json.beginObject();
    json.member("id", i);
    json.key("list");
    json.beginArray();
    json.value("x");
    json.endArray();
    json.endObject();
  };
  std::ostringstream whole, spliced;
  JsonOut one(whole), outer(spliced);
  // Both writers are brought to the same point, inside an open array, before their ways part.
  for (JsonOut* json : {&one, &outer}) {
    json->beginObject();
    json->member("before", 1);
    json->key("items");
    json->beginArray();
  }
  for (int i = 0; i < 5; i++) item(one, i);
  // The parts start at items 0, 2 and 3 and hold items 0-1, 2 and 3-4, so parts of one and of
  // several items are both covered.
  for (int first : {0, 2, 3}) {
    std::ostringstream text;
    // The part takes its context from the outer writer; the flag tells whether it opens with the
    // array's first item, which is true only for the part starting at 0.
    JsonOut part(text, outer, first == 0);
    for (int i = first; i < (first == 0 ? 2 : first == 2 ? 3 : 5); i++) item(part, i);
    outer.spliceItem(text.str());
  }
  for (JsonOut* json : {&one, &outer}) {
    json->endArray();
    json->endObject();
  }
  EXPECT_EQ(spliced.str(), whole.str());
}

// A class of many copies, the odd one last, and a plain class.
ScanFindings classesForReview() {
  // Adds 28 duplicates of the second clone to the two there are, which makes 30 copies. The last
  // gets a condition of its own and is the odd one: oddCopy is an index from 0, so 29 here is
  // "copy 30" in the messages. The plain class's first file moves to an absolute path below the
  // root, to be reported as "lib/b.php".
  ScanFindings findings = oneSuspiciousCluster();
  findings.sourceRoot = "/src/my project";
  ClusterFinding& suspicious = findings.clusters[0];
  CloneFinding copy = suspicious.clones[1];
  for (int i = 0; i < 28; i++) suspicious.clones.push_back(copy);
  suspicious.clones.back().condition = "$a[0] > 1";
  suspicious.oddCopy = int(suspicious.clones.size()) - 1;
  suspicious.fingerprint = "00112233aabbccdd";
  findings.clusters[1].clones[0].file = "/src/my project/lib/b.php";
  return findings;
}

// Parses with exceptions on: malformed SARIF throws and fails the calling test at once.
json sarifOf(const ScanFindings& findings, SarifScope scope = SarifScope::ALL) {
  std::ostringstream out;
  writeSarifReport(out, findings, scope);
  return json::parse(out.str());
}

TEST(MachineReports, SarifDescribesTheToolAndItsRules) {
  // Held by value, since a reference into the temporary document would dangle after this
  // statement.
  json run = sarifOf(classesForReview())["runs"][0];
  const json& driver = run["tool"]["driver"];
  EXPECT_FALSE(driver["version"].get<std::string>().empty());
  // rfind with position 0 matches only at the start, so this is a prefix test; the tests below use
  // it the same way.
  EXPECT_EQ(driver["informationUri"].get<std::string>().rfind("https://", 0), 0u);
  ASSERT_EQ(driver["rules"].size(), 2u);
  for (const json& rule : driver["rules"]) {
    for (const char* text : {"shortDescription", "fullDescription"}) EXPECT_TRUE(rule[text].contains("text"));
    EXPECT_TRUE(rule["help"].contains("text") && rule["help"].contains("markdown"));
    // The help link must end up at the rule's own section, so the rule id has to appear as its
    // anchor.
    EXPECT_NE(rule["helpUri"].get<std::string>().find("#" + rule["id"].get<std::string>()), std::string::npos);
  }
  // The blank is percent-encoded, and the closing slash matters: without it, a relative URI would
  // resolve beside the last folder rather than inside it.
  EXPECT_EQ(run["originalUriBaseIds"]["%SRCROOT%"]["uri"], "file:///src/my%20project/");
}

TEST(MachineReports, SarifResultsAreTheClassesAtTheirOddCopies) {
  json results = sarifOf(classesForReview())["runs"][0]["results"];
  ASSERT_EQ(results.size(), 2u);
  const json& suspicious = results[0];
  EXPECT_EQ(suspicious["ruleId"], "inconsistent-clone");
  EXPECT_EQ(suspicious["level"], "warning");
  EXPECT_EQ(suspicious["partialFingerprints"]["cloneClass/v1"], "00112233aabbccdd");
  const json& here = suspicious["locations"][0]["physicalLocation"];
  EXPECT_EQ(here["artifactLocation"]["uri"], "c.php");
  EXPECT_EQ(here["artifactLocation"]["uriBaseId"], "%SRCROOT%");
  EXPECT_EQ(here["region"]["startLine"], 20);
  // The last line is inclusive: 20 + 5 - 1 = 24.
  EXPECT_EQ(here["region"]["endLine"], 24);
  // The odd copy (copy 30) is the result; 25 of the other 29 are listed and linked.
  const json& related = suspicious["relatedLocations"];
  ASSERT_EQ(related.size(), 25u);
  EXPECT_EQ(related[0]["id"], 1);
  EXPECT_EQ(related[0]["physicalLocation"]["artifactLocation"]["uri"], "a%20b.php");
  EXPECT_NE(related[0]["message"]["text"].get<std::string>().find("copy 1, in if ($n > 0) at line 9"),
            std::string::npos);
  std::string message = suspicious["message"]["text"];
  // In SARIF message text, [text](id) is a link to a related location, so brackets quoted from
  // source code need a backslash.
  EXPECT_NE(message.find("while ($a\\[0\\] > 1)"), std::string::npos) << "brackets are not links: " << message;
  // The number in parentheses is the id of a related location, which must agree with the ids
  // checked above.
  EXPECT_NE(message.find("[copy 1](1), [copy 2](2)"), std::string::npos) << message;
  // 30 copies less the odd one leave 29; 25 are linked, so 4 remain.
  EXPECT_NE(message.find("and 4 more"), std::string::npos) << message;
  EXPECT_EQ(message.find("[copy 30]"), std::string::npos) << message;

  const json& plain = results[1];
  EXPECT_EQ(plain["ruleId"], "duplicate-code");
  EXPECT_EQ(plain["level"], "note");
  EXPECT_EQ(plain["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "lib/b.php");
  EXPECT_NE(plain["message"]["text"].get<std::string>().find("[copy 2](2)"), std::string::npos);
}

// With only the suspicious classes as results, one notification counts the
// plain ones; with all, there is nothing to count. A filter's notice comes first.
TEST(MachineReports, SarifScopeDecidesWhichClassesAreResults) {
  // `notices` holds the beginnings of the expected messages, in order, not their full text. The
  // share in the first case is 10 / 400 = 2.5%.
  struct Case {
    SarifScope scope;
    bool filtered;
    std::vector<std::string> rules, notices;
  } cases[] = {
      {SarifScope::SUSPICIOUS, false, {"inconsistent-clone"},
       {"1 of 2 clone classes is plain duplication, their copies agreeing (not results here: --sarif all makes each "
        "one); 10 of 400 lines are duplicated (2.5%)"}},
      {SarifScope::SUSPICIOUS, true, {"inconsistent-clone"}, {"filtered", "1 of 2 clone classes is plain"}},
      {SarifScope::ALL, false, {"inconsistent-clone", "duplicate-code"}, {}},
      {SarifScope::ALL, true, {"inconsistent-clone", "duplicate-code"}, {"filtered"}},
  };
  for (const Case& c : cases) {
    ScanFindings findings = classesForReview();
    findings.totalLines = 400;
    findings.duplicatedLines = 10;
    if (c.filtered) findings.filters.push_back({"--baseline", "old.json", 1, 3, "filtered by --baseline old.json"});
    json run = sarifOf(findings, c.scope)["runs"][0];
    std::vector<std::string> rules, notices;
    for (const json& result : run["results"]) rules.push_back(result["ruleId"]);
    // Looked up with contains first, because operator[] on a json that is not const would insert
    // the missing key.
    if (run.contains("invocations"))
      for (const json& notice : run["invocations"][0]["toolExecutionNotifications"]) {
        EXPECT_EQ(notice["level"], "note");
        notices.push_back(notice["message"]["text"]);
      }
    EXPECT_EQ(rules, c.rules);
    // Stops here on a mismatch, as the loop below indexes both lists together.
    ASSERT_EQ(notices.size(), c.notices.size()) << run.dump();
    for (size_t i = 0; i < notices.size(); i++) EXPECT_EQ(notices[i].rfind(c.notices[i], 0), 0u) << notices[i];
    // The run's property depends on filters alone; the scope must not bring it in.
    EXPECT_EQ(run.contains("properties"), c.filtered);
  }
}

// The explanation of a class, when it has one, is the message.
TEST(MachineReports, SarifMessageIsTheExplanation) {
  ScanFindings findings = classesForReview();
  findings.clusters[0].explanation = "Copy 30 runs under while, the others under if.";
  // Only the start is compared: the links to the other copies follow the explanation.
  std::string message = sarifOf(findings)["runs"][0]["results"][0]["message"]["text"];
  EXPECT_EQ(message.rfind("Copy 30 runs under while, the others under if. Other copies: [copy 1](1)", 0), 0u)
      << message;
}

// GitLab's issues: the suspicious class first, at its odd copy, then the
// plain one; paths from the root; fingerprints unique even when two classes
// share one.
TEST(MachineReports, CodeQualityIssuesAreTheClasses) {
  ScanFindings findings = classesForReview();
  findings.clusters[0].explanation = "Copy 30 runs under while, the others under if.";
  // Forces a clash of fingerprints: the first issue keeps the shared value and the second must get
  // the suffix "-2".
  findings.clusters[1].fingerprint = findings.clusters[0].fingerprint;
  std::ostringstream out;
  writeCodeQualityReport(out, findings);
  json issues = json::parse(out.str());
  ASSERT_EQ(issues.size(), 2u);
  struct Expected {
    const char* check, *severity, *path, *description;
    long begin, end;
  } expected[] = {
      {"kindred/inconsistent-clone", "major", "c.php", "Copy 30 runs under while, the others under if.", 20, 24},
      {"kindred/duplicate-code", "info", "lib/b.php", "5 duplicated lines: 1 other copy (class 2), at c.php:20", 10,
       14},
  };
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(issues[i]["check_name"], expected[i].check);
    EXPECT_EQ(issues[i]["severity"], expected[i].severity);
    EXPECT_EQ(issues[i]["description"], expected[i].description);
    EXPECT_EQ(issues[i]["location"]["path"], expected[i].path);
    EXPECT_EQ(issues[i]["location"]["lines"]["begin"], expected[i].begin);
    EXPECT_EQ(issues[i]["location"]["lines"]["end"], expected[i].end);
  }
  EXPECT_EQ(issues[0]["fingerprint"], "00112233aabbccdd");
  EXPECT_EQ(issues[1]["fingerprint"], "00112233aabbccdd-2");
}

std::string markdownOf(const ScanFindings& findings, const std::string& linkBase) {
  std::ostringstream out;
  writeMarkdownReport(out, findings, linkBase);
  return out.str();
}

// The summary's pieces: the sentence (its code kept as code, the rest
// escaped), the copies as links where the source can be browsed, the
// filter's notice, and the largest classes.
TEST(MachineReports, MarkdownSummaryHoldsTheFindings) {
  ScanFindings findings = classesForReview();
  findings.clusters.resize(2);
  // Two copies stay below the number the summary lists for a class, so both are named and no
  // "more" follows.
  findings.clusters[0].clones.resize(2);
  // The underscore tells the two encodings apart: it is escaped in the visible text but stays bare
  // in the link's address.
  findings.clusters[0].clones[1].file = "/src/my project/lib/my_list.php";
  findings.clusters[0].explanation = "The condition is `$a < 1` in copy 1 and <b>none</b> in copy 2.";
  findings.files = 2;
  findings.totalLines = 400;
  findings.duplicatedLines = 10;
  std::string base = "https://example.org/o/r/blob/abc";
  // The first case has no link base, so copies are plain text; the second has one and a filter
  // too. `holds` lists pieces that may stand anywhere in the summary.
  struct Case {
    std::string linkBase;
    bool filtered;
    std::vector<std::string> holds;
  } cases[] = {
      {"", false,
       {"## kindred: 1 suspicious class\n\n2 files, 400 lines, 2 clone classes, 10 duplicated lines (2.5%), 1 suspicious, 0 accepted\n",
        "1. **Class 1** (2 copies): The condition is `$a < 1` in copy 1 and \\<b\\>none\\</b\\> in copy 2.",
        "Copies: a b.php:10, lib/my\\_list.php:20\n", "| 2 | 5 | 2 | lib/b.php:10 |\n"}},
      {base, true,
       {"\n> filtered by --baseline old.json\n", "[lib/my\\_list.php:20](" + base + "/lib/my_list.php#L20)",
        "[a b.php:10](" + base + "/a%20b.php#L10)", "| 1 (suspicious) | 5 | 2 |"}},
  };
  for (const Case& c : cases) {
    // A copy for each case, so that a filter added in one does not carry over to another.
    ScanFindings shown = findings;
    if (c.filtered) shown.filters.push_back({"--baseline", "old.json", 1, 3, "filtered by --baseline old.json"});
    std::string markdown = markdownOf(shown, c.linkBase);
    for (const std::string& piece : c.holds) EXPECT_NE(markdown.find(piece), std::string::npos) << piece << "\n" << markdown;
    EXPECT_EQ(markdown.find("> filtered") != std::string::npos, c.filtered) << markdown;
  }
}

// Parsed by python3's XML parser, which rejects what is not well-formed.
std::string parsedCodeFragment(const std::string& xml) {
  const char* script =
      "import sys, xml.etree.ElementTree as E\n"
      "root = E.fromstring(sys.stdin.buffer.read())\n"
      "d = root.find('duplication')\n"
      "print(root.tag, d.get('lines'), d.get('tokens'), [(f.get('path'), f.get('line'), f.get('endline'))"
      " for f in d.findall('file')])\n"
      "sys.stdout.buffer.write(d.find('codefragment').text.encode())\n";
  // The script reaches the shell between double quotes, so it must contain no double quote, dollar
  // sign or backtick of its own.
  ProgramRun run = runProgram("python3 -c \"" + std::string(script) + "\"", xml);
  EXPECT_EQ(run.status, 0) << run.err << xml;
  return run.out;
}

// The duplication's lines and tokens are the shortest copy's (2 lines of
// 10 tokens, beside 3 of 12); each copy ends at its own endline.
TEST(MachineReports, CpdXmlIsWellFormedWhateverTheSource) {
  if (system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  std::string dir = makeTempDir();
  // The ampersand has to be escaped in the XML attribute and come back unchanged from the parser.
  std::string source = dir + "/a&b.php";
  // The source holds what XML cannot take directly: "]]>", which would end a CDATA section, a
  // Latin-1 byte and a control character. The last two must each come back as U+FFFD. The stream
  // is a temporary, so the file is flushed and closed before the report reads it.
  std::ofstream(source, std::ios::binary) << "<?php\n$x = ']]>';\n$y = 'caf\xe9\x01';\n$z = 1;\n";
  ScanFindings findings;
  ClusterFinding cluster;
  cluster.clones.resize(2);
  cluster.clones[0] = oneSuspiciousCluster().clusters[0].clones[0];
  cluster.clones[0].file = source;
  cluster.clones[0].firstLine = 2;
  cluster.clones[0].lineCount = 2;
  cluster.clones[0].firstToken = 5;
  cluster.clones[0].lastToken = 14;
  // This file is never created: the fragment comes from the first copy, and here only the position
  // counts. It ends at 7 + 3 - 1 = 9 and has 31 - 20 + 1 = 12 tokens.
  cluster.clones[1].file = dir + "/c.php";
  cluster.clones[1].firstLine = 7;
  cluster.clones[1].lineCount = 3;
  cluster.clones[1].firstToken = 20;
  cluster.clones[1].lastToken = 31;
  findings.clusters.push_back(cluster);
  std::ostringstream xml;
  ASSERT_TRUE(writeCpdReport(xml, findings));
  EXPECT_EQ(parsedCodeFragment(xml.str()),
            "pmd-cpd 2 10 [('" + source + "', '2', '3'), ('" + dir + "/c.php', '7', '9')]\n"
            "$x = ']]>';\n$y = 'caf\xef\xbf\xbd\xef\xbf\xbd';\n");
  fs::remove_all(dir);
}

}  // namespace
