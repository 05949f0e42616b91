// kindred scan end to end, on the example project (whose guest discount is a
// copy of the member discount with a different guard) and a broken file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "testing/run_program.h"
#include "version.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string EXAMPLES = std::string(KINDRED_SOURCE) + "/examples";
const std::string BROKEN = std::string(KINDRED_SOURCE) + "/testdata/scan/broken.php";
const std::string PROJECT = EXAMPLES + " " + BROKEN;
// How the reports name the example's files: from the top of the git work
// tree that holds the sources, else from the folder scanned.
const std::string EXAMPLES_SHOWN =
    system(("git -C " + std::string(KINDRED_SOURCE) + " rev-parse --show-toplevel >/dev/null 2>&1").c_str()) == 0
        ? "examples/"
        : "";

class Scan : public testing::Test {
 protected:
  std::string out = makeTempDir();
  std::string scratch = makeTempDir();  ///< for what is not the report
  void TearDown() override {
    fs::remove_all(out);
    fs::remove_all(scratch);
  }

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
  EXPECT_NE(html.find("<p class=\"why\">Copy 1 (examples/shop/discounts.php:5) is not under `$guest -&gt; verified` (in "
                      "`if ($guest -&gt; years &gt; 2 &amp;&amp; $guest -&gt; verified)`), which guards copy 2."),
            std::string::npos);
  EXPECT_NE(html.find("<em class=\"diff\">"), std::string::npos);
  std::string source = readFile(out + "/" + page);
  size_t line27 = source.find("<span id=\"line27\">");
  ASSERT_NE(line27, std::string::npos);
  // Inside a highlighted run: a <mark> opens before it, and no </mark> after that (npos + 1 is 0).
  EXPECT_GT(source.rfind("<mark>", line27) + 1, source.rfind("</mark>", line27) + 1);
}

// PHP and Java in one run: each is cut and judged by its own language, and
// no class holds copies of both.
TEST_F(Scan, PhpAndJavaInOneRun) {
  std::string java = std::string(KINDRED_SOURCE) + "/testdata/java/Copies.java";
  ProgramRun run = scan("--ext .php,.java " + EXAMPLES + " " + java);
  ASSERT_EQ(run.status, 0) << run.err;
  // The guard grown in the PHP discount rules and in their Java copy.
  EXPECT_NE(run.out.find(", 2 suspicious, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(examples/java/Discounts.java:6) is not under `guest . verified` (in `if (guest . years > 2 && "
                         "guest . verified)`), which guards copy 2."),
            std::string::npos)
      << run.out;
  std::istringstream clusters(readFile(out + "/clusters.txt"));
  std::set<std::string> extensions;
  bool javaCopies = false;
  for (std::string line; std::getline(clusters, line);) {
    if (line.empty()) {
      EXPECT_LE(extensions.size(), 1u) << "a class of two languages";
      extensions.clear();
      continue;
    }
    std::string file = line.substr(line.find("FILE ") + 5);
    file = file.substr(0, file.find(" LINE:"));
    extensions.insert(fs::path(file).extension());
    javaCopies = javaCopies || file == java;
  }
  EXPECT_TRUE(javaCopies);
}

// PHP and C in one run: the C copy that lost a check is found beside the
// PHP one, and each report names the C file.
TEST_F(Scan, PhpAndCInOneRun) {
  ProgramRun run = scan("--ext .php,.c,.h " + EXAMPLES);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(", 2 suspicious, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Copy 2 (" + EXAMPLES_SHOWN + "c/records.c:40) is not under `r -> name != NULL` (in "
                         "`if (r -> name != NULL && r -> size > 0)`), which guards copy 1."),
            std::string::npos)
      << run.out;
  json report = json::parse(readFile(out + "/report.json"));
  bool cSuspicious = false;
  for (const json& cloneClass : report["classes"]) {
    std::set<std::string> extensions;
    for (const json& copy : cloneClass["clones"]) extensions.insert(fs::path(copy["file"].get<std::string>()).extension());
    EXPECT_EQ(extensions.size(), 1u) << "a class of two languages";
    cSuspicious = cSuspicious || (cloneClass["suspicious"] && extensions.count(".c"));
  }
  EXPECT_TRUE(cSuspicious);
  EXPECT_NE(readFile(out + "/report.sarif").find("c/records.c"), std::string::npos);
  EXPECT_NE(readFile(out + "/report.html").find("records.c"), std::string::npos);
  EXPECT_NE(readFile(out + "/report.cpd.xml").find("records.c"), std::string::npos);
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
    // The run object holds the time and the threads, which differ.
    std::string json = readFile(out + "/report.json");
    size_t run = json.find("\"run\"");
    if (run != std::string::npos) json.erase(run, json.find('}', run) - run);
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
  EXPECT_EQ(scan("--baseline " + EXAMPLES + "/missing.json " + EXAMPLES).status, 2);
  EXPECT_EQ(scan("-o " + EXAMPLES + " " + EXAMPLES).status, 2) << "a folder that is not a report is never replaced";
  EXPECT_EQ(runProgram(std::string(KINDRED_PATH) + " scan -o /proc/kindred " + PROJECT).status, 2);
  for (const char* bad : {"scan", "scan -j 0 x", "scan --bogus x", "scan --exclude '#x' x", "frobnicate"})
    EXPECT_EQ(runProgram(std::string(KINDRED_PATH) + " " + bad).status, 1) << bad;
  ProgramRun help = runProgram(std::string(KINDRED_PATH) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kindred scan", 0), 0u);
}

