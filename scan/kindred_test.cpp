// kindred scan end to end, on the example project (whose guest discount is a
// copy of the member discount with a different guard) and a broken file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
  EXPECT_NE(html.find("class=\"differs\""), std::string::npos);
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

// A copy of the example project in a folder of its own, and a folder beside it.
class ScanCopy : public Scan {
 protected:
  std::string project = makeTempDir();
  std::string outside = makeTempDir();

  void SetUp() override { fs::copy(EXAMPLES, project, fs::copy_options::recursive); }
  void TearDown() override {
    Scan::TearDown();
    fs::remove_all(project);
    fs::remove_all(outside);
  }

  // Every file the scan wrote, one after another.
  std::string everythingWritten() {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(out))
      if (entry.is_regular_file()) all += readFile(entry.path());
    return all;
  }
};

// The example project with a lone CR at the end of each line, as old Mac
// editors wrote: its clones lie on the same lines as with line feeds.
TEST_F(ScanCopy, CountsLinesEndedByCarriageReturns) {
  for (const auto& entry : fs::recursive_directory_iterator(project)) {
    if (entry.path().extension() != ".php") continue;
    std::string text = readFile(entry.path());
    std::replace(text.begin(), text.end(), '\n', '\r');
    std::ofstream(entry.path(), std::ios::binary) << text;
  }
  ASSERT_EQ(scan(project).status, 0);
  std::string bugs = readFile(out + "/bugs.txt");
  EXPECT_NE(bugs.find("LINE:8:6 "), std::string::npos) << bugs;
  EXPECT_NE(bugs.find("LINE:27:6 "), std::string::npos) << bugs;
  std::string page = readFile(out + "/" + project.substr(1) + "/shop/discounts.php.html");
  EXPECT_NE(page.find("<span id=\"line27\">"), std::string::npos);
}

// A copy of a shop file holding a password, outside the project, linked into it.
TEST_F(ScanCopy, LeavesLinksOutOfTheProjectUnlessTold) {
  std::string shop = readFile(project + "/shop/discounts.php");
  std::string secret = "<?php // password: hunter2\n" + shop.substr(shop.find('\n') + 1);
  std::ofstream(outside + "/secret.php") << secret;
  fs::create_symlink(outside + "/secret.php", project + "/shop/secret.php");
  ASSERT_EQ(scan(project).status, 0);
  EXPECT_EQ(everythingWritten().find("hunter2"), std::string::npos);
  ASSERT_EQ(scan("--follow-links " + project).status, 0);
  EXPECT_NE(everythingWritten().find("hunter2"), std::string::npos);
}

// The reports of the first scan, inside the project, are not scanned by the second.
TEST_F(ScanCopy, NeverScansItsOwnReports) {
  std::string options = "--ext php,html -o " + project + "/report " + project;
  ProgramRun first = runProgram(std::string(KINDRED_PATH) + " scan " + options);
  ASSERT_EQ(first.status, 0) << first.err;
  ProgramRun second = runProgram(std::string(KINDRED_PATH) + " scan " + options);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("\n6 files, "), std::string::npos) << second.out;
}

// Root reads everything: the scan then runs as nobody.
TEST_F(ScanCopy, ListsAnUnreadableFolderOrFileAsNotScanned) {
  fs::create_directory(project + "/locked");
  fs::copy(project + "/shop/cart.php", project + "/locked/cart.php");
  for (const std::string& folder : {project, project + "/shop", project + "/util", out})
    fs::permissions(folder, fs::perms::all);
  fs::permissions(project + "/locked", fs::perms::none);
  fs::permissions(project + "/shop/cart.php", fs::perms::none);
  std::string asNobody = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  ProgramRun run = runProgram(asNobody + KINDRED_PATH + " scan -o " + out + " " + project);
  fs::permissions(project + "/locked", fs::perms::owner_all);
  for (const char* listed : {"/locked: cannot read the folder: ", "/shop/cart.php: cannot open: "})
    EXPECT_NE(run.out.find("not scanned: " + project + listed + "Permission denied\n"), std::string::npos)
        << run.out << run.err;
}

