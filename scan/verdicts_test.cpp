#include "scan/verdicts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bugfilter/test_trees.h"
#include "languages/java.h"
#include "phpparse/frontend.h"
#include "testing/run_program.h"

namespace {

std::string described(const std::vector<ClusterFinding>& findings) {
  std::ostringstream out;
  for (const ClusterFinding& cluster : findings) {
    out << cluster.report;
    for (const CloneFinding& clone : cluster.clones)
      out << clone.contextKind << "@" << clone.contextLine << " (" << clone.condition << ")\n";
  }
  return out.str();
}

std::string reportsOf(const std::vector<ClusterFinding>& findings) {
  std::string reports;
  for (const ClusterFinding& cluster : findings) reports += cluster.report;
  return reports;
}

// The texts of a file's tokens, by number less one.
std::vector<std::string> tokenTextsOf(const Language& language, const std::string& path) {
  ParseTree* tree = parseAndNumber(language, path.c_str());
  std::vector<std::string> texts;
  if (tree == nullptr) return texts;
  for (Tree* token : numberedTokensOf(tree)) texts.push_back(*token->toTerminal()->value);
  delete tree;
  return texts;
}

// However many threads judge and however small the batches (one cluster
// each, or all at once), the verdicts are the same; a file that does not
// parse or does not exist is reported once, as the rules word it.
TEST(ClusterJudge, BatchesAndThreadsChangeNoVerdict) {
  id_init();
  TokenTreeMap::init_shared_data();
  const std::string copies = fixturePath("copies.php"), contexts = fixturePath("contexts.php"),
                    broken = fixturePath("broken.php"), missing = "/nonexistent/kindred/missing.php";
  std::vector<std::vector<std::string>> lines;
  for (long first : {3, 40, 90})
    lines.push_back({cloneLine(copies, {first, first + 30}), cloneLine(contexts, {first, first + 30}),
                     cloneLine(copies, {first + 60, first + 90})});
  lines.push_back({cloneLine(broken, {1, 3}), cloneLine(copies, {5, 40})});
  lines.push_back({cloneLine(missing, {1, 3}), cloneLine(contexts, {5, 40})});
  lines.push_back({cloneLine(contexts, {100, 140}), cloneLine(contexts, {150, 190})});
  std::vector<std::vector<CloneLine>> clusters(lines.size());
  for (size_t c = 0; c < lines.size(); c++) ASSERT_TRUE(readCloneLines(lines[c], clusters[c]));
  std::string expected, first;
  for (int threads : {1, 3})
    for (uint64_t budget : {uint64_t(0), uint64_t(1) << 30}) {
      WorkPool pool(threads);
      ClusterJudge judge(pool, budget);
      ::testing::internal::CaptureStderr();
      std::vector<ClusterFinding> findings = judge.judge(clusters);
      std::string messages = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(messages.find("failed to parse file: " + broken), std::string::npos) << messages;
      EXPECT_EQ(messages.find("Can't open file: " + missing), messages.rfind("Can't open file: " + missing));
      if (expected.empty()) expected = reportsOf(findings);
      EXPECT_EQ(reportsOf(findings), expected) << threads << " " << budget;
      if (first.empty()) first = described(findings);
      EXPECT_EQ(described(findings), first) << threads << " " << budget;
    }
}

// A copy that begins with a construct the other copy lacks (a switch and
// its case around the shared code) is judged on the shared code even when
// it is hardly longer: the case is its guard, not a statement of its own.
TEST(ClusterJudge, ACopyThatBeginsWithAConstructIsJudgedOnTheSharedCode) {
  id_init();
  TokenTreeMap::init_shared_data();
  std::string path = makeTempDir() + "/cases.php";
  std::ofstream(path) << "<?php\nfunction b($k, $x) {\n  if ($k === 'go') {\n    $y = $x + 1; echo $y; f($y);\n  }\n}\n"
                         "function a($k, $x) {\n  switch ($k) {\n    case 'go':\n      $y = $x + 1; echo $y; f($y);\n  }\n}\n";
  WorkPool pool(1);
  ClusterJudge judge(pool);
  std::vector<std::string> tokens = tokenTextsOf(phpLanguage(), path);
  ASSERT_FALSE(tokens.empty());
  std::vector<long> ys, switches;
  for (size_t i = 0; i < tokens.size(); i++) {
    if (tokens[i] == "$y" && (i == 0 || tokens[i - 1] == ";" || tokens[i - 1] == "{" || tokens[i - 1] == ":"))
      ys.push_back(long(i) + 1);
    if (tokens[i] == "switch") switches.push_back(long(i) + 1);
  }
  ASSERT_EQ(ys.size(), 2u);
  ASSERT_EQ(switches.size(), 1u);
  long body = 15;  // `$y = $x + 1 ; echo $y ; f ( $y ) ;`
  // The if's copy runs on past its body as far as the switch's copy runs before it.
  std::vector<CloneLine> cluster;
  ASSERT_TRUE(readCloneLines({cloneLine(path, {ys[0], ys[0] + body + 4}), cloneLine(path, {switches[0], ys[1] + body - 1})},
                             cluster));
  std::vector<ClusterFinding> findings = judge.judge({cluster});
  ASSERT_EQ(findings.size(), 1u);
  ASSERT_EQ(findings[0].clones.size(), 2u);
  EXPECT_EQ(findings[0].clones[1].guardShapes, std::vector<std::string>{"switch $ case #"});
}

// Windows cut a Java copy from the guard before the code, which the other
// copy lacks, to a statement short of the code's end: the shorter copy is
// judged on what it shares with the other, and the guard is its guard.
TEST(ClusterJudge, TheShortestJavaCopyIsJudgedWithoutWhatOnlyItHolds) {
  std::string path = makeTempDir() + "/Copies.java";
  std::ofstream(path) << "class Copies {\n"
                         "  void a(Object x) {\n"
                         "    if (x == null) { throw new IllegalStateException(\"missing\"); }\n"
                         "    y = f(x); g(y); h(y); k(y);\n"
                         "  }\n"
                         "  void b(Object x) {\n"
                         "    y = f(x); g(y); h(y); k(y); m(y); n(y); p(y); q(y);\n"
                         "  }\n"
                         "}\n";
  WorkPool pool(1);
  ClusterJudge judge(pool);
  std::vector<std::string> tokens = tokenTextsOf(javaLanguage(), path);
  ASSERT_FALSE(tokens.empty());
  std::vector<long> ifs, ys, ks;
  for (size_t i = 0; i + 1 < tokens.size(); i++) {
    if (tokens[i] == "if") ifs.push_back(long(i) + 1);
    if (tokens[i] == "y" && tokens[i + 1] == "=") ys.push_back(long(i) + 1);
    if (tokens[i] == "k") ks.push_back(long(i) + 1);
  }
  long last = long(tokens.size()) - 3;  // the `;` after `q(y)`
  ASSERT_EQ(ys.size(), 2u);
  std::vector<CloneLine> cluster;
  ASSERT_TRUE(readCloneLines({cloneLine(path, {ifs[0], ks[0] - 1}), cloneLine(path, {ys[1], last})}, cluster));
  std::vector<ClusterFinding> findings = judge.judge({cluster});
  ASSERT_EQ(findings.size(), 1u);
  ASSERT_EQ(findings[0].clones.size(), 2u);
  EXPECT_EQ(findings[0].clones[0].guardShapes, std::vector<std::string>{"$ != null"});
  EXPECT_TRUE(findings[0].clones[1].guardShapes.empty());
}

}  // namespace