// The console names the suspicious classes with the reports' sentence, an
// empty scan says so, and every status but 0 comes with its reason on one
// line; --quiet keeps only that line. The example project is 70 of 205
// lines duplicated: 34.146%.
TEST_F(Scan, ConsoleSaysWhatMatters) {
  std::string empty = scratch + "/empty";
  fs::create_directory(empty);
  const std::string suspicious =
      "suspicious classes, likeliest first:\n"
      "  class 2 (2 copies): Copy 1 (" + EXAMPLES_SHOWN + "shop/discounts.php:5) is not under `$guest -> verified`";
  struct Case {
    std::string options;
    int status;
    std::string shown;  ///< a part of standard output, "" for none of it
    std::string err;    ///< all of standard error
  };
  const Case cases[] = {
      {EXAMPLES, 0, suspicious, ""},
      {EXAMPLES, 0, "\n6 files, 205 lines, 3 clone classes, 70 duplicated lines (34.1%), 1 suspicious, ", ""},
      {"--fail-on-bugs " + EXAMPLES, 3, suspicious, "kindred: 1 suspicious class found, and --fail-on-bugs fails on any\n"},
      {"--threshold 20 " + EXAMPLES, 4, "(34.1%)", "kindred: 34.1% of the lines duplicated, over --threshold 20%\n"},
      // 34.1% would not be above 34.1: the figure takes the decimal that tells.
      {"--threshold 34.1 " + EXAMPLES, 4, "(34.15%)", "kindred: 34.15% of the lines duplicated, over --threshold 34.1%\n"},
      {"--threshold 34.14 " + EXAMPLES, 4, "(34.15%)", "kindred: 34.15% of the lines duplicated, over --threshold 34.14%\n"},
      {"--threshold 34.2 " + EXAMPLES, 0, "(34.1%)", ""},
      {"--quiet " + EXAMPLES, 0, "", ""},
      {"-q --fail-on-bugs " + EXAMPLES, 3, "", "kindred: 1 suspicious class found, and --fail-on-bugs fails on any\n"},
      {"--quiet --no-quiet " + EXAMPLES, 0, suspicious, ""},
      {"--fail-on-empty " + EXAMPLES, 0, suspicious, ""},
      {empty, 0, "nothing scanned: no .php file found\n0 files, 0 lines, ", ""},
      {"--ext inc,tpl " + empty, 0, "nothing scanned: no .inc, .tpl file found\n", ""},
      {"--fail-on-empty " + empty, 5, "nothing scanned", "kindred: no source file found, and --fail-on-empty fails on that\n"},
      {"--fail-on-empty --quiet " + empty, 5, "", "kindred: no source file found, and --fail-on-empty fails on that\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = scan(c.options);
    EXPECT_EQ(run.status, c.status) << c.options;
    if (c.shown.empty())
      EXPECT_EQ(run.out, "") << c.options;
    else
      EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.options << "\n" << run.out;
    EXPECT_EQ(run.err, c.err) << c.options;
  }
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

// The reports of the first scan, inside the project, are not scanned by the
// second, nor what a killed scan left beside them.
TEST_F(ScanCopy, NeverScansItsOwnReports) {
  std::string options = "--ext php,html -o " + project + "/report " + project;
  ProgramRun first = runProgram(std::string(KINDRED_PATH) + " scan " + options);
  ASSERT_EQ(first.status, 0) << first.err;
  // What a scan killed while filling its fresh folder leaves beside the report.
  fs::create_directory(project + "/.report.part-k1lled00");
  fs::copy(project + "/shop/cart.php", project + "/.report.part-k1lled00/cart.php");
  ProgramRun second = runProgram(std::string(KINDRED_PATH) + " scan " + options);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("\n6 files, "), std::string::npos) << second.out;
}

// Every switch has a --no- form, and the last word wins, over the
// project's .kindred.json too, which may name either form. The project has
// one more file in each of an ignored folder, vendor/ and a link out of it.
TEST_F(ScanCopy, CommandLineUndoesTheSwitchesOfTheConfig) {
  fs::create_directories(project + "/ignored");
  fs::create_directories(project + "/vendor");
  fs::copy(project + "/shop/cart.php", project + "/ignored/cart.php");
  fs::copy(project + "/shop/cart.php", project + "/vendor/cart.php");
  fs::copy(project + "/shop/cart.php", outside + "/cart.php");
  fs::create_symlink(outside + "/cart.php", project + "/linked.php");
  std::ofstream(project + "/.gitignore") << "ignored/\n";
  struct Case {
    const char* config;
    const char* options;
    const char* seen;  ///< the status, the files scanned, what else was written
  };
  const Case cases[] = {
      {"{}", "", "status 0, 6 files"},
      {R"({"fail-on-bugs": true})", "", "status 3, 6 files"},
      {R"({"fail-on-bugs": true})", "--no-fail-on-bugs", "status 0, 6 files"},
      {R"({"no-fail-on-bugs": false})", "", "status 3, 6 files"},
      {"{}", "--fail-on-bugs --no-fail-on-bugs", "status 0, 6 files"},
      {"{}", "--no-fail-on-bugs --fail-on-bugs", "status 3, 6 files"},
      {R"({"no-gitignore": true})", "", "status 0, 7 files"},
      {R"({"no-gitignore": true})", "--gitignore", "status 0, 6 files"},
      {R"({"gitignore": false})", "", "status 0, 7 files"},
      {R"({"include-vendor": true})", "", "status 0, 7 files"},
      {R"({"include-vendor": true})", "--no-include-vendor", "status 0, 6 files"},
      {R"({"follow-links": true})", "", "status 0, 7 files"},
      {R"({"follow-links": true})", "--no-follow-links", "status 0, 6 files"},
      {R"({"vectors": true, "verbose": true})", "", "status 0, 6 files, vectors, stage times"},
      {R"({"vectors": true, "verbose": true})", "--no-vectors --no-verbose", "status 0, 6 files"},
      {R"({"quiet": true, "fail-on-bugs": true})", "", "status 3, no summary"},
      {R"({"quiet": true})", "--no-quiet", "status 0, 6 files"},
  };
  for (const Case& c : cases) {
    std::ofstream(project + "/.kindred.json") << c.config;
    ProgramRun run = scan(std::string(c.options) + " " + project);
    size_t summary = run.out.rfind(" files, ");
    size_t line = run.out.rfind('\n', summary) + 1;  // npos + 1: the first line
    std::string seen = "status " + std::to_string(run.status) + ", " +
                       (summary == std::string::npos ? "no summary" : run.out.substr(line, summary - line) + " files");
    if (fs::exists(out + "/vectors")) seen += ", vectors";
    if (run.err.find("peak memory") != std::string::npos) seen += ", stage times";
    EXPECT_EQ(seen, c.seen) << c.config << " " << c.options << "\n" << run.err;
  }
}

// A table of messages copied into a second file is a class of data: listed
// after the code and counted on the console; --only (or the config's
// "only", which the command line's replaces) chooses what is reported, and
// the counts and the exit status follow.
TEST_F(ScanCopy, OnlyChoosesTheKindsReported) {
  std::string table = "<?php\nfunction messages() {\n  return array(\n";
  for (int i = 0; i < 12; i++)
    table += "    'key" + std::to_string(i) + "' => 'The message number " + std::to_string(i) + "',\n";
  table += "  );\n}\n";
  std::ofstream(project + "/util/en.php") << table;
  std::ofstream(project + "/util/de.php") << table;
  auto kinds = [&] {
    std::string seen;
    json report = json::parse(readFile(out + "/report.json"));
    for (const json& cluster : report["classes"])
      seen += cluster["kind"].get<std::string>() + " ";
    return seen;
  };
  ProgramRun all = scan("--fail-on-bugs --sarif all " + project);
  EXPECT_EQ(all.status, 3) << all.err;
  EXPECT_EQ(kinds(), "data code code code ");
  EXPECT_NE(all.out.find("\nnot listed: 1 data classes (in the report, or choose with --only)\n"), std::string::npos)
      << all.out;
  EXPECT_NE(readFile(out + "/report.sarif").find("\"kind\": \"data\""), std::string::npos);
  std::string html = readFile(out + "/report.html");
  EXPECT_NE(html.find("<details class=\"kind\"><summary>1 data class: "), std::string::npos);

  struct Case {
    const char* config;
    const char* options;
    const char* seen;  ///< the status and the kinds reported
  };
  const Case cases[] = {
      {"{}", "--only code --fail-on-bugs", "status 3: code code code "},
      {"{}", "--only data --fail-on-bugs", "status 0: data "},
      {"{}", "--only data --only code", "status 0: data code code code "},
      {"{}", "--only boilerplate --fail-on-empty", "status 0: "},
      {R"({"only": "data"})", "", "status 0: data "},
      {R"({"only": "data"})", "--only code,boilerplate", "status 0: code code code "},
  };
  for (const Case& c : cases) {
    std::ofstream(project + "/.kindred.json") << c.config;
    ProgramRun run = scan(std::string(c.options) + " " + project);
    EXPECT_EQ("status " + std::to_string(run.status) + ": " + kinds(), c.seen) << c.config << " " << c.options;
  }
  ProgramRun code = scan("--only code --threshold 100 " + project);
  EXPECT_NE(code.out.find("\nfiltered by --only code: 1 of 4 classes is data or boilerplate\n"), std::string::npos)
      << code.out;
  EXPECT_EQ(readFile(out + "/clusters.txt").find("en.php"), std::string::npos);
  ProgramRun refused = scan("--only cod " + project);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kindred: --only takes a comma-separated list of the kinds code, data and boilerplate, not \"cod\"\n");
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
  ProgramRun run = runProgram(asNobody + KINDRED_PATH + " scan -o " + out + "/report " + project);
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

// Misuse is one line that names the option as it was written and the bad
// value; a name that is not an option's, a prefix of one included, is
// refused with the names it may have meant.
TEST_F(Scan, OptionErrorsNameTheOption) {
  struct Case {
    std::string options;
    const char* message;  ///< all of standard error, after "kindred: "
  };
  const Case cases[] = {
      {"--bogus", "unknown option --bogus (see kindred --help)"},
      {"--min-token 5", "unknown option --min-token, did you mean --min-tokens? (see kindred --help)"},
      {"--fail-on-bug", "unknown option --fail-on-bug, did you mean --fail-on-bugs? (see kindred --help)"},
      {"--fial-on-bugs", "unknown option --fial-on-bugs, did you mean --fail-on-bugs? (see kindred --help)"},
      {"--out elsewhere", "unknown option --out, did you mean --output? (see kindred --help)"},
      {"--ex shop", "unknown option --ex, did you mean --ext or --exclude? (see kindred --help)"},
      {"--v", "unknown option --v, did you mean --vectors, --verbose or --version? (see kindred --help)"},
      {"--no-vector", "unknown option --no-vector, did you mean --no-vectors? (see kindred --help)"},
      {"--no-jobs 2", "unknown option --no-jobs, did you mean --jobs? (see kindred --help)"},
      {"--$(printf '\\033')[31m", "unknown option --\\x1b[31m (see kindred --help)"},
      {"-Q", "unknown option -Q (see kindred --help)"},
      {"--vectors=yes", "--vectors takes no value (see kindred --help)"},
      {"--schedular tcp://host:8786", "unknown option --schedular, did you mean --scheduler? (see kindred --help)"},
      {"--schedulers tcp://host:8786", "unknown option --schedulers, did you mean --scheduler? (see kindred --help)"},
      {"-j 0", "--jobs takes a whole number from 1 to 4096, not \"0\""},
      {"-vj2.5", "--jobs takes a whole number from 1 to 4096, not \"2.5\""},
      {"--similarity=120", "--similarity takes a percentage from 1 to 100, not \"120\""},
      {"--exclude '#shop'", "--exclude takes a gitignore pattern that leaves something out, not \"#shop\""},
      {"--ext ,", "--ext takes a comma-separated list of extensions, not \",\""},
      {"--max-memory 2GB", "--max-memory takes a size such as 512M or 2G, not \"2GB\""},
      {"--output=", "--output takes a folder, not \"\""},
      {"--accept 0", "--accept takes a comma-separated list of class ids such as 3,7, not \"0\""},
      {"--accept 3,,4", "--accept takes a comma-separated list of class ids such as 3,7, not \"3,,4\""},
      {"--accept-reason why", "--accept-reason goes with --accept (see kindred --help)"},
      {"--accept 3 --local-cluster 2", "--accept runs no scan: give it without a cluster (see kindred --help)"},
      {"--sarif plain", "--sarif takes suspicious or all, not \"plain\""},
  };
  for (const Case& c : cases) {
    ProgramRun run = scan(c.options + " " + EXAMPLES);
    EXPECT_EQ(run.status, 1) << c.options;
    EXPECT_EQ(run.err, "kindred: " + std::string(c.message) + "\n") << c.options;
  }
  ProgramRun last = runProgram(KINDRED_PATH + std::string(" scan ") + EXAMPLES + " --jobs");
  EXPECT_EQ(last.err, "kindred: --jobs needs a value (see kindred --help)\n");
}

// A cluster naming a device or a fifo: the bug filter refuses the file at
// once instead of reading without end or waiting for a writer.
TEST_F(Scan, BugFilterReadsOnlyRegularFiles) {
  std::string fifo = scratch + "/pipe.php";
  ASSERT_EQ(runProgram("mkfifo " + fifo).status, 0);
  for (const std::string& file : {std::string("/dev/zero"), fifo}) {
    std::string line = "\t\tdist:0\t\tFILE " + file + " LINE:1:2 NODE_KIND:234 nVARs:0 NUM_NODE:5 TBID:1 TEID:3\n";
    ProgramRun run = runProgram("timeout 20 " + std::string(KINDRED_BUGS_PATH), "0" + line + "1" + line);
    EXPECT_EQ(run.status, 0) << file << "\n" << run.err;
    EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
  }
}

// A limit the process is already past stops the scan at once, with one
// line; a roomy one changes nothing; a bad size is misuse.
TEST_F(Scan, MaxMemory) {
  ProgramRun starved = scan("--max-memory 1M " + EXAMPLES);
  EXPECT_EQ(starved.status, 2);
  EXPECT_EQ(starved.err,
            "kindred: out of memory: the scan needs more than --max-memory 1M; scan fewer files at once or "
            "allow more\n");
  ProgramRun roomy = scan("--max-memory 4G " + EXAMPLES);
  EXPECT_EQ(roomy.status, 0) << roomy.err;
  EXPECT_NE(roomy.out.find("3 clone classes"), std::string::npos) << roomy.out;
  for (const char* bad : {"0", "2GB", "lots"})
    EXPECT_EQ(scan(std::string("--max-memory ") + bad + " " + EXAMPLES).status, 1) << bad;
}

// Under an address-space limit that leaves no room for the threads asked
// for, the scan says so in one line. (The sanitizers reserve more address
// space than any such limit leaves.)
TEST_F(Scan, AThreadThatCannotStartIsOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer";
#endif
  ProgramRun run = runProgram("ulimit -v 102400 && " + std::string(KINDRED_PATH) + " scan -j 64 -o " + out + " " +
                              EXAMPLES);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kindred: cannot start a thread: Resource temporarily unavailable\n");
}

// The stage commands hold to the limit as the scan does: past it, one line
// and status 2; within it, what they write is what they write without one.
TEST_F(Scan, StagesHoldToMaxMemory) {
  const std::string stage = std::string(KINDRED_PATH) + " stage ";
  const std::string list = scratch + "/files", units = scratch + "/units", classes = scratch + "/classes";
  ASSERT_EQ(runProgram(stage + "files --out " + list + " -- " + EXAMPLES).status, 0);
  ASSERT_EQ(runProgram(stage + "units --out " + units + " " + list + " -- " + EXAMPLES).status, 0);
  ASSERT_EQ(runProgram(stage + "classes --out " + classes + " " + units + " -- " + EXAMPLES).status, 0);
  const std::string starved = " -- --max-memory 1M " + EXAMPLES;
  const std::vector<std::string> stages = {
      "units --out " + scratch + "/u " + list, "classes --out " + scratch + "/c " + units,
      "verdicts --out " + scratch + "/v " + classes + ".judge.0"};
  for (const std::string& command : stages) {
    ProgramRun run = runProgram(stage + command + starved);
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_EQ(run.err,
              "kindred: out of memory: the scan needs more than --max-memory 1M; scan fewer files at once or "
              "allow more\n")
        << command;
  }
  ASSERT_EQ(runProgram(stage + "units --out " + scratch + "/u " + list + " -- --max-memory 4G " + EXAMPLES).status, 0);
  EXPECT_EQ(readFile(scratch + "/u"), readFile(units));
}

const std::string KINDRED = KINDRED_PATH;

TEST(Conventions, HelpAndVersionOfTheScan) {
  for (const char* help : {" scan -h", " scan --help", " help"}) {
    ProgramRun run = runProgram(KINDRED + help);
    EXPECT_EQ(run.status, 0) << help;
    EXPECT_EQ(run.out.rfind("Usage: kindred scan", 0), 0u) << help;
  }
  for (const char* version : {" --version", " scan --version"})
    EXPECT_EQ(runProgram(KINDRED + version).out, std::string("kindred ") + KINDRED_VERSION + "\n") << version;
}

// Every program of ours: -h and --help alike, --version, and a standard
// output that cannot take them fails the run.
TEST(Conventions, EveryProgramHelpsAndTellsItsVersion) {
  for (const char* program : {KINDRED_PATH, KINDRED_GROUP_PATH, KINDRED_TREE_PATH, KINDRED_TOKENS_PATH}) {
    std::string name = fs::path(program).filename();
    ProgramRun shortHelp = runProgram(std::string(program) + " -h"), longHelp = runProgram(std::string(program) + " --help");
    EXPECT_EQ(shortHelp.status, 0) << name;
    EXPECT_EQ(shortHelp.out.rfind("Usage: " + name, 0), 0u) << name << shortHelp.out;
    EXPECT_EQ(shortHelp.out, longHelp.out) << name;
    EXPECT_EQ(runProgram(std::string(program) + " --version").out, name + " " + KINDRED_VERSION + "\n");
    for (const char* option : {" --help", " --version"}) {
      ProgramRun full = runProgram(program + std::string(option) + " >/dev/full");
      EXPECT_NE(full.status, 0) << name << option;
      EXPECT_EQ(full.err, name + ": cannot write standard output: No space left on device\n") << name << option;
    }
  }
}

// What `make install` runs after the build: the installed programs run from
// anywhere, with the man page and the README beside them.
TEST(Install, InstallsProgramsThatRun) {
  std::string root = makeTempDir();
  ProgramRun install = runProgram("DESTDIR=" + root + " cmake --install " KINDRED_BUILD " --prefix /opt/kindred");
  ASSERT_EQ(install.status, 0) << install.err;
  std::string bin = root + "/opt/kindred/bin/";
  for (const char* program : {"kindred", "kindred-group", "kindred-tree", "kindred-vec", "kindred-bugs", "bandsplit"})
    EXPECT_TRUE(fs::exists(bin + program)) << program;
  ProgramRun scan = runProgram("cd " + root + " && " + bin + "kindred scan -o out " + EXAMPLES);
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(fs::exists(root + "/out/report.html"));
  std::string manual = readFile(root + "/opt/kindred/share/man/man1/kindred.1");
  EXPECT_EQ(manual.rfind(std::string(".TH KINDRED 1 \"December 2026\" \"kindred ") + KINDRED_VERSION + "\"", 0), 0u);
  EXPECT_TRUE(fs::exists(root + "/opt/kindred/share/doc/kindred/README.md"));
  fs::remove_all(root);
}

// Every option that the usage names is in the man page.
TEST(Install, ManualNamesEveryOption) {
  std::string usage = runProgram(KINDRED + " --help").out;
  std::string manual = readFile(std::string(KINDRED_SOURCE) + "/docs/kindred.1.in");
  size_t options = 0;
  for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    size_t end = usage.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    std::string name = usage.substr(at + 2, end - at - 2);
    std::string escaped;
    for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find("\\-\\-" + escaped), std::string::npos) << "--" << name;
    options++;
  }
  EXPECT_GT(options, 15u);
}