// A broken file whose name would turn a terminal red: every program that
// names it prints the escape as text.
TEST_F(ScanCopy, EscapesControlBytesInTheNamesItPrints) {
  std::string name = project + "/red\033[31m.php";
  std::ofstream(name) << "<?php $a = ;\n";
  std::string quoted = "'" + name + "'";
  const std::string commands[] = {
      std::string(KINDRED_PATH) + " scan -o " + out + " " + project,
      std::string(KINDRED_VEC_PATH) + " " + quoted,
      std::string(KINDRED_TREE_PATH) + " " + quoted,
      std::string(KINDRED_GROUP_PATH) + " " + quoted + ".vec",
      "printf '1\\t\\tdist:0\\t\\tFILE %s LINE:1:1 TBID:0 TEID:1\\n' " + quoted + " | " + KINDRED_BUGS_PATH,
  };
  for (const std::string& command : commands) {
    ProgramRun run = runProgram(command);
    std::string printed = run.out + run.err;
    EXPECT_EQ(printed.find('\033'), std::string::npos) << command << "\n" << printed;
    EXPECT_NE(printed.find(project + "/red\\x1b[31m.php"), std::string::npos) << command << "\n" << printed;
  }
}

}  // namespace

namespace {

bool haveBrowser() { return system("command -v chromium >/dev/null 2>&1") == 0; }

// The page at path as a headless chromium builds it, scripts run.
ProgramRun browserDom(const std::string& path) {
  std::string url = "file://";
  for (unsigned char c : path) {
    char escaped[4];
    snprintf(escaped, sizeof escaped, "%%%02X", c);
    url += isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' ? std::string(1, char(c)) : escaped;
  }
  std::string profile = makeTempDir();
  std::string flags = "--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking "
                      "--disable-component-update --disable-sync --user-data-dir=" + profile;
  if (geteuid() == 0) flags += " --no-sandbox";  // chromium refuses to start as root otherwise
  ProgramRun browser = runProgram("chromium " + flags + " --dump-dom '" + url + "'");
  fs::remove_all(profile);
  return browser;
}

// The HTML report as a browser builds it; skipped where no chromium is installed.
TEST_F(Scan, BrowserShowsTheSuspiciousClusterAndItsLinks) {
  if (!haveBrowser()) GTEST_SKIP() << "chromium is not installed";
  ASSERT_EQ(scan(PROJECT).status, 0);
  ProgramRun browser = browserDom(out + "/report.html");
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
  EXPECT_NE(shown.find("class=\"differs\""), std::string::npos);
  std::string page = EXAMPLES.substr(1) + "/shop/discounts.php.html";
  EXPECT_NE(shown.find("href=\"" + page + "#line8\""), std::string::npos);
  EXPECT_NE(shown.find("<details class=\"raw\"><summary>"), std::string::npos) << "the raw fields are folded";
  EXPECT_TRUE(fs::exists(out + "/" + page));
  // The chart's bars lead to the lists of their folders' classes.
  EXPECT_LT(dom.find("<svg class=\"chart\""), suspicious);
  EXPECT_NE(dom.find("<a href=\"#folder1\">"), std::string::npos);
  EXPECT_NE(dom.find("id=\"folder1\""), std::string::npos);
}

// A copy named to break out of the markup and run a script, which would add
// a <pwned> element: neither the report nor the copy's page runs it.
TEST_F(ScanCopy, BrowserRunsNothingAHostileNameHolds) {
  if (!haveBrowser()) GTEST_SKIP() << "chromium is not installed";
  std::string hostile = "\"'><svg onload=\"document.body.appendChild(document.createElement('pwned'))\">&amp;.php";
  fs::copy(project + "/shop/discounts.php", project + "/shop/" + hostile);
  ASSERT_EQ(scan(project).status, 0);
  for (const std::string& page : {out + "/report.html", out + "/" + project.substr(1) + "/shop/" + hostile + ".html"}) {
    ProgramRun browser = browserDom(page);
    ASSERT_EQ(browser.status, 0) << browser.err;
    EXPECT_NE(browser.out.find("createElement('pwned')"), std::string::npos) << page << "\n" << browser.out;
    EXPECT_EQ(browser.out.find("<pwned>"), std::string::npos) << page;
  }
}

}  // namespace
