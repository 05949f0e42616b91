#include "parsetree/regularfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing/run_program.h"

namespace {

// Only a regular file is read: a device never ends and a fifo with no
// writer never opens for a blocking reader, so each is refused at once.
TEST(RegularFile, ReadsOnlyRegularFiles) {
  std::string folder = makeTempDir();
  std::string text = folder + "/a.php", fifo = folder + "/pipe.php", link = folder + "/zero.php";
  std::ofstream(text, std::ios::binary) << "<?php\necho 1;\n";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", link);
  struct Case {
    std::string path, error;
  } cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {link, "not a regular file"},
      {folder, "not a regular file"},
      {folder + "/missing", "cannot open: No such file or directory"},
  };
  for (const Case& bad : cases) {
    std::string bytes = "left over", error;
    EXPECT_FALSE(readRegularFile(bad.path, bytes, error)) << bad.path;
    EXPECT_EQ(error, bad.error) << bad.path;
    EXPECT_TRUE(bytes.empty()) << bad.path;
  }
  std::string bytes, error;
  ASSERT_TRUE(readRegularFile(text, bytes, error)) << error;
  EXPECT_EQ(bytes, "<?php\necho 1;\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