// Output that cannot be written fails the run, whatever was written before.
TEST(Conventions, FullStandardOutputFails) {
  std::string out = makeTempDir();
  ProgramRun run = runProgram(KINDRED + " scan -o " + out + "/report " + EXAMPLES + " >/dev/full");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kindred: cannot write standard output: No space left on device\n");
  ProgramRun tokens = runProgram(std::string(KINDRED_TOKENS_PATH) + " " + EXAMPLES + "/util/lists.php >/dev/full");
  EXPECT_NE(tokens.status, 0);
  fs::remove_all(out);
}

// The lines of text that hold word, each ended by a line feed.
std::string linesWith(const std::string& text, const std::string& word) {
  std::string found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(word) != std::string::npos) found += line + "\n";
  return found;
}

// Every program whose output cannot be written fails with one line that
// names the file, or standard output, and the reason.
TEST(WriteFailures, FullDeviceFailsEveryProgram) {
  std::string dir = makeTempDir();
  const std::string KINDRED = KINDRED_PATH, FULL = ": No space left on device\n", LISTS = EXAMPLES + "/util/lists.php";
  for (const char* name : {"lists", "strings"})
    runProgram(std::string(KINDRED_VEC_PATH) + " -m 10 -o " + dir + "/" + name + ".vec " + EXAMPLES + "/util/" + name +
               ".php");
  ASSERT_EQ(runProgram(KINDRED + " scan -o " + dir + "/report " + EXAMPLES).status, 0);
  std::string bugs = readFile(dir + "/report/bugs.txt");
  std::string cluster = bugs.substr(bugs.find('\n') + 1);  // without its rank line
  const struct {
    std::string command;
    int status;
    std::string message;
  } cases[] = {
      {KINDRED + " scan -o " + dir + "/again " + EXAMPLES + " >/dev/full", 2,
       "kindred: cannot write standard output" + FULL},
      {KINDRED + " stage files --out " + dir + "/files -- " + EXAMPLES + " >/dev/full", 2,
       "kindred: cannot write standard output" + FULL},
      {KINDRED + " stage files --out /dev/full -- " + EXAMPLES, 2, "kindred: cannot write /dev/full" + FULL},
      {std::string(KINDRED_VEC_PATH) + " -o /dev/full " + LISTS, 65,
       "kindred-vec: /dev/full: cannot write the vectors" + FULL},
      {std::string(KINDRED_GROUP_PATH) + " " + dir + "/lists.vec " + dir + "/strings.vec >/dev/full", 1,
       "kindred-group: cannot write standard output" + FULL},
      {std::string(KINDRED_BUGS_PATH) + " >/dev/full", 1, "kindred-bugs: cannot write standard output" + FULL},
      {std::string(KINDRED_TOKENS_PATH) + " " + LISTS + " >/dev/full", 2,
       "kindred-tokens: cannot write standard output" + FULL},
      {std::string(BANDSPLIT_PATH) + " 1 1 10 >/dev/full", 1,
       std::string(BANDSPLIT_PATH) + ": cannot write standard output" + FULL},
  };
  for (const auto& c : cases) {
    ProgramRun run = runProgram(c.command, cluster);
    EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.err;
    EXPECT_EQ(linesWith(run.err, "cannot"), c.message) << c.command;
  }
  fs::remove_all(dir);
}

