#include "scan/machinereports.h"

#include <gtest/gtest.h>

#include <sstream>

#include "scan/jsonout.h"
#include "testing/run_program.h"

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
  ClusterFinding quiet = cluster;
  quiet.id = 2;
  quiet.suspicious = false;
  findings.clusters.push_back(quiet);
  return findings;
}

bool parsesAsJson(const std::string& text) {
  if (system("command -v python3 >/dev/null 2>&1") != 0) return true;
  return runProgram("python3 -c 'import json,sys; json.load(sys.stdin)'", text).status == 0;
}

TEST(MachineReports, EscapesStringsForJson) {
  EXPECT_EQ(jsonString("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
}

TEST(MachineReports, JsonReportHoldsEveryClusterAndFailure) {
  std::ostringstream out;
  writeJsonReport(out, oneSuspiciousCluster());
  std::string json = out.str();
  EXPECT_TRUE(parsesAsJson(json)) << json;
  EXPECT_NE(json.find("\"files\": 2,"), std::string::npos);
  EXPECT_NE(json.find("\"message\": \"broken.php:3: syntax error, unexpected ';'\""), std::string::npos);
  EXPECT_NE(json.find("\"id\": 2,"), std::string::npos);
  EXPECT_NE(json.find("\"condition\": \"$n > 0\""), std::string::npos);
  EXPECT_NE(json.find("\"buggyScores\": [\n"), std::string::npos);
}

// Items written apart and spliced in order read as if written in one go,
// the first of an array and the later ones alike.
TEST(MachineReports, SplicedItemsMatchItemsWrittenInOneGo) {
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
  for (JsonOut* json : {&one, &outer}) {
    json->beginObject();
    json->member("before", 1);
    json->key("items");
    json->beginArray();
  }
  for (int i = 0; i < 5; i++) item(one, i);
  for (int first : {0, 2, 3}) {
    std::ostringstream text;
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

TEST(MachineReports, SarifListsOnlySuspiciousClusters) {
  std::ostringstream out;
  writeSarifReport(out, oneSuspiciousCluster());
  std::string sarif = out.str();
  EXPECT_TRUE(parsesAsJson(sarif)) << sarif;
  EXPECT_NE(sarif.find("\"version\": \"2.1.0\""), std::string::npos);
  EXPECT_NE(sarif.find("\"uri\": \"a%20b.php\""), std::string::npos);
  EXPECT_NE(sarif.find("\"startLine\": 20,\n"), std::string::npos);
  EXPECT_NE(sarif.find("\"endLine\": 24\n"), std::string::npos);
  EXPECT_NE(sarif.find("\"class\": 1,"), std::string::npos);
  EXPECT_EQ(sarif.find("\"cluster\": 2,"), std::string::npos);
}

}  // namespace
