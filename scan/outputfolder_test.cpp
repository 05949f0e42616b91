/*
 * Runs writeFolderWhole on real folders below a temporary parent and checks what is left on disk.
 * The fixture's writeReport passes a writer that fills the fresh folder and then returns the
 * success or failure a test asks for. Tests then list the target to see which report won, and the
 * parent to see whether fresh folders were left beside it. Refusals, symbolic links, locks of
 * running writers and writers at once each have a test of their own.
 */
#include "scan/outputfolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

class OutputFolder : public testing::Test {
 protected:
  std::string parent = makeTempDir();
  // Built from parent, so it must stay declared after it. The folder itself is not created here:
  // each test decides what stands at this path.
  std::string target = parent + "/out";
  std::vector<std::string> kept;  ///< what the writes must leave alone
  void TearDown() override { fs::remove_all(parent); }

  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete on return. A missing parent folder raises no error; the file is just not there.
  static void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  // Writes a report of the given files through writeFolderWhole.
  bool writeReport(const std::set<std::string>& names, bool succeed, std::string& error) {
    // The writer puts down every file before it returns `succeed`, so a failing write leaves a
    // filled folder to discard, not an empty one.
    return writeFolderWhole(
        target, kept,
        [&](const std::string& folder) {
          put(folder + "/report.json", "{}");
          for (const std::string& name : names) put(folder + "/" + name, name);
          return succeed;
        },
        error);
  }

  // Every report holds the marker besides what its writer put there.
  std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    // Looks one level deep and includes hidden names, so a leftover ".out.part-" folder shows up
    // when the parent is listed.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      if (entry.path().filename() != REPORT_MARKER) names.insert(entry.path().filename());
    return names;
  }
};

TEST_F(OutputFolder, ReplacesTheOldFolderOnlyWhenTheNewOneIsWhole) {
  std::string error;
  ASSERT_TRUE(writeReport({"a.html", "old.html"}, true, error)) << error;
  ASSERT_TRUE(writeReport({"a.html"}, true, error)) << error;
  EXPECT_EQ(namesIn(target), (std::set<std::string>{"a.html", "report.json"})) << "nothing stale is left";
  EXPECT_FALSE(writeReport({"b.html"}, false, error));
  EXPECT_EQ(error, "") << "the writer reports its own failure";
  EXPECT_EQ(namesIn(target), (std::set<std::string>{"a.html", "report.json"})) << "a failed write changes nothing";
  // Covers the failed write as well as the two that succeeded, since all three ran under this
  // parent.
  EXPECT_EQ(namesIn(parent), (std::set<std::string>{"out"})) << "no fresh folder is left behind";
}

TEST_F(OutputFolder, ReplacesOnlyEmptyFoldersAndItsOwnReports) {
  std::string error;
  // Has no marker, so being empty is the only ground for replacing it. The write then puts the
  // marker there, which lets the second write through.
  fs::create_directories(target);
  ASSERT_TRUE(writeReport({}, true, error)) << "an empty folder: " << error;
  EXPECT_TRUE(fs::is_regular_file(target + "/" + REPORT_MARKER));
  ASSERT_TRUE(writeReport({"a.html"}, true, error)) << "its own report: " << error;
}