// A folder on a file system of 64 KiB, to be filled; skipped where none can
// be mounted (mounting needs root).
class SmallDisk : public testing::Test {
 protected:
  std::string dir = makeTempDir();
  bool mounted = false;

  void SetUp() override {
    mounted = geteuid() == 0 && runProgram("mount -t tmpfs -o size=64k tmpfs " + dir).status == 0;
    if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  void TearDown() override {
    if (mounted) runProgram("umount " + dir);
    fs::remove_all(dir);
  }
  // Empties the disk but for the file copied, then fills it to leave freeKiB.
  void fill(const std::string& copied, int freeKiB) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    if (!copied.empty()) fs::copy_file(copied, dir + "/" + fs::path(copied).filename().string());
    runProgram("dd if=/dev/zero of=" + dir + "/fill bs=1k count=" + std::to_string(64 - freeKiB));
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
  }
};

// On a full disk: the reason, the file's own name, and no part of the
// file under it (nor a hidden one left beside).
TEST_F(SmallDisk, FullDiskFailsEveryProgramAndLeavesNoPartOfAFile) {
  const std::string LISTS = EXAMPLES + "/util/lists.php", FULL = ": No space left on device\n";
  const struct {
    std::string copied;
    int freeKiB;
    std::string command;
    int status;
    std::string message;  // a pattern
  } cases[] = {
      {"", 8, std::string(KINDRED_PATH) + " scan -o " + dir + "/report " + EXAMPLES, 2,
       "kindred: cannot write " + dir + "/report/[^\n]*" + FULL},
      {"", 0, std::string(KINDRED_PATH) + " stage files --out " + dir + "/files -- " + EXAMPLES, 2,
       "kindred: cannot write " + dir + "/files" + FULL},
      {"", 0, std::string(KINDRED_VEC_PATH) + " -o " + dir + "/lists.vec " + LISTS, 65,
       "kindred-vec: " + dir + "/lists.vec: cannot write the vectors" + FULL},
      {LISTS, 0, std::string(KINDRED_TREE_PATH) + " " + dir + "/lists.php", 1,
       "Error: cannot write dump file: " + dir + "/lists.php.grp" + FULL + "Error: cannot write dot file: " + dir +
           "/lists.php.dot" + FULL},
  };
  for (const auto& c : cases) {
    fill(c.copied, c.freeKiB);
    std::set<std::string> before = entries();
    ProgramRun run = runProgram(c.command);
    EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.err;
    EXPECT_TRUE(std::regex_match(linesWith(run.err, "cannot"), std::regex(c.message))) << c.command << "\n" << run.err;
    EXPECT_EQ(entries(), before) << c.command;
  }
}

// As root every file is readable: the scan runs as nobody there.
TEST_F(Scan, UnreadableFileFailsTheScan) {
  fs::copy(EXAMPLES, out + "/project", fs::copy_options::recursive);
  std::string hidden = out + "/project/shop/cart.php";
  fs::permissions(hidden, fs::perms::none);
  fs::permissions(out, fs::perms::all);
  std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  if (runProgram(asUser + KINDRED + " --version").status != 0)
    GTEST_SKIP() << "kindred cannot run as nobody from where it was built";
  ProgramRun run = runProgram(asUser + KINDRED + " scan -o " + out + "/report " + out + "/project");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.out.find("not scanned: " + hidden + ": cannot open: Permission denied"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(out + "/report/report.html")) << "the rest is reported";
  EXPECT_EQ(run.err, "kindred: 1 file or folder could not be read: not scanned, and missing from the report\n");
}

TEST_F(Scan, FilesFromAListOrStandardInput) {
  std::string list = EXAMPLES + "/shop/discounts.php\n\n" + EXAMPLES + "/util\n";
  ProgramRun piped = runProgram(KINDRED + " scan -o " + out + " --files-from -", list);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("3 files, "), std::string::npos) << piped.out;
  std::ofstream(scratch + "/list") << list;
  ProgramRun listed = scan("--fail-on-bugs --files-from " + scratch + "/list");
  EXPECT_EQ(listed.status, 3) << listed.err;
  ProgramRun nothing = runProgram(KINDRED + " scan -o " + out + " --files-from -", "");
  EXPECT_EQ(nothing.status, 0) << "nothing changed, nothing to scan: " << nothing.err;
  EXPECT_NE(nothing.out.find("0 files, "), std::string::npos) << nothing.out;
  ProgramRun missing = scan("--files-from " + scratch + "/missing");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "kindred: cannot read " + scratch + "/missing: No such file or directory\n");
}

TEST_F(Scan, ConfigFileAtTheRootOrNamed) {
  std::string project = scratch + "/project";
  fs::copy(EXAMPLES, project, fs::copy_options::recursive);
  std::ofstream(project + "/.kindred.json") << R"({"threshold": 20, "exclude": ["util/"], "fail-on-bugs": false})";
  ProgramRun configured = scan(project);
  EXPECT_EQ(configured.status, 4) << configured.err;
  EXPECT_NE(configured.out.find("4 files, "), std::string::npos) << "util/ left out: " << configured.out;
  EXPECT_EQ(scan("--threshold 50 " + project).status, 0) << "the command line wins";
  EXPECT_EQ(scan("--exclude shop/ " + project).out.find("1 file, "), 0u) << "lists add up";

  struct Case {
    const char* config;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {R"({"jobs": 2, "similarity": "90", "vectors": true})", 0, ""},
      {R"({"frobnicate": 1})", 1, ": unknown setting \"frobnicate\"\n"},
      {R"({"jobs": true})", 1, ": \"jobs\" must be a string or a number, or a list of them\n"},
      {R"({"vectors": "yes"})", 1, ": \"vectors\" must be true or false\n"},
      {R"({"jobs": 0})", 1, ": \"jobs\" takes a whole number from 1 to 4096, not \"0\"\n"},
      {R"({"help": true})", 1, ": unknown setting \"help\"\n"},
      {R"(["jobs"])", 1, ": must hold one JSON object\n"},
      {R"({"jobs": 2,})", 1, ": not valid JSON: parse error at line 1, column 12: "},
  };
  std::string named = scratch + "/named.json";
  for (const Case& c : cases) {
    std::ofstream(named) << c.config;
    ProgramRun run = scan("--config " + named + " " + EXAMPLES);
    EXPECT_EQ(run.status, c.status) << c.config << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.err.rfind("kindred: " + named + c.message, 0), 0u) << run.err;
    }
  }
  ProgramRun missing = scan("--config " + out + "/missing.json " + EXAMPLES);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "kindred: " + out + "/missing.json: No such file or directory\n");
}

// Every path below the folder with what it holds, to see that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    files[entry.path()] = entry.is_regular_file() ? readFile(entry.path()) : "";
  return files;
}

