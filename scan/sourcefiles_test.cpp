#include "scan/sourcefiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "scan/ignorerules.h"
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
    std::vector<FileFailure> notScanned;
    EXPECT_TRUE(findSourceFiles({dir}, selection, files, notScanned, error)) << error;
    EXPECT_TRUE(notScanned.empty()) << notScanned[0].file << ": " << notScanned[0].message;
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
  std::vector<FileFailure> notScanned;
  ASSERT_TRUE(findSourceFiles({tree}, {}, files, notScanned, error)) << error;
  EXPECT_EQ(files, (Files{tree + "/d.tpl.php", tree + "/deeper/local.php"}));
}

TEST_F(SourceFiles, TakesFileRootsAsTheyAreAndRejectsMissingOnes) {
  std::vector<std::string> files;
  std::vector<FileFailure> notScanned;
  std::string error;
  EXPECT_TRUE(findSourceFiles({dir + "/notes.txt", dir + "/notes.txt"}, {}, files, notScanned, error));
  EXPECT_EQ(files, std::vector<std::string>{dir + "/notes.txt"});
  EXPECT_FALSE(findSourceFiles({dir + "/missing"}, {}, files, notScanned, error));
  EXPECT_EQ(error, dir + "/missing: no such file or folder");
  ASSERT_EQ(mkfifo((dir + "/pipe.php").c_str(), 0600), 0);
  EXPECT_FALSE(findSourceFiles({dir + "/pipe.php"}, {}, files, notScanned, error));
  EXPECT_EQ(error, dir + "/pipe.php: not a file or folder");
}

// Outside the root: a secret file and a folder, each linked twice. Inside: a
// link to a file of the root and a link back to the root (SetUp).
class SourceLinks : public SourceFiles {
 protected:
  std::string outside = makeTempDir();

  void SetUp() override {
    SourceFiles::SetUp();
    writeFile(outside + "/secret.php", "<?php $password = 'hunter2';\n");
    writeFile(outside + "/lib/l.php", "<?php\n");
    fs::create_directory_symlink(outside, outside + "/lib/up");
    fs::create_symlink(outside + "/secret.php", dir + "/sub/secret-link.php");
    fs::create_directory_symlink(outside + "/lib", dir + "/lib");
    fs::create_directory_symlink(outside + "/lib", dir + "/sub/lib-again");
    fs::create_symlink(dir + "/a.php", dir + "/sub/alias.php");
  }
  void TearDown() override {
    SourceFiles::TearDown();
    fs::remove_all(outside);
  }
};

TEST_F(SourceLinks, FollowLinksOutOfTheRootOnlyWhenTold) {
  Files inside = {"a.php", "sub/d.tpl.php", "sub/deeper/local.php", "sub/e.php"};
  EXPECT_EQ(found({}), inside);
  SourceSelection following;
  following.followLinks = true;
  // The outside folder once, through the first link in name order; its link
  // up leads to a folder the walk is inside.
  EXPECT_EQ(found(following), (Files{"a.php", "lib/l.php", "sub/d.tpl.php", "sub/deeper/local.php", "sub/e.php",
                                     "sub/secret-link.php"}));
}

// "sub" and the same folder spelled another way, inside the root given too:
// every file once, under the first root that leads to it.
TEST_F(SourceFiles, ScansOverlappingRootsOnce) {
  Files files;
  std::vector<FileFailure> notScanned;
  std::string error;
  ASSERT_TRUE(findSourceFiles({dir + "/sub", dir + "/sub/../sub/", dir}, {}, files, notScanned, error)) << error;
  EXPECT_EQ(files, (Files{dir + "/a.php", dir + "/sub/d.tpl.php", dir + "/sub/deeper/local.php", dir + "/sub/e.php"}));
}

TEST_F(SourceFiles, NeverWalksTheOutputFolder) {
  SourceSelection selection;
  selection.outputFolder = dir + "/sub/../sub";
  EXPECT_EQ(found(selection), Files{"a.php"});
}

TEST_F(SourceFiles, ListsANameNoCloneLineCanHold) {
  writeFile(dir + "/odd\nname.php", "<?php\n");
  Files files;
  std::vector<FileFailure> notScanned;
  std::string error;
  ASSERT_TRUE(findSourceFiles({dir}, {}, files, notScanned, error)) << error;
  EXPECT_EQ(files.size(), 4u);
  ASSERT_EQ(notScanned.size(), 1u);
  EXPECT_EQ(notScanned[0].file, dir + "/odd\nname.php");
  EXPECT_EQ(notScanned[0].message, "the name holds a line break, which no clone line can hold");
}

