// kindred scan end to end, on the example project (whose guest discount is a
// copy of the member discount with a different guard) and a broken file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string EXAMPLES = std::string(KINDRED_SOURCE) + "/examples";
const std::string BROKEN = std::string(KINDRED_SOURCE) + "/testdata/scan/broken.php";
const std::string PROJECT = EXAMPLES + " " + BROKEN;

class Scan : public testing::Test {
 protected:
  std::string out = makeTempDir();
  void TearDown() override { fs::remove_all(out); }

  ProgramRun scan(const std::string& options) {
    return runProgram(std::string(KINDRED_PATH) + " scan -o " + out + " " + options);
  }
};

TEST_F(Scan, FindsTheCopyWithTheDifferentGuard) {
  ProgramRun run = scan("-j 2 " + PROJECT);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("not scanned: " + BROKEN + ":2: syntax error"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("7 files, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", 1 suspicious, "), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find('\033'), std::string::npos) << "control characters off a terminal";

  std::string bugs = readFile(out + "/bugs.txt");
  EXPECT_EQ(bugs.rfind("Rank score: 2 * 2 =4  buggy score: 4 ", 0), 0u) << bugs;
  EXPECT_NE(bugs.find("LINE:8:6 "), std::string::npos);
  EXPECT_NE(bugs.find("LINE:27:6 "), std::string::npos);
  EXPECT_NE(readFile(out + "/clusters.txt").find(bugs.substr(bugs.find('\n') + 1, 40)), std::string::npos);

  std::string json = readFile(out + "/report.json");
  EXPECT_NE(json.find("\"condition\": \"$guest -> years > 2 && $guest -> verified\""), std::string::npos);
  EXPECT_NE(readFile(out + "/report.sarif").find("\"ruleId\": \"inconsistent-clone\""), std::string::npos);

  std::string html = readFile(out + "/report.html");
  std::string page = EXAMPLES.substr(1) + "/shop/discounts.php.html";
  // The copies are the two functions; the guard that differs is inside them.
  EXPECT_NE(html.find("<a href=\"" + page + "#line24\">24</a>"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"" + page + "#line27\">if at line 27</a>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"why\">The condition is `$member -&gt; years &gt; 2` in copy 1 ("), std::string::npos);
  EXPECT_NE(html.find("<em class=\"diff\">"), std::string::npos);
  std::string source = readFile(out + "/" + page);
  size_t line27 = source.find("<span id=\"line27\">");
  ASSERT_NE(line27, std::string::npos);
  // Inside a highlighted run: a <mark> opens before it, and no </mark> after that (npos + 1 is 0).
  EXPECT_GT(source.rfind("<mark>", line27) + 1, source.rfind("</mark>", line27) + 1);
}

// The report file holds exactly what the bug filter prints for the cluster.
TEST_F(Scan, ReportsClustersAsTheBugFilterDoes) {
  ASSERT_EQ(scan(PROJECT).status, 0);
  std::string bugs = readFile(out + "/bugs.txt");
  std::string cluster = bugs.substr(bugs.find('\n') + 1);
  ProgramRun filter = runProgram(KINDRED_BUGS_PATH, cluster);
  EXPECT_EQ(filter.out, bugs);
}

// One worker judges the clusters as the files' trees arrive; several judge
// them side by side with engines of their own. The results are the same.
TEST_F(Scan, OneWorkerAndSeveralAgree) {
  auto results = [&](const std::string& jobs) {
    EXPECT_EQ(scan(jobs + " " + PROJECT).status, 0);
    std::string json = readFile(out + "/report.json");
    size_t seconds = json.find("\"seconds\"");
    if (seconds != std::string::npos) json.erase(seconds, json.find('\n', seconds) - seconds);
    return readFile(out + "/clusters.txt") + readFile(out + "/bugs.txt") + json;
  };
  std::string alone = results("-j 1");
  EXPECT_NE(alone.find("Rank score"), std::string::npos);
  EXPECT_EQ(results("-j 4"), alone);
}

// The vectors the scan writes on its threads are kindred-vec's, byte for byte.
TEST_F(Scan, VectorFilesAreKindredVecs) {
  ASSERT_EQ(scan("--vectors -j 3 " + EXAMPLES).status, 0);
  for (const char* source : {"/shop/cart.php", "/shop/discounts.php", "/util/lists.php"}) {
    std::string vectors = out + "/expected.vec";
    ProgramRun alone = runProgram(std::string(KINDRED_VEC_PATH) + " -o " + vectors + " " + EXAMPLES + source);
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(readFile(out + "/vectors/" + EXAMPLES.substr(1) + source + ".vec"), readFile(vectors)) << source;
  }
}

TEST_F(Scan, ExitStatuses) {
  EXPECT_EQ(scan("--fail-on-bugs " + PROJECT).status, 3);
  ProgramRun quiet = scan("--fail-on-bugs --exclude shop --exclude nothing/ " + PROJECT);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "kindred: --exclude 'nothing/' matched nothing\n");
  EXPECT_NE(quiet.out.find("4 files, "), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find(", 0 suspicious"), std::string::npos) << quiet.out;
  // The example project is about a third duplicated.
  EXPECT_EQ(scan("--threshold 20 " + EXAMPLES).status, 4);
  EXPECT_EQ(scan("--threshold 50 " + EXAMPLES).status, 0);
  EXPECT_EQ(scan("--threshold 20 --fail-on-bugs " + EXAMPLES).status, 3);
  EXPECT_EQ(scan(EXAMPLES + "/missing").status, 2);
  EXPECT_EQ(runProgram(std::string(KINDRED_PATH) + " scan -o /proc/kindred " + PROJECT).status, 2);
  for (const char* bad : {"scan", "scan -j 0 x", "scan --bogus x", "scan --exclude '#x' x", "frobnicate"})
    EXPECT_EQ(runProgram(std::string(KINDRED_PATH) + " " + bad).status, 1) << bad;
  ProgramRun help = runProgram(std::string(KINDRED_PATH) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kindred scan", 0), 0u);
}

}  // namespace

namespace {

// The HTML report as a browser builds it; skipped where no chromium is installed.
TEST_F(Scan, BrowserShowsTheSuspiciousClusterAndItsLinks) {
  if (system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
  ASSERT_EQ(scan(PROJECT).status, 0);
  std::string profile = makeTempDir();
  std::string flags = "--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking "
                      "--disable-component-update --disable-sync --user-data-dir=" + profile;
  if (geteuid() == 0) flags += " --no-sandbox";  // chromium refuses to start as root otherwise
  ProgramRun browser = runProgram("chromium " + flags + " --dump-dom file://" + out + "/report.html");
  fs::remove_all(profile);
  ASSERT_EQ(browser.status, 0) << browser.err;
  const std::string& dom = browser.out;
  size_t suspicious = dom.find("<h2 id=\"suspicious\">");
  size_t cluster = dom.find("<details class=\"cluster suspicious\"");
  ASSERT_NE(cluster, std::string::npos) << dom;
  size_t clusterEnd = dom.find("</details>\n</details>", cluster);  // its fields' legend, then itself
  EXPECT_LT(suspicious, cluster);
  EXPECT_LT(clusterEnd, dom.find("<h2 id=\"all\">"));
  std::string shown = dom.substr(cluster, clusterEnd - cluster);
  EXPECT_NE(shown.find(" open=\"\""), std::string::npos) << "the first classes are open";
  EXPECT_NE(shown.find("<em class=\"diff\">"), std::string::npos);
  std::string page = EXAMPLES.substr(1) + "/shop/discounts.php.html";
  EXPECT_NE(shown.find("href=\"" + page + "#line8\""), std::string::npos);
  EXPECT_NE(shown.find("<details class=\"raw\"><summary>"), std::string::npos) << "the raw fields are folded";
  EXPECT_TRUE(fs::exists(out + "/" + page));
  // The chart's bars lead to the lists of their folders' classes.
  EXPECT_LT(dom.find("<svg class=\"chart\""), suspicious);
  EXPECT_NE(dom.find("<a href=\"#folder1\">"), std::string::npos);
  EXPECT_NE(dom.find("id=\"folder1\""), std::string::npos);
}

}  // namespace