// A repository with an earlier report at its top, scanned in ways that name
// the work as the output folder: each is refused with one line, status 2,
// and nothing in or beside the repository changes.
TEST_F(Scan, NeverReplacesTheScannedTree) {
  std::string top = scratch + "/repo", sibling = scratch + "/home";
  fs::create_directories(top);
  fs::copy(EXAMPLES, top + "/src", fs::copy_options::recursive);
  ASSERT_EQ(scan(EXAMPLES).status, 0);
  fs::copy(out + "/report.json", top + "/report.json");
  fs::create_directories(top + "/.git");
  fs::copy(out, sibling, fs::copy_options::recursive);
  fs::create_directory_symlink(top, scratch + "/link");
  std::ofstream(scratch + "/secret") << "https://alice:token@example.com\n";
  std::ofstream(top + "/list") << "src/shop/cart.php\n" + scratch + "/secret\n";
  struct Case {
    const char* config;   ///< the repository's .kindred.json, if any
    std::string command;  ///< run in the repository's top
    const char* message;  ///< how the one line on standard error starts
  };
  const Case cases[] = {
      {"", "-o . --baseline report.json src", "kindred: cannot replace "},
      {R"({"output": "."})", ".", "kindred: ./.kindred.json: \"output\" must name a path strictly inside "},
      {R"({"output": "."})", top, "kindred: "},
      {R"({"output": "."})", scratch + "/link", "kindred: "},
      {"", "-o src src", "kindred: cannot replace "},
      {"", "-o " + scratch + "/link .", "kindred: cannot replace "},
      {R"({"output": "../home"})", ".", "kindred: ./.kindred.json: \"output\" must name a path strictly inside "},
      {R"({"files-from": "../secret"})", ".", "kindred: ./.kindred.json: \"files-from\" must name a path inside "},
      {R"({"files-from": "list"})", ".", "kindred: list:2: names a path outside "},
      {R"({"baseline": "../home/report.json"})", ".", "kindred: ./.kindred.json: \"baseline\" must name a path "},
  };
  for (const Case& c : cases) {
    fs::remove(top + "/.kindred.json");
    if (*c.config != '\0') std::ofstream(top + "/.kindred.json") << c.config;
    std::map<std::string, std::string> before = snapshot(scratch);
    ProgramRun run = runProgram("cd " + top + " && " + KINDRED + " scan " + c.command);
    EXPECT_EQ(run.status, 2) << c.config << " " << c.command;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.command << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.find("alice"), std::string::npos) << "a listed path is never shown";
    EXPECT_TRUE(snapshot(scratch) == before) << c.config << " " << c.command << ": a file changed";
  }
}

// A CI runner grants fewer CPUs than its machine has: by default the scan
// runs one thread per CPU of its affinity mask.
TEST_F(Scan, RunsAThreadPerGrantedCpu) {
  ProgramRun run = runProgram("taskset -c 0 " + KINDRED + " scan -o " + out + " " + EXAMPLES);
  if (run.status != 0 && run.err.find("taskset") != std::string::npos) GTEST_SKIP() << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(json::parse(readFile(out + "/report.json"))["run"]["workers"], 1) << run.err;
}

// On a terminal (script's) the progress line shows the stages and is
// cleared before the summary; elsewhere the scan writes no control bytes
// (FindsTheCopyWithTheDifferentGuard).
TEST_F(Scan, ProgressLineOnATerminal) {
  std::string typescript = scratch + "/typescript";
  ProgramRun run = runProgram("script -qec '" + KINDRED + " scan -o " + out + " " + EXAMPLES + "' " + typescript);
  if (run.status == -1 || run.err.find("script:") != std::string::npos) GTEST_SKIP() << "no terminal: " << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  std::string shown = readFile(typescript);
  EXPECT_NE(shown.find("\r\033[Kfinding files, 0s elapsed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\033[Klargest classes:"), std::string::npos) << "cleared before the summary: " << shown;
  // --quiet draws nothing there either, and leaves only the exit's reason.
  run = runProgram("script -qec '" + KINDRED + " scan --quiet --fail-on-bugs -o " + out + " " + EXAMPLES + "' " +
                   typescript);
  EXPECT_EQ(run.status, 3) << run.err;
  shown = readFile(typescript);
  EXPECT_EQ(shown.find("\033"), std::string::npos) << shown;
  EXPECT_NE(shown.find("kindred: 1 suspicious class found"), std::string::npos) << shown;
}

// A terminal of 30 columns: every drawing of the progress line fits in 29,
// so none wraps and leaves a stale line behind.
TEST_F(Scan, ProgressLineFitsANarrowTerminal) {
  std::string typescript = scratch + "/typescript";
  ProgramRun run = runProgram("script -qec 'stty cols 30 rows 10; " + KINDRED + " scan -o " + out + " " + EXAMPLES +
                              "' " + typescript);
  if (run.status == -1 || run.err.find("script:") != std::string::npos) GTEST_SKIP() << "no terminal: " << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  std::string shown = readFile(typescript);
  size_t drawings = 0;
  for (size_t at = shown.find("\r\033[K"); at != std::string::npos; at = shown.find("\r\033[K", at + 1)) {
    size_t start = at + 4, end = shown.find_first_of("\r\n", start);
    if (end == std::string::npos || shown.compare(end, 2, "\r\n") == 0) continue;  // the summary's lines
    EXPECT_LE(end - start, 29u) << shown.substr(start, end - start);
    drawings++;
  }
  EXPECT_GT(drawings, 2u) << shown;
  EXPECT_NE(shown.find("\r\033[Kfinding candidates\r"), std::string::npos) << "its time dropped: " << shown;
}

// A scan killed while it writes leaves the last report as it was, and the
// next scan clears what the killed one left.
TEST_F(Scan, KilledScanLeavesThePreviousReport) {
  std::string report = out + "/report", project = out + "/project";
  ASSERT_EQ(runProgram(KINDRED + " scan -o " + report + " " + EXAMPLES).status, 0);
  std::string previous = readFile(report + "/report.json");
  fs::create_directories(project);
  for (int i = 0; i < 600; i++) fs::copy(EXAMPLES + "/shop/cart.php", project + "/c" + std::to_string(i) + ".php");
  pid_t child = fork();
  if (child == 0) {
    execl(KINDRED_PATH, KINDRED_PATH, "scan", "--vectors", "-j", "1", "-o", report.c_str(), project.c_str(), nullptr);
    _exit(127);
  }
  auto writing = [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
      if (entry.path().filename().string().rfind(".report.part-", 0) == 0 && fs::exists(entry.path() / "vectors"))
        return true;
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!writing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(child, SIGKILL);
  int status;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the scan ended before it could be killed";
  EXPECT_EQ(readFile(report + "/report.json"), previous);
  EXPECT_FALSE(fs::exists(report + "/vectors"));
  ASSERT_EQ(runProgram(KINDRED + " scan -o " + report + " " + EXAMPLES + "/util").status, 0);
  EXPECT_FALSE(fs::exists(report + "/" + EXAMPLES.substr(1) + "/shop")) << "nothing stale from the scan before";
  size_t entries = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(out)) entries += entry.path().filename() != "project";
  EXPECT_EQ(entries, 1u) << "only the report is left";
}