// What the walk cannot take as it is, each listed with why.
class SourceSkips : public SourceFiles {
 protected:
  struct Walked {
    Files files;
    std::vector<std::string> notScanned;  // "path: message", relative to dir
  };

  Walked walked() {
    Walked result;
    std::vector<FileFailure> failures;
    std::string error;
    EXPECT_TRUE(findSourceFiles({dir}, {}, result.files, failures, error)) << error;
    for (std::string& file : result.files) file = file.substr(dir.size() + 1);
    for (const FileFailure& failure : failures) {
      EXPECT_TRUE(failure.unreadable) << failure.file;
      result.notScanned.push_back(failure.file.substr(std::min(failure.file.size(), dir.size() + 1)) + ": " +
                                  failure.message);
    }
    return result;
  }
};

// An ignore file that exists and cannot be read (here a fifo, which would
// block, a link to /dev/zero, which never ends, a folder, one too large)
// leaves its folder out, listed: scanning it without its rules could show
// what they exclude.
TEST_F(SourceSkips, LeavesOutAFolderWhoseIgnoreRulesCannotBeRead) {
  const std::string refused = "left out: its ignore rules cannot be read: ";
  struct Case {
    const char* name;
    std::function<void(const std::string& gitignore)> make;
    std::string why;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, "a fifo, not a regular file"},
      {"device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }, "a device, not a regular file"},
      {"folder", [](const std::string& path) { fs::create_directory(path); }, "a folder, not a regular file"},
      {"large",
       [](const std::string& path) {
         std::ofstream(path) << "*.php\n";
         fs::resize_file(path, MAX_IGNORE_FILE_BYTES + 1);
       },
       "larger than 16 MiB"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(dir + "/sub/.gitignore");
    test.make(dir + "/sub/.gitignore");
    Walked result = walked();
    EXPECT_EQ(result.files, (Files{"a.php"}));
    EXPECT_EQ(result.notScanned, std::vector<std::string>{"sub: " + refused + dir + "/sub/.gitignore: " + test.why});
  }
  // The root's repository rules: its .git, or the info/exclude it holds.
  fs::remove_all(dir + "/sub/.gitignore");
  fs::remove(dir + "/.git/info/exclude");
  fs::create_directory(dir + "/.git/info/exclude");
  EXPECT_EQ(walked().notScanned,
            std::vector<std::string>{": " + refused + dir + "/.git/info/exclude: a folder, not a regular file"});
  fs::remove_all(dir + "/.git");
  mkfifo((dir + "/.git").c_str(), 0600);
  Walked result = walked();
  EXPECT_EQ(result.files, Files{});
  EXPECT_EQ(result.notScanned, std::vector<std::string>{": " + refused + dir + "/.git: a fifo, not a regular file"});
}

// A file the extensions select that is no regular file, or a link to none.
TEST_F(SourceSkips, ListsWhatIsNoRegularFile) {
  mkfifo((dir + "/sub/pipe.php").c_str(), 0600);
  mkfifo((dir + "/sub/pipe.txt").c_str(), 0600);  // not selected: not listed
  fs::create_symlink("/dev/zero", dir + "/zero.php");
  fs::create_symlink(dir + "/missing.php", dir + "/broken.php");
  EXPECT_EQ(walked().notScanned,
            (std::vector<std::string>{"broken.php: a symbolic link that leads nowhere (or into a loop)",
                                      "sub/pipe.php: a fifo, not a regular file",
                                      "zero.php: a symbolic link to a device, not to a regular file"}));
}

// A name that makes the path longer than PATH_MAX cannot be looked at.
TEST_F(SourceSkips, ListsAPathTooLongToLookAt) {
  std::string folder = dir + "/sub";
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string name(200, 'n');
  while (folder.size() + name.size() < PATH_MAX) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
    int deeper = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = deeper;
    folder += "/" + name;
  }
  close(openat(fd, (name + ".php").c_str(), O_WRONLY | O_CREAT, 0600));
  close(fd);
  Walked result = walked();
  EXPECT_EQ(result.files, (Files{"a.php", "sub/d.tpl.php", "sub/deeper/local.php", "sub/e.php"}));
  ASSERT_EQ(result.notScanned.size(), 1u);
  EXPECT_NE(result.notScanned[0].find(".php: cannot read: File name too long"), std::string::npos)
      << result.notScanned[0];
  int status = std::system(("rm -rf " + dir + "/sub/" + name).c_str());
  EXPECT_EQ(status, 0);
}

}  // namespace
