#include "scan/sourcefiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

class SourceFiles : public testing::Test {
 protected:
  std::string dir = makeTempDir();

  void SetUp() override {
    for (const char* file : {"a.php", "b.inc", "notes.txt", "vendor/c.php", "sub/d.tpl.php", "sub/e.php"}) {
      fs::create_directories(fs::path(dir + "/" + file).parent_path());
      std::ofstream(dir + "/" + file) << "<?php\n";
    }
    fs::create_directory_symlink(dir, dir + "/sub/loop");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> found(const SourceSelection& selection) {
    std::vector<std::string> files;
    std::string error;
    EXPECT_TRUE(findSourceFiles({dir}, selection, files, error)) << error;
    for (std::string& file : files) file = file.substr(dir.size() + 1);
    return files;
  }
};

TEST_F(SourceFiles, SelectsByExtensionAndExcludesByGlob) {
  using Files = std::vector<std::string>;
  EXPECT_EQ(found({}), (Files{"a.php", "sub/d.tpl.php", "sub/e.php", "vendor/c.php"}));
  EXPECT_EQ(found({{".php"}, {"vendor"}}), (Files{"a.php", "sub/d.tpl.php", "sub/e.php"}));
  EXPECT_EQ(found({{".php"}, {"*.tpl.php", "sub/e.php"}}), (Files{"a.php", "vendor/c.php"}));
  EXPECT_EQ(found({{".inc", ".txt"}, {}}), (Files{"b.inc", "notes.txt"}));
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
