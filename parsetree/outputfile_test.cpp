/*
 * Runs OutputFile and writeAndFlush against the real file system, the fixture removing its folder
 * after each test. Failures come from the system itself: a file size limit, /dev/full, a missing
 * folder, a read-only mode. The tests compare the recorded reason with the system's wording, and
 * count folder entries to show that no hidden file stayed behind.
 */
#include "parsetree/outputfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

struct OutputFileTest : testing::Test {
  std::string dir = makeTempDir();
  void TearDown() override { fs::remove_all(dir); }

  // Writes through OutputFile itself, so a second put on a name that exists takes the replacing
  // path.
  std::string put(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    OutputFile file(path);
    file.stream() << text;
    EXPECT_TRUE(file.commit()) << file.failure();
    return path;
  }
  // Hidden names count too, as directory_iterator skips only dot and dot-dot: a leftover
  // ".a.txt.part-XXXXXX" would raise the number.
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

// The limit on a file's size makes any folder act full: writes past it fail
// with EFBIG instead of raising SIGXFSZ.
struct FileSizeLimit {
  rlimit saved{};
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // Only the soft limit drops; with the hard limit unchanged, the destructor can raise it again
    // without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
  }
};

TEST_F(OutputFileTest, ReplacesAFileWholeKeepingItsModeAndTheLinkToIt) {
  std::string path = put("a.txt", "old");
  chmod(path.c_str(), 0640);
  fs::create_symlink("a.txt", dir + "/link");
  put("link", "new");
  EXPECT_TRUE(fs::is_symlink(dir + "/link"));
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
  EXPECT_EQ(entries(), 2u);
}

TEST_F(OutputFileTest, FailureNamesTheFirstFailingCallAndLeavesTheOldFile) {
  std::string path = put("a.txt", "old");
  std::string big(200000, 'x');
  for (bool asCFile : {false, true}) {
    // Declared before file and so destroyed after it: the limit holds through the commit and is
    // lifted before the next round.
    FileSizeLimit limit(1000);
    OutputFile file(path);
    ASSERT_TRUE(file.isOpen());
    if (asCFile) fwrite(big.data(), 1, big.size(), file.cFile());
    else file.stream() << big;
    errno = EINVAL;  // whatever runs between the write and the check
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.failure(), "File too large") << asCFile;
  }
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(entries(), 1u);
}

// Replacing a file would get round its permissions.
TEST_F(OutputFileTest, AFileThatMayNotBeWrittenIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  std::string path = put("a.txt", "old");
  chmod(path.c_str(), 0444);
  OutputFile file(path);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.failure(), "Permission denied");
  EXPECT_EQ(readFile(path), "old");
}

TEST_F(OutputFileTest, DevicesAreWrittenInPlace) {
  OutputFile full("/dev/full");
  ASSERT_TRUE(full.isOpen());
  full.stream() << "text";
  EXPECT_FALSE(full.commit());
  EXPECT_EQ(full.failure(), "No space left on device");
  OutputFile null("/dev/null");
  fputs("text", null.cFile());
  EXPECT_TRUE(null.commit()) << null.failure();
}

TEST_F(OutputFileTest, FileThatCannotBeCreatedSaysWhy) {
  OutputFile missing(dir + "/no/such/file");
  EXPECT_FALSE(missing.isOpen());
  // Output to a stream whose file never opened must not replace the reason recorded when opening
  // failed.
  missing.stream() << "text";
  EXPECT_FALSE(missing.commit());
  EXPECT_EQ(missing.failure(), "No such file or directory");
}

TEST_F(OutputFileTest, AFileNeverCommittedLeavesNothing) {
  { OutputFile abandoned(dir + "/a.txt"); abandoned.stream() << "half"; }
  EXPECT_EQ(entries(), 0u);
}

TEST(WriteAndFlush, NamesTheReason) {
  std::string reason;
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // The four bytes fit in the stdio buffer, so the error appears only at the flush.
  EXPECT_FALSE(writeAndFlush(full, "text", reason));
  EXPECT_EQ(reason, "No space left on device");
  fclose(full);
  FILE* null = fopen("/dev/null", "w");
  EXPECT_TRUE(writeAndFlush(null, "text", reason));
  fclose(null);
}

}  // namespace