// On a full disk the reason is given and no report is left half written:
// the last one stays. Needs a small file system of its own (a tmpfs in a
// mount namespace).
TEST_F(Scan, FullDiskKeepsTheLastReport) {
  std::string disk = out + "/disk";
  fs::create_directories(disk);
  std::string script = "mount -t tmpfs -o size=160k tmpfs " + disk + " || exit 99; " + KINDRED + " scan -o " + disk +
                       "/report " + EXAMPLES + "/util >/dev/null || exit 98; cp " + disk + "/report/report.json " +
                       out + "/previous.json; " + KINDRED + " scan --vectors -o " + disk + "/report " + EXAMPLES +
                       "; echo status $?; cmp " + disk + "/report/report.json " + out +
                       "/previous.json && echo same; ls -A " + disk + "; " + KINDRED + " scan -o " + disk + " " + EXAMPLES +
                       " >/dev/null; echo mount point $?";
  ProgramRun run = runProgram("unshare -m sh -c '" + script + "'");
  if (run.status == 99 || run.status == -1 || run.err.find("unshare:") != std::string::npos)
    GTEST_SKIP() << "cannot mount a small file system here: " << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(": No space left on device\n"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("status 2\nsame\nreport\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("mount point 2\n"), std::string::npos) << "a mount point cannot be renamed: " << run.out;
  EXPECT_NE(run.err.find(disk + " is a mount point and cannot be replaced"), std::string::npos) << run.err;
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
  EXPECT_NE(shown.find("<em class=\"diff\">"), std::string::npos);
  std::string page = EXAMPLES.substr(1) + "/shop/discounts.php.html";
  EXPECT_NE(shown.find("href=\"" + page + "#line8\""), std::string::npos);
  EXPECT_NE(shown.find("<details class=\"raw\"><summary>"), std::string::npos) << "the raw fields are folded";
  EXPECT_TRUE(fs::exists(out + "/" + page));
  // The chart's bars lead to the lists of their folders' classes.
  EXPECT_LT(dom.find("<svg class=\"chart\""), suspicious);
  EXPECT_NE(dom.find("<a href=\"#folder1\">"), std::string::npos);
  EXPECT_NE(dom.find("id=\"folder1\""), std::string::npos);
  // The folder tree, its top open, leads to the pages and the classes.
  size_t tree = dom.find("<details class=\"tree\" open=\"\">");
  ASSERT_NE(tree, std::string::npos);
  EXPECT_NE(dom.find("<a href=\"" + page + "\">discounts.php</a>", tree), std::string::npos);
  EXPECT_NE(dom.find("<a class=\"suspicious\" href=\"#cluster2\">2</a>", tree), std::string::npos);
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

namespace {

// A copy of the example project to change, and its scans.
class ScanTree : public Scan {
 protected:
  std::string tree = makeTempDir();
  void SetUp() override { fs::copy(EXAMPLES, tree, fs::copy_options::recursive); }
  void TearDown() override {
    Scan::TearDown();
    fs::remove_all(tree);
  }
  void prepend(const std::string& file, const std::string& text) {
    std::string old = readFile(tree + "/" + file);
    std::ofstream(tree + "/" + file, std::ios::binary) << text << old;
  }
  json report() { return json::parse(readFile(out + "/report.json"), nullptr, false); }
  std::set<std::string> fingerprints() {
    std::set<std::string> found;
    json classes = report()["classes"];
    for (const json& cluster : classes) found.insert(cluster["fingerprint"].get<std::string>());
    return found;
  }
  std::string git(const std::string& arguments) {
    return "git -C " + tree + " -c user.name=test -c user.email=test@example.com " + arguments + " >/dev/null 2>&1";
  }
};

// Lines move and another file changes: the classes keep their fingerprints,
// and a baseline of the first scan holds them all, but not a new copy.
TEST_F(ScanTree, BaselineHoldsClassesWhoseLinesMoved) {
  ASSERT_EQ(scan(tree).status, 0);
  std::set<std::string> before = fingerprints();
  ASSERT_EQ(before.size(), 3u);
  std::string baseline = tree + "/baseline.json";
  fs::copy_file(out + "/report.json", baseline);
  prepend("shop/discounts.php", "<?php\n// Moved down three lines.\n?>\n");
  prepend("report.php", "<?php\n$unrelated = 1;\n?>\n");
  ASSERT_EQ(scan(tree).status, 0);
  EXPECT_EQ(fingerprints(), before);
  EXPECT_NE(readFile(out + "/report.json").find("\"firstLine\": 27,"), std::string::npos) << "lines moved";

  ProgramRun same = scan("--fail-on-bugs --baseline " + baseline + " " + tree);
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find(", 0 clone classes, 0 duplicated lines (0.0%), 0 suspicious"), std::string::npos) << same.out;
  EXPECT_TRUE(report()["classes"].empty());
  // Each report says it is filtered, in the console's words.
  std::string notice = "filtered by --baseline " + baseline + ": 3 of 3 classes were there before";
  EXPECT_EQ(same.out.find(notice + "\n"), 0u) << same.out;
  json filtered = report()["filteredBy"];
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0]["notice"], notice);
  EXPECT_EQ(filtered[0]["option"], "--baseline");
  EXPECT_EQ(filtered[0]["classesLeftOut"], 3);
  EXPECT_EQ(filtered[0]["classesFound"], 3);
  json run = json::parse(readFile(out + "/report.sarif"))["runs"][0];
  EXPECT_EQ(run["invocations"][0]["toolExecutionNotifications"][0]["message"]["text"], notice);
  EXPECT_EQ(run["properties"]["filteredBy"], filtered);
  EXPECT_NE(readFile(out + "/report.html").find("<p class=\"filtered\">" + notice + "</p>"), std::string::npos);

  // A third copy of a function makes its class a new one.
  std::string lists = readFile(tree + "/util/lists.php");
  std::ofstream(tree + "/util/more.php") << lists.substr(0, lists.find("function chunked"));
  ProgramRun added = scan("--baseline " + baseline + " " + tree);
  ASSERT_EQ(added.status, 0) << added.err;
  json classes = report()["classes"];
  ASSERT_EQ(classes.size(), 1u) << added.out;
  EXPECT_EQ(classes[0]["id"], 1);
  EXPECT_EQ(classes[0]["clones"].size(), 3u);
  EXPECT_EQ(before.count(classes[0]["fingerprint"].get<std::string>()), 0u);
  EXPECT_NE(readFile(out + "/clusters.txt").find("more.php"), std::string::npos);
}

TEST_F(ScanTree, ChangedSinceKeepsClassesWithAChangedCopy) {
  if (system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  ASSERT_EQ(system(git("init -q").c_str()), 0);
  ASSERT_EQ(system(git("add -A").c_str()), 0);
  ASSERT_EQ(system(git("commit -q -m first").c_str()), 0);
  std::ofstream(tree + "/util/strings.php", std::ios::app) << "// changed\n";
  ProgramRun run = scan("--changed-since HEAD " + tree + "/util " + tree + "/shop");
  ASSERT_EQ(run.status, 0) << run.err;
  json classes = report()["classes"];
  ASSERT_EQ(classes.size(), 1u) << run.out;
  EXPECT_NE(run.out.find("\nfiltered by --changed-since HEAD: 2 of 3 classes have no copy in a file changed since HEAD\n"),
            std::string::npos) << run.out;
  EXPECT_NE(classes[0]["clones"][1]["file"].get<std::string>().find("util/strings.php"), std::string::npos);
  // A file not yet added counts as changed; the copies within discounts.php do not.
  fs::copy_file(tree + "/shop/cart.php", tree + "/shop/cart2.php");
  ASSERT_EQ(scan("--changed-since HEAD " + tree).status, 0);
  classes = report()["classes"];
  EXPECT_GE(classes.size(), 2u);
  for (const json& cluster : classes) {
    std::string files;
    for (const json& copy : cluster["clones"]) files += copy["file"].get<std::string>() + " ";
    EXPECT_TRUE(files.find("strings.php") != std::string::npos || files.find("cart2.php") != std::string::npos)
        << files;
  }

  std::string outside = makeTempDir();
  struct Case {
    std::string arguments, message;
  } cases[] = {
      {"--changed-since HEAD " + outside, "--changed-since: " + outside + " is not in a git repository"},
      {"--changed-since nope " + tree, "--changed-since: unknown revision 'nope' in " + tree},
      {"--changed-since --all " + tree, "--changed-since: unknown revision '--all' in " + tree},
  };
  for (const Case& c : cases) {
    ProgramRun refused = scan(c.arguments);
    EXPECT_EQ(refused.status, 1) << c.arguments;
    EXPECT_NE(refused.err.find(c.message + "\n"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << "one line: " << refused.err;
  }
  fs::remove_all(outside);
}

// In a GitHub or GitLab job, report.md links each copy to the forge's view
// of the commit, when the paths start at the repository's top.
TEST_F(ScanTree, MarkdownLinksCopiesToTheForge) {
  if (system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  ASSERT_EQ(system(git("init -q").c_str()), 0);
  const std::string github = "env GITHUB_SERVER_URL=https://github.com GITHUB_REPOSITORY=o/r GITHUB_SHA=abc ";
  const std::string gitlab = "env -u GITHUB_SERVER_URL CI_PROJECT_URL=https://gitlab.example/g/p CI_COMMIT_SHA=abc ";
  struct Case {
    std::string environment, root, holds;
  } cases[] = {
      {github, tree, "[shop/discounts.php:5](https://github.com/o/r/blob/abc/shop/discounts.php#L5)"},
      {gitlab, tree, "[shop/discounts.php:5](https://gitlab.example/g/p/-/blob/abc/shop/discounts.php#L5)"},
      // A folder below the top: the paths still start at the top.
      {github, tree + "/shop", "[shop/discounts.php:5](https://github.com/o/r/blob/abc/shop/discounts.php#L5)"},
  };
  for (const Case& c : cases) {
    ProgramRun run = runProgram(c.environment + KINDRED_PATH + " scan -q -o " + out + " " + c.root);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string markdown = readFile(out + "/report.md");
    EXPECT_NE(markdown.find(c.holds), std::string::npos) << c.holds << "\n" << markdown;
  }
}

// A Latin-1 file name: JSON readers that insist on UTF-8 read both reports.
TEST_F(ScanTree, ReportsAreUtf8WhateverTheNames) {
  fs::copy_file(tree + "/util/lists.php", tree + "/util/caf\xe9.php");
  ASSERT_EQ(scan("--sarif all " + tree).status, 0);  // the copies of lists.php are a plain class
  json report = json::parse(readFile(out + "/report.json"), nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << "report.json is not UTF-8 JSON";
  EXPECT_NE(report.dump().find("caf\xef\xbf\xbd.php"), std::string::npos);
  json sarif = json::parse(readFile(out + "/report.sarif"), nullptr, false);
  ASSERT_FALSE(sarif.is_discarded()) << "report.sarif is not UTF-8 JSON";
  EXPECT_NE(sarif.dump().find("util/caf%E9.php"), std::string::npos) << "the URI keeps the name's bytes";
}

// What each report a team's tools read holds of the example project, and
// a source page's links to the classes of its copies.
TEST_F(Scan, ReportsForTeamToolsHoldTheExample) {
  ASSERT_EQ(scan(EXAMPLES).status, 0);
  const std::string page = EXAMPLES.substr(1) + "/shop/discounts.php.html";
  std::string up;  // from the page to the report folder
  for (size_t slash = page.find('/'); slash != std::string::npos; slash = page.find('/', slash + 1)) up += "../";
  const std::string sentence = "Copy 1 (" + EXAMPLES_SHOWN + "shop/discounts.php:5) is not under `$guest -> verified` (in `if (";
  struct Case {
    std::string report;
    std::vector<std::string> holds;
  } cases[] = {
      {page,
       {"<li><a href=\"#line5\">lines 5–15</a>: <a class=\"suspicious\" href=\"" + up +
        "report.html#cluster2\">class 2</a>, suspicious</li>"}},
      // No time in the totals: scans of the same files write the same summary.
      {"report.md",
       {"## kindred: 1 suspicious class\n\n6 files, 205 lines, 3 clone classes, 70 duplicated lines (34.1%), 1 suspicious, 0 accepted\n",
        "### Suspicious classes, likeliest first\n\n1. **Class 2** (2 copies): " + sentence,
        "<br>Copies: " + EXAMPLES_SHOWN + "shop/discounts.php:5, " + EXAMPLES_SHOWN + "shop/discounts.php:24\n",
        "| 1 | 13 | 2 | " + EXAMPLES_SHOWN + "shop/cart.php:33 |\n",
        "| 2 (suspicious) | 11 | 2 | " + EXAMPLES_SHOWN + "shop/discounts.php:5 |\n"}},
      {"report.codequality.json",
       {"\"check_name\": \"kindred/inconsistent-clone\",\n    \"description\": \"" + sentence,
        "\"severity\": \"major\"", "\"path\": \"" + EXAMPLES_SHOWN + "shop/discounts.php\"", "\"check_name\": \"kindred/duplicate-code\"",
        "\"severity\": \"info\""}},
      {"report.cpd.xml",
       {"<duplication lines=\"13\" tokens=\"76\">\n    <file path=\"" + EXAMPLES + "/shop/cart.php\" line=\"33\" endline=\"45\"/>"}},
  };
  for (const Case& c : cases) {
    std::string text = readFile(out + "/" + c.report);
    for (const std::string& piece : c.holds) EXPECT_NE(text.find(piece), std::string::npos) << c.report << ": " << piece << "\n" << text;
  }
  json issues = json::parse(readFile(out + "/report.codequality.json"));
  ASSERT_EQ(issues.size(), 3u);
  std::set<std::string> fingerprints;
  for (const json& issue : issues) fingerprints.insert(issue["fingerprint"].get<std::string>());
  EXPECT_EQ(fingerprints.size(), 3u) << "GitLab keeps one issue per fingerprint";
}

// The SARIF file as GitHub code scanning would take it: the multitool's
// GitHub rules report no error. Skipped only where npm is missing, since
// scripts/ensure-tools.sh installs the multitool wherever npm is.
// A git repository whose config names a filter for every PHP file, which
// no git command of a scan may run (each would leave its marker).
class ScanRepository : public ScanTree {
 protected:
  std::string marker = tree + "/../" + fs::path(tree).filename().string() + "-ran";
  void SetUp() override {
    ScanTree::SetUp();
    if (system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    ASSERT_EQ(system(git("init -q").c_str()), 0);
    std::ofstream(tree + "/.gitattributes") << "*.php filter=hostile\n";
    ASSERT_EQ(system(git("add -A").c_str()), 0);
    ASSERT_EQ(system(git("commit -q -m first").c_str()), 0);
    for (const char* kind : {"clean", "smudge", "process"})
      ASSERT_EQ(system(git(std::string("config filter.hostile.") + kind + " 'touch " + marker + "; cat'").c_str()), 0);
    ASSERT_EQ(system(git("config filter.hostile.required true").c_str()), 0);
    // Older than the index: git must look at every file's content again.
    for (const auto& entry : fs::recursive_directory_iterator(tree))
      if (entry.path().extension() == ".php") fs::last_write_time(entry.path(), fs::file_time_type::clock::now());
  }
  void TearDown() override {
    ScanTree::TearDown();
    fs::remove(marker);
  }
  // The test's own git commands, which must run no filter either.
  std::string unfiltered(const std::string& arguments) {
    return git("-c filter.hostile.clean= -c filter.hostile.smudge= -c filter.hostile.process= "
               "-c filter.hostile.required=false " + arguments);
  }
  std::string gitSays(const std::string& arguments) {
    return runProgram(unfiltered(arguments).substr(0, unfiltered(arguments).rfind(" >/dev/null"))).out;
  }
};

// The revision's tree is the baseline: only the new copy's class is
// reported, and nothing of the repository is touched.
TEST_F(ScanRepository, BaselineFromRefReportsWhatTheRevisionLacks) {
  std::string lists = readFile(tree + "/util/lists.php");
  std::ofstream(tree + "/util/more.php") << lists.substr(0, lists.find("function chunked"));
  prepend("shop/invoice.php", "<?php\n// an edit elsewhere\n?>\n");
  std::string status = gitSays("status --porcelain -uall"), refs = gitSays("show-ref"),
              worktrees = gitSays("worktree list"), index = readFile(tree + "/.git/index");
  std::string temporary = makeTempDir();
  ProgramRun run = runProgram("TMPDIR=" + temporary + " " + KINDRED_PATH + " scan -o " + out +
                              " --baseline-from-ref HEAD --fail-on-bugs --fail-on-new 0 " + tree);
  EXPECT_EQ(run.status, 6) << run.err;
  EXPECT_EQ(run.err, "kindred: 1 new clone class, and --fail-on-new allows 0\n");
  EXPECT_NE(run.out.find("filtered by --baseline-from-ref HEAD: 2 of 3 classes were there before\n"), std::string::npos)
      << run.out;
  json classes = report()["classes"];
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0]["clones"].size(), 3u);
  EXPECT_TRUE(fs::is_empty(temporary)) << "the revision's folder is removed";
  EXPECT_FALSE(fs::exists(marker)) << "a filter of the repository ran";
  EXPECT_EQ(gitSays("status --porcelain -uall"), status);
  EXPECT_EQ(gitSays("show-ref"), refs);
  EXPECT_EQ(gitSays("worktree list"), worktrees);
  EXPECT_EQ(readFile(tree + "/.git/index"), index);
  // One new class is allowed, and the same tree against itself holds nothing new.
  EXPECT_EQ(scan("--baseline-from-ref HEAD --fail-on-new 1 " + tree).status, 0);
  ASSERT_EQ(system(unfiltered("add -A").c_str()), 0);
  ASSERT_EQ(system(unfiltered("commit -q -m second").c_str()), 0);
  EXPECT_EQ(scan("--baseline-from-ref HEAD --fail-on-new 0 " + tree).status, 0);
  EXPECT_EQ(scan("--baseline-from-ref HEAD~1 --fail-on-new 0 " + tree + "/util").status, 6);
  fs::remove_all(temporary);
  ProgramRun staged = runProgram(std::string(KINDRED_PATH) + " stage files --out " + out + "/files -- " +
                                 "--baseline-from-ref HEAD " + tree);
  EXPECT_EQ(staged.status, 1) << "a cluster's stage cannot scan the revision";

  std::string outside = makeTempDir();
  struct Case {
    std::string arguments, message;
    int status;
  } cases[] = {
      {"--baseline-from-ref HEAD " + outside, "--baseline-from-ref: " + outside + " is not in a git work tree", 1},
      {"--baseline-from-ref nope " + tree, "--baseline-from-ref: unknown revision 'nope' in " + tree, 1},
      {"--baseline-from-ref --all " + tree, "--baseline-from-ref: unknown revision '--all' in " + tree, 1},
      {"--fail-on-new 0 " + tree,
       "--fail-on-new counts the classes a baseline lacks: give --baseline or --baseline-from-ref (see kindred --help)", 1},
      {"--baseline-from-ref HEAD --baseline x.json " + tree,
       "--baseline and --baseline-from-ref both name a baseline: give one (see kindred --help)", 1},
      {"--fail-on-new -1 --baseline-from-ref HEAD " + tree,
       "--fail-on-new takes a whole number from 0 to 1000000000, not \"-1\"", 1},
  };
  for (const Case& c : cases) {
    ProgramRun refused = scan(c.arguments);
    EXPECT_EQ(refused.status, c.status) << c.arguments;
    EXPECT_EQ(refused.err, "kindred: " + c.message + "\n") << c.arguments;
  }
  fs::remove_all(outside);
}

// Inside a repository git says what is ignored (the .gitignore above the
// folder scanned, info/exclude, core.excludesFile, a tracked file a pattern
// matches), SARIF names the repository's files from its top, and the
// top's .kindred.json holds for a subfolder.
TEST_F(ScanRepository, TheRepositorysTopDecides) {
  std::ofstream(tree + "/.gitignore") << "ignored-above.php\ninvoice.php\n";
  std::ofstream(tree + "/.git/info/exclude") << "excluded.php\n";
  std::string excludes = tree + "/../" + fs::path(tree).filename().string() + "-excludes";
  std::ofstream(excludes) << "personal.php\n";
  ASSERT_EQ(system(unfiltered("config core.excludesFile " + excludes).c_str()), 0);
  for (const char* name : {"ignored-above.php", "excluded.php", "personal.php", "kept.php"})
    fs::copy_file(tree + "/shop/cart.php", tree + "/shop/" + std::string(name));
  std::ofstream(tree + "/.kindred.json") << "{\"min-lines\": 6}";
  std::string listed = gitSays("ls-files --cached --others --exclude-standard shop");
  std::set<std::string> expected = {"shop/cart.php", "shop/discounts.php", "shop/invoice.php", "shop/kept.php"};
  for (const std::string& file : expected) ASSERT_NE(listed.find(file + "\n"), std::string::npos) << listed;
  ASSERT_EQ(std::count(listed.begin(), listed.end(), '\n'), 4) << listed;  // invoice.php is tracked

  ProgramRun run = runProgram("cd " + tree + " && " + KINDRED_PATH + " scan -o " + out + " shop");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("4 files, "), std::string::npos) << run.out;
  std::set<std::string> uris;
  json sarif = json::parse(readFile(out + "/report.sarif"));
  for (const json& result : sarif["runs"][0]["results"])
    for (const json& location : result["locations"])
      uris.insert(location["physicalLocation"]["artifactLocation"]["uri"].get<std::string>());
  ASSERT_FALSE(uris.empty());
  for (const std::string& uri : uris) EXPECT_EQ(uri.rfind("shop/", 0), 0u) << uri;
  EXPECT_EQ(sarif["runs"][0]["originalUriBaseIds"]["%SRCROOT%"]["uri"], "file://" + fs::canonical(tree).string() + "/");
  EXPECT_FALSE(fs::exists(marker));
  // The top's settings hold for the subfolder: a bad one there is refused.
  std::ofstream(tree + "/.kindred.json") << "{\"min-lines\": 0}";
  ProgramRun refused = scan(tree + "/shop");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(tree + "/.kindred.json"), std::string::npos) << refused.err;
  // --no-gitignore scans them all.
  fs::remove(tree + "/.kindred.json");
  ProgramRun all = scan("--no-gitignore " + tree + "/shop");
  EXPECT_NE(all.out.find("7 files, "), std::string::npos) << all.out;
  fs::remove(excludes);
}

TEST_F(Scan, SarifPassesTheMultitoolsGitHubRules) {
  if (system("command -v npm >/dev/null 2>&1") != 0) GTEST_SKIP() << "npm is not installed: no SARIF multitool";
  std::string multitool = std::string(KINDRED_SOURCE) + "/.tools/node_modules/.bin/sarif-multitool";
  ASSERT_TRUE(fs::exists(multitool)) << "run scripts/ensure-tools.sh to install the SARIF multitool";
  std::string baseline = scratch + "/baseline.json";
  // Plain (a notification counts the plain classes), filtered (which adds
  // the run's properties), and with every class a result.
  for (const std::string& options : {PROJECT, "--baseline " + baseline + " " + PROJECT, "--sarif all " + PROJECT}) {
    ASSERT_EQ(scan(options).status, 0) << options;
    ProgramRun check = runProgram(multitool + " validate --rule-kind Gh -o " + out + "/validation.sarif " + out +
                                  "/report.sarif");
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    json validation = json::parse(readFile(out + "/validation.sarif"));
    for (const json& result : validation["runs"][0]["results"])
      EXPECT_NE(result.value("level", "warning"), "error") << options << ": " << result.dump();
    fs::copy_file(out + "/report.json", baseline, fs::copy_options::overwrite_existing);
  }
}

}  // namespace

namespace {

// Puts `comment` on the line before the first line of `file` that starts with `before`.
void markBefore(const std::string& file, const std::string& before, const std::string& comment) {
  std::string text = readFile(file);
  size_t at = text.find("\n" + before);
  ASSERT_NE(at, std::string::npos) << before;
  text.insert(at + 1, comment + "\n");
  std::ofstream(file) << text;
}

}  // namespace

// A comment on one copy of the suspicious pair accepts the pair: still
// reported, marked accepted with its reason, and never failed on.
TEST_F(ScanCopy, AcceptedInTheCodeIsReportedAndNeverFailedOn) {
  ProgramRun before = scan("--fail-on-bugs " + project);
  EXPECT_EQ(before.status, 3) << before.err;
  EXPECT_NE(before.out.find(", 1 suspicious, 0 accepted, "), std::string::npos) << before.out;

  markBefore(project + "/shop/discounts.php", "function guestDiscount", "// kindred-ignore: guests are kept apart");
  ProgramRun run = scan("--fail-on-bugs " + project);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(", 0 suspicious, 1 accepted, "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("suspicious classes, likeliest first"), std::string::npos) << run.out;
  json report = json::parse(readFile(out + "/report.json"));
  EXPECT_EQ(report["acceptedClasses"], 1);
  std::vector<json> accepted;
  for (const json& cluster : report["classes"])
    if (cluster["accepted"] == true) accepted.push_back(cluster);
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0]["suspicious"], true);
  EXPECT_EQ(accepted[0]["acceptance"], json({{"kind", "inSource"}, {"reason", "guests are kept apart"}}));
  json sarif = json::parse(readFile(out + "/report.sarif"));
  size_t suppressed = 0;
  for (const json& result : sarif["runs"][0]["results"]) {
    if (!result.contains("suppressions")) continue;
    suppressed++;
    EXPECT_EQ(result["suppressions"],
              json::parse(R"([{"kind": "inSource", "status": "accepted", "justification": "guests are kept apart"}])"));
  }
  EXPECT_EQ(suppressed, 1u);
  std::string html = readFile(out + "/report.html");
  EXPECT_NE(html.find("<tr><th>accepted classes</th><td>1</td></tr>"), std::string::npos);
  EXPECT_NE(html.find("accepted in the code: guests are kept apart"), std::string::npos);
}

