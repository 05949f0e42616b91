#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/run_program.h"

namespace {

// KINDRED_SOURCE_DIR must be set, as a string cannot be built from a null pointer.
std::string fixtures() { return std::string(getenv("KINDRED_SOURCE_DIR")) + "/testdata/php/"; }

// Our scanner and PHP's tokenizer agree on every fixture.
TEST(KindredTokens, AgreesWithPhpOnTheFixtures) {
  if (std::system("command -v php >/dev/null 2>&1") != 0) GTEST_SKIP() << "php is not installed";
  ProgramRun run = runProgram("ls " + fixtures() + "*.php | " + KINDRED_TOKENS_PATH + " --compare --list /dev/stdin");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The summary goes to standard error, so any text here is a difference.
  EXPECT_EQ(run.out, "");
}

TEST(KindredTokens, ReportsTheFirstDifference) {
  if (std::system("command -v php >/dev/null 2>&1") != 0) GTEST_SKIP() << "php is not installed";
  std::string dir = makeTempDir();
  std::string script = dir + "/fake.php";
  // Answers $a and then ';' for every file, so the '=' of a.php is the first mismatch.
  std::ofstream(script) << "<?php foreach (file('php://stdin', FILE_IGNORE_NEW_LINES) as $f) "
                           "echo \"== $f\\n1 T_VARIABLE \\$a\\n1 ';' ;\\n\";";
  std::ofstream(dir + "/a.php") << "<?php $a = 1;";
  ProgramRun run = runProgram(std::string(KINDRED_TOKENS_PATH) + " --compare --script " + script + " " + dir + "/a.php");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, dir + "/a.php: token 2: kindred gives '=' `=` on line 1, PHP gives ';' `;` on line 1\n");
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
