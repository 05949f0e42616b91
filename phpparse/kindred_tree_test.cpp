/*
 * Runs the built kindred-tree program over small files in a temporary directory and checks its
 * exit status, its standard error and the dumps it leaves. Each test has a fixture of its own: one
 * good PHP file is written before the body and the whole directory is removed after it, so no dump
 * reaches another test. Within a test the order of runs matters, because a dump left by one run
 * makes the next run without --force fail.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/run_program.h"

namespace {

struct KindredTree : testing::Test {
  // Must stay declared before file, since members are initialised in this order and file is built
  // from dir.
  std::string dir = makeTempDir();
  std::string file = dir + "/small.php";
  void SetUp() override { std::ofstream(file) << "<?php\nif ($a) {\n  echo \"x $b\";\n}\n"; }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  ProgramRun run(const std::string& arguments) { return runProgram(std::string(KINDRED_TREE_PATH) + " " + arguments); }
};

TEST_F(KindredTree, WritesBothDumpsAndRefusesToOverwriteWithoutForce) {
  ProgramRun first = run(file);
  ASSERT_EQ(first.status, 0) << first.err;
  std::string grp = readFile(file + ".grp");
  EXPECT_EQ(grp.substr(0, grp.find('\n', grp.find('\n') + 1) + 1),
            "# " + file + "\nn 1 start [min,max]=[2,4] TC=12\n");
  EXPECT_NE(readFile(file + ".dot").find("digraph \"" + file + "\" {\n"), std::string::npos);

  ProgramRun again = run(file);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos);
  EXPECT_EQ(run("--force " + file).status, 0);
}

// A file is read with its extension's language: C's tree, and a line for
// each part that does not parse.
TEST_F(KindredTree, ReadsCAsC) {
  std::string source = dir + "/small.c";
  std::ofstream(source) << "int f(int a) {\n  if (a) return 1;\n  return 0;\n}\nint g(int x {\n}\n";
  ProgramRun dumped = run(source);
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.err.substr(0, dumped.err.find('\n')), "kindred: " + source + ":5: syntax error; lines 5-6 skipped");
  std::string grp = readFile(source + ".grp");
  EXPECT_EQ(grp.substr(0, grp.find('\n', grp.find('\n') + 1) + 1),
            "# " + source + "\nn 1 translation_unit [min,max]=[1,4] TC=18\n");
  EXPECT_NE(grp.find(" select_or_iter_stmt [min,max]=[2,2]"), std::string::npos) << grp;
}

TEST_F(KindredTree, GraphvizReadsWhatItWrites) {
  if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "Graphviz dot is not installed";
  ASSERT_EQ(run(file).status, 0);
  ProgramRun drawn = runProgram("dot -Tsvg -o /dev/null '" + file + ".dot'");
  EXPECT_EQ(drawn.status, 0) << drawn.err;
}

TEST_F(KindredTree, FailuresGiveNonZeroStatus) {
  std::ofstream(dir + "/broken.php") << "<?php $a = ;";
  ProgramRun broken = run(dir + "/broken.php " + file);
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find(dir + "/broken.php:1: syntax error, unexpected ';'\n"), std::string::npos);
  EXPECT_EQ(readFile(file + ".grp").empty(), false) << "the good file is still dumped";

  // Needs a file without dumps, since small.php already has its .grp from the run above.
  std::string other = dir + "/other.php";
  std::ofstream(other) << "<?php f();";
  ProgramRun checked = run("--check " + dir + "/broken.php " + other);
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("broken.php:1: syntax error"), std::string::npos);
  EXPECT_FALSE(std::ifstream(other + ".grp").good()) << "--check writes nothing";

  EXPECT_EQ(run(dir + "/missing.php").status, 1);
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("--bogus " + file).status, 2);
}

// A device (through a link, so that nothing is written beside /dev/null),
// and a dump that is a link to another file, even with --force.
TEST_F(KindredTree, RefusesWhatIsNotARegularFile) {
  std::filesystem::create_symlink("/dev/null", dir + "/null.php");
  ProgramRun device = run("--force " + dir + "/null.php");
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.err, "kindred-tree: " + dir + "/null.php: not a regular file\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/null.php.grp"));

  std::ofstream(dir + "/victim") << "kept";
  std::filesystem::create_symlink(dir + "/victim", file + ".grp");
  // The link itself is examined, not its target, so the run stops before anything is parsed or
  // opened for writing.
  ProgramRun linked = run("--force " + file);
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err, "kindred-tree: " + file + ".grp: exists and is not a regular file\n");
  EXPECT_EQ(readFile(dir + "/victim"), "kept");
}

}  // namespace