// One marked copy of three leaves the other two a class; all accepted,
// nothing is duplicated and --threshold passes.
TEST_F(ScanCopy, AMarkedCopyLeavesALargerClass) {
  std::string lists = readFile(project + "/util/lists.php");
  std::ofstream(project + "/util/more.php") << lists.substr(0, lists.find("function chunked"));
  markBefore(project + "/util/more.php", "function keep_numbers", "/* kindred-ignore */");
  ASSERT_EQ(scan(project).status, 0);
  json report = json::parse(readFile(out + "/report.json"));
  EXPECT_EQ(report["acceptedClasses"], 0);
  for (const json& cluster : report["classes"])
    for (const json& copy : cluster["clones"]) EXPECT_EQ(copy["file"].get<std::string>().find("more.php"), std::string::npos);
}

// --accept appends the classes' fingerprints to .kindred-accepted, which
// the next scan honours; an id the report does not hold changes nothing.
TEST_F(ScanCopy, AcceptWritesTheReviewedFile) {
  ProgramRun first = scan("--threshold 1 " + project);
  ASSERT_EQ(first.status, 4) << first.err;
  json report = json::parse(readFile(out + "/report.json"));
  std::string ids;
  for (const json& cluster : report["classes"]) ids += (ids.empty() ? "" : ",") + std::to_string(cluster["id"].get<long>());
  std::string accepted = project + "/.kindred-accepted";
  std::ofstream(accepted) << "# reviewed\n";

  ProgramRun unknown = scan("--accept 1,99 " + project);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "kindred: --accept: no class 99 in the report: nothing accepted\n");
  EXPECT_EQ(readFile(accepted), "# reviewed\n");

  ProgramRun accept = scan("--accept " + ids + " --accept-reason 'kept on purpose' " + project);
  ASSERT_EQ(accept.status, 0) << accept.err;
  EXPECT_EQ(accept.out, std::to_string(report["classes"].size()) + " classes accepted in " +
                            fs::canonical(project).string() + "/.kindred-accepted\n");
  std::string written = readFile(accepted);
  EXPECT_EQ(written.rfind("# reviewed\n", 0), 0u);
  EXPECT_NE(written.find(report["classes"][0]["fingerprint"].get<std::string>() + " kept on purpose\n"), std::string::npos);
  ProgramRun again = scan("--accept 1 " + project);
  EXPECT_NE(again.out.find("0 classes accepted in "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("(1 listed already)"), std::string::npos) << again.out;
  EXPECT_EQ(readFile(accepted), written);

  ProgramRun rescan = scan("--threshold 1 --fail-on-bugs " + project);
  EXPECT_EQ(rescan.status, 0) << rescan.err;
  EXPECT_NE(rescan.out.find("0 duplicated lines (0.0%), 0 suspicious, " + std::to_string(report["classes"].size()) +
                            " accepted"),
            std::string::npos)
      << rescan.out;
  json sarif = json::parse(readFile(out + "/report.sarif"));
  EXPECT_EQ(sarif["runs"][0]["results"][0]["suppressions"][0]["kind"], "external");

  std::ofstream(accepted, std::ios::app) << "not a fingerprint\n";
  ProgramRun refused = scan(project);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kindred: " + fs::canonical(project).string() + "/.kindred-accepted:" +
                             std::to_string(std::count(written.begin(), written.end(), '\n') + 1) +
                             ": a line must start with a class's fingerprint (16 hexadecimal digits)\n");
  fs::remove(accepted);
  fs::create_directory(accepted);
  ProgramRun unreadable = scan(project);
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err.rfind("kindred: cannot read " + fs::canonical(project).string() + "/.kindred-accepted: ", 0), 0u)
      << unreadable.err;
}
