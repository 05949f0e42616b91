#include "scan/sourcefiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::string>;

void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// A repository top with a nested .gitignore, its info/exclude, dependency
// folders and a link back to itself.
class SourceFiles : public testing::Test {
 protected:
  std::string dir = makeTempDir();
  Files unmatched;

  void SetUp() override {
    for (const char* file : {"a.php", "b.inc", "notes.txt", "t.tpl.php", "secret.php", "generated/g.php",
                             "vendor/c.php", "node_modules/pkg/n.php", "sub/d.tpl.php", "sub/e.php", "sub/local.php",
                             "sub/deeper/local.php", "sub/vendor/v.php", ".git/hooks/h.php"})
      writeFile(dir + "/" + file, "<?php\n");
    writeFile(dir + "/.gitignore", "# generated code\n*.tpl.php\ngenerated/\n!generated/g.php\n");
    writeFile(dir + "/sub/.gitignore", "!d.tpl.php\n/local.php\n");
    writeFile(dir + "/.git/info/exclude", "secret.php\n");
    fs::create_directory_symlink(dir, dir + "/sub/loop");
  }
  void TearDown() override { fs::remove_all(dir); }

  Files found(SourceSelection selection) {
    selection.unmatchedExclude = [&](const std::string& pattern) { unmatched.push_back(pattern); };
    Files files;
    std::string error;
    EXPECT_TRUE(findSourceFiles({dir}, selection, files, error)) << error;
    for (std::string& file : files) file = file.substr(dir.size() + 1);
    return files;
  }
};

// The parent's *.tpl.php is undone below sub/, sub's /local.php holds for sub/
// alone, and generated/g.php cannot come back from inside an ignored folder.
TEST_F(SourceFiles, HonoursNestedGitignoresAndTheRepositoryExcludes) {
  EXPECT_EQ(found({}), (Files{"a.php", "sub/d.tpl.php", "sub/deeper/local.php", "sub/e.php"}));
}

TEST_F(SourceFiles, ScansWhatGitignoreAndTheDefaultsLeaveOutOnRequest) {
  SourceSelection everything;
  everything.gitignore = false;
  EXPECT_EQ(found(everything), (Files{"a.php", "generated/g.php", "secret.php", "sub/d.tpl.php",
                                      "sub/deeper/local.php", "sub/e.php", "sub/local.php", "t.tpl.php"}));
  everything.includeVendor = true;
  EXPECT_EQ(found(everything),
            (Files{"a.php", "generated/g.php", "node_modules/pkg/n.php", "secret.php", "sub/d.tpl.php",
                   "sub/deeper/local.php", "sub/e.php", "sub/local.php", "sub/vendor/v.php", "t.tpl.php",
                   "vendor/c.php"}));
}

TEST_F(SourceFiles, SelectsByExtensionAndExcludesByPattern) {
  SourceSelection selection;
  selection.extensions = {".inc", ".txt"};
  EXPECT_EQ(found(selection), (Files{"b.inc", "notes.txt"}));
  selection = SourceSelection();
  selection.excludes = {"*.tpl.php", "sub/e.php", "deeper"};
  selection.gitignore = false;
  EXPECT_EQ(found(selection), (Files{"a.php", "generated/g.php", "secret.php", "sub/local.php"}));
  EXPECT_EQ(unmatched, Files{});
}

// The exclude patterns outrank the .gitignore files. One that matched nothing
// is told; one naming a folder that is skipped anyway has matched.
TEST_F(SourceFiles, ExcludesOutrankGitignoreAndTellWhatMatchedNothing) {
  SourceSelection selection;
  selection.excludes = {"sub/", "!secret.php", "vendor/", "nothing/", "notes.txt"};
  EXPECT_EQ(found(selection), (Files{"a.php", "secret.php"}));
  EXPECT_EQ(unmatched, Files{"nothing/"});
}

// A linked worktree's .git is a file naming its folder in the repository,
// whose commondir leads to the folder that holds info/exclude.
TEST_F(SourceFiles, FindsTheExcludesOfALinkedWorktree) {
  std::string tree = dir + "/sub";
  writeFile(tree + "/.git", "gitdir: " + dir + "/.git/worktrees/sub\n");
  writeFile(dir + "/.git/worktrees/sub/commondir", "../..\n");
  writeFile(dir + "/.git/info/exclude", "e.php\n");
  Files files;
  std::string error;
  ASSERT_TRUE(findSourceFiles({tree}, {}, files, error)) << error;
  EXPECT_EQ(files, (Files{tree + "/d.tpl.php", tree + "/deeper/local.php"}));
}

TEST_F(SourceFiles, TakesFileRootsAsTheyAreAndRejectsMissingOnes) {
  std::vector<std::string> files;
  std::string error;
  EXPECT_TRUE(findSourceFiles({dir + "/notes.txt", dir + "/notes.txt"}, {}, files, error));
  EXPECT_EQ(files, std::vector<std::string>{dir + "/notes.txt"});
  EXPECT_FALSE(findSourceFiles({dir + "/missing"}, {}, files, error));
  EXPECT_EQ(error, dir + "/missing: no such file or folder");
}

}  // namespace