// Each folder below holds work of someone's: it is refused with the reason,
// and every file in it stays.
TEST_F(OutputFolder, NeverReplacesTheWork) {
  // `make` runs when target is already an empty folder and kept is clear; `reason` need only be a
  // part of the error.
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  };
  const std::string marker = std::string("/") + REPORT_MARKER;
  const Case cases[] = {
      {"a source folder", [this] { put(target + "/index.php", "<?php"); },
       "holds files that are not a report of kindred's"},
      {"a report.json is no proof", [this] { put(target + "/report.json", "{}"); },
       "holds files that are not a report of kindred's"},
      {"a report holding a repository",
       [&] {
         put(target + marker, "");
         fs::create_directories(target + "/deep/.git");
       },
       "holds files that are not a report of kindred's"},
      {"a report holding a scanned root",
       [&] {
         put(target + marker, "");
         fs::create_directories(target + "/src");
         kept = {target + "/src/"};
       },
       "/out/src/, which the scan reads"},
      {"a scanned root itself, through a link",
       [&] {
         fs::create_directory_symlink(target, parent + "/link");
         kept = {parent + "/link"};
       },
       "it is or holds "},
      {"the folder holding the baseline",
       [&] {
         put(target + marker, "");
         kept = {target + "/report.json"};
       },
       "it is or holds "},
      {"the current folder, empty",
       []  {},
       "it is or holds the current folder"},
      {"a file", [this] { fs::remove(target); put(target, "a file"); }, "is not a folder"},
  };
  fs::path before = fs::current_path();
  for (const Case& c : cases) {
    // Removes a plain file too, which the last case leaves at this path.
    fs::remove_all(target);
    fs::create_directories(target);
    kept.clear();
    c.make();
    bool inCurrent = std::string(c.name).find("current folder") != std::string::npos;
    // The process moves into the target only after it is made, and moves back below before the
    // next case removes that folder.
    if (inCurrent) fs::current_path(target);
    // Paths of the whole tree, taken before the call. Links are listed but not followed, so the
    // linked target is not counted twice.
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(parent)) files.insert(entry.path());
    std::string error;
    EXPECT_FALSE(writeReport({"a.html"}, true, error)) << c.name;
    fs::current_path(before);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    std::set<std::string> after;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(parent)) after.insert(entry.path());
    EXPECT_EQ(after, files) << c.name << ": nothing added, nothing removed";
    // Removes the link itself, not the folder it leads to.
    fs::remove_all(parent + "/link");
  }
}

TEST_F(OutputFolder, ALinkStaysALinkToTheNewFolder) {
  std::string real = parent + "/elsewhere/out";
  fs::create_directories(real);
  // The folder behind the link is empty, so it may be replaced without a marker.
  fs::create_directory_symlink(real, target);
  std::string error;
  ASSERT_TRUE(writeReport({"a.html"}, true, error)) << error;
  // A rename onto the link's own path would have put a folder where the link was.
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(namesIn(real), (std::set<std::string>{"a.html", "report.json"}));
}

// A fresh folder whose writer died (no lock on it) goes on the next write;
// one whose writer still runs stays.
TEST_F(OutputFolder, RemovesOnlyTheFreshFoldersOfDeadWriters) {
  std::string abandoned = parent + "/.out.part-dead", running = parent + "/.out.part-alive";
  fs::create_directories(abandoned);
  fs::create_directories(running);
  // flock needs an open descriptor, and a folder can be opened for reading only.
  int lock = open(running.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  std::string error;
  ASSERT_TRUE(writeReport({}, true, error)) << error;
  // Closing drops the lock, so it has to come after the write; earlier, the folder would pass for
  // a dead writer's.
  close(lock);
  EXPECT_EQ(namesIn(parent), (std::set<std::string>{"out", ".out.part-alive"}));
}

// Writers at once into one target each leave a whole report, and the target
// ends up as exactly one of them.
TEST_F(OutputFolder, WritersAtOnceNeverMixTheirFiles) {
  constexpr int WRITERS = 8;
  std::vector<std::thread> writers;
  // `w` is captured by value because the loop changes it while the threads run; the rest outlives
  // them through the joins below.
  for (int w = 0; w < WRITERS; w++)
    writers.emplace_back([&, w] {
      std::string error;
      std::string mine = "writer" + std::to_string(w);
      EXPECT_TRUE(writeFolderWhole(
          target, {},
          [&](const std::string& folder) {
            // Names the writer inside the report, so the winner can be read back from the target.
            put(folder + "/report.json", mine);
            for (int f = 0; f < 20; f++) put(folder + "/" + mine + "-" + std::to_string(f), mine);
            return true;
          },
          error))
          << error;
    });
  for (std::thread& writer : writers) writer.join();
  std::string winner = readFile(target + "/report.json");
  std::set<std::string> names = namesIn(target);
  // 20 numbered files and report.json; a mix of two writers would hold more.
  EXPECT_EQ(names.size(), 21u) << winner;
  // With writer3 as winner, writer3-0 to writer3-19 pass and writer5-0 fails. rfind from position
  // 0 tests for a prefix.
  for (const std::string& name : names) EXPECT_TRUE(name == "report.json" || name.rfind(winner + "-", 0) == 0) << name;
  EXPECT_EQ(namesIn(parent), (std::set<std::string>{"out"}));
}

}  // namespace
