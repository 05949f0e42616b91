#include "scan/verdicts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bugfilter/test_trees.h"
#include "languages/java.h"
#include "phpparse/frontend.h"
#include "testing/run_program.h"

namespace {

// Adds each clone's context kind, line and condition to the report, so a difference that leaves
// the report text alone still shows.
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

// A cluster's finding does not hang on what its engine judged before it:
// the contexts it caches are answers of the trees alone (seen once on
// composer's InstalledRepository.php, where identical clone lines got the
// `if` inside a copy or the `foreach` around it as the context).
TEST(ClusterJudge, AClusterIsJudgedAloneAsAfterOthers) {
  id_init();
  TokenTreeMap::init_shared_data();
  const std::string copies = fixturePath("copies.php"), contexts = fixturePath("contexts.php");
  std::vector<std::vector<std::string>> lines;
  for (long first : {3, 20, 40, 60, 90})
    for (long width : {10, 30, 50})
      lines.push_back({cloneLine(copies, {first, first + width}), cloneLine(contexts, {first + 1, first + width}),
                       cloneLine(copies, {first + 60, first + 60 + width})});
  std::vector<std::vector<CloneLine>> clusters(lines.size());
  for (size_t c = 0; c < lines.size(); c++) ASSERT_TRUE(readCloneLines(lines[c], clusters[c]));
  WorkPool pool(1);
  ClusterJudge together(pool, uint64_t(1) << 30);
  std::vector<ClusterFinding> all = together.judge(clusters);
  for (size_t c = 0; c < clusters.size(); c++) {
    ClusterJudge alone(pool, uint64_t(1) << 30);
    std::vector<ClusterFinding> one = alone.judge({clusters[c]});
    EXPECT_EQ(described(one), described({all[c]})) << c;
    for (size_t i = 0; i < one[0].clones.size(); i++)
      EXPECT_EQ(one[0].clones[i].guardShapes, all[c].clones[i].guardShapes) << c << " " << i;
    EXPECT_EQ(one[0].slip, all[c].slip) << c;
    EXPECT_EQ(one[0].uniform, all[c].uniform) << c;
  }
}

// Two functions that begin with unlike tests and go on alike are judged on
// the whole statements they share: a run aligned from inside the tests
// (`is_numeric ( $x ) ) {`) finds no slip in them.
TEST(ClusterJudge, TheSharedPartIsWholeStatements) {
  id_init();
  TokenTreeMap::init_shared_data();
  std::string path = makeTempDir() + "/tests.php";
  const std::string rest = "$x = absint($o); if (!$x) { return false; } $c = apply_filters('get_meta', null, $x, $k); return $c;";
  std::ofstream(path) << "<?php\nfunction a($t, $o, $k) {\n  if (!$t || !is_numeric($o)) { return false; }\n  " << rest
                      << "\n}\nfunction b($o, $k) {\n  global $w;\n  if ($o && !is_numeric($o)) { return false; }\n  "
                      << rest << "\n}\n";
  ParseTree* tree = parseAndNumber(phpLanguage(), path.c_str());
  ASSERT_NE(tree, nullptr);
  std::vector<Tree*> tokens = numberedTokensOf(tree);
  std::vector<long> opens, closes;  // the functions' braces
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    const std::string& text = *tokens[i]->toTerminal()->value;
    if (text == "{" && depth++ == 0) opens.push_back(long(i) + 1);
    if (text == "}" && --depth == 0) closes.push_back(long(i) + 1);
  }
  ASSERT_EQ(opens.size(), 2u);
  std::vector<CloneLine> cluster;
  ASSERT_TRUE(readCloneLines({cloneLine(path, {opens[0] + 1, closes[0] - 1}), cloneLine(path, {opens[1] + 1, closes[1] - 1})},
                             cluster));
  WorkPool pool(1);
  ClusterJudge judge(pool);
  std::vector<ClusterFinding> findings = judge.judge({cluster});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].slip, "");
  // Each copy as the rules judged it (its clone line's TBID) begins a statement.
  std::istringstream report(findings[0].report);
  int judged = 0;
  for (std::string line; std::getline(report, line);) {
    size_t at = line.find("TBID:");
    if (at == std::string::npos) continue;
    long first = std::stol(line.substr(at + 5));
    ASSERT_GT(first, 1);
    const std::string& before = *tokens[size_t(first) - 2]->toTerminal()->value;
    EXPECT_TRUE(before == ";" || before == "{" || before == "}") << line << " after " << before;
    judged++;
  }
  EXPECT_EQ(judged, 2);
  delete tree;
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
                         "    y = f(x); g(x); h(x); k(x);\n"
                         "  }\n"
                         "  void b(Object x) {\n"
                         "    y = f(x); g(x); h(x); k(x); g(y); h(y); f(y); k(y);\n"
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
  long last = long(tokens.size()) - 3;  // the `;` after the last `k(y)`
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
