/*
 * Runs writeFolderWhole against real folders in a temporary directory and checks what is left on
 * disk. Listing the parent as well as the target matters, because fresh and replaced folders are
 * hidden siblings of the target and would show up there. The cases cover failed writes, refused
 * targets, links, leftovers of dead writers and writers running at once.
 */
#include "scan/outputfolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own parent folder with a target inside it that does not exist yet. The
// parent is declared first because target is built from it.
class OutputFolder : public testing::Test {
 protected:
  std::string parent = makeTempDir();
  std::string target = parent + "/out";
  void TearDown() override { fs::remove_all(parent); }

  // The temporary stream closes at the end of the statement, so the text is in the file when put
  // returns.
  static void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  // Writes a report of the given files through writeFolderWhole.
  bool writeReport(const std::set<std::string>& names, bool succeed, std::string& error) {
    // The report.json is what lets a later call replace this folder. The callback returns succeed
    // only after writing its files, so a failure leaves a filled fresh folder to clean up.
    return writeFolderWhole(
        target,
        [&](const std::string& folder) {
          put(folder + "/report.json", "{}");
          for (const std::string& name : names) put(folder + "/" + name, name);
          return succeed;
        },
        error);
  }

  std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  }
};

TEST_F(OutputFolder, ReplacesTheOldFolderOnlyWhenTheNewOneIsWhole) {
  std::string error;
  ASSERT_TRUE(writeReport({"a.html", "old.html"}, true, error)) << error;
  ASSERT_TRUE(writeReport({"a.html"}, true, error)) << error;
  EXPECT_EQ(namesIn(target), (std::set<std::string>{"a.html", "report.json"})) << "nothing stale is left";
  // The error string is still empty from the successful calls, so the next check shows that a
  // failing callback adds no text.
  EXPECT_FALSE(writeReport({"b.html"}, false, error));
  EXPECT_EQ(error, "") << "the writer reports its own failure";
  EXPECT_EQ(namesIn(target), (std::set<std::string>{"a.html", "report.json"})) << "a failed write changes nothing";
  EXPECT_EQ(namesIn(parent), (std::set<std::string>{"out"})) << "no fresh folder is left behind";
}

TEST_F(OutputFolder, ReplacesOnlyEmptyFoldersAndEarlierReports) {
  std::string error;
  fs::create_directories(target);
  ASSERT_TRUE(writeReport({}, true, error)) << "an empty folder: " << error;
  fs::remove_all(target);
  // Not empty and without a report.json, so the target must be refused and its files kept.
  fs::create_directories(target + "/src");
  put(target + "/index.php", "<?php");
  EXPECT_FALSE(writeReport({}, true, error));
  EXPECT_NE(error.find("holds files that are not a report"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(target + "/index.php"));
  fs::remove_all(target);
  put(target, "a file");
  EXPECT_FALSE(writeReport({}, true, error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
  EXPECT_EQ(readFile(target), "a file");
}

TEST_F(OutputFolder, ALinkStaysALinkToTheNewFolder) {
  // The link is resolved before the fresh folder is named, so that folder is made in elsewhere,
  // beside the real one, and not beside the link.
  std::string real = parent + "/elsewhere/out";
  fs::create_directories(real);
  fs::create_directory_symlink(real, target);
  std::string error;
  ASSERT_TRUE(writeReport({"a.html"}, true, error)) << error;
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(namesIn(real), (std::set<std::string>{"a.html", "report.json"}));
}

// A fresh folder whose writer died (no lock on it) goes on the next write;
// one whose writer still runs stays.
TEST_F(OutputFolder, RemovesOnlyTheFreshFoldersOfDeadWriters) {
  std::string abandoned = parent + "/.out.part-dead", running = parent + "/.out.part-alive";
  fs::create_directories(abandoned);
  fs::create_directories(running);
  // A flock belongs to the open file description, so the separate open in removeAbandoned is
  // refused the lock even within this one process.
  int lock = open(running.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  std::string error;
  ASSERT_TRUE(writeReport({}, true, error)) << error;
  // Released only after the write; closing it earlier would make the folder look abandoned.
  close(lock);
  EXPECT_EQ(namesIn(parent), (std::set<std::string>{"out", ".out.part-alive"}));
}

// Writers at once into one target each leave a whole report, and the target
// ends up as exactly one of them.
TEST_F(OutputFolder, WritersAtOnceNeverMixTheirFiles) {
  constexpr int WRITERS = 8;
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; w++)
    writers.emplace_back([&, w] {
      std::string error;
      std::string mine = "writer" + std::to_string(w);
      EXPECT_TRUE(writeFolderWhole(
          target,
          [&](const std::string& folder) {
            // The report holds its writer's name, so the winner can be read back from the target.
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
  // Twenty files of the winner and its report.json; a mix of two writers would give more names or
  // foreign prefixes.
  EXPECT_EQ(names.size(), 21u) << winner;
  for (const std::string& name : names) EXPECT_TRUE(name == "report.json" || name.rfind(winner + "-", 0) == 0) << name;
  // Each replaced folder is removed by the writer that swapped it out, so no hidden sibling
  // remains.
  EXPECT_EQ(namesIn(parent), (std::set<std::string>{"out"}));
}

}  // namespace
