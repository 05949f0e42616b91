/*
 * Tests the baseline and changed-file filters separately, on findings built by hand. The baseline
 * tests write files to a temporary folder and read them back, while the changed-file test fills
 * the filter directly, so git is never run.
 */
#include "scan/classfilter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

// The second copy is in b.php whatever file is given, so in the changed-file test only the first
// copy can match.
ClusterFinding cluster(const std::string& fingerprint, bool suspicious, const std::string& file = "a.php") {
  ClusterFinding found;
  found.fingerprint = fingerprint;
  found.suspicious = suspicious;
  found.clones.resize(2);
  found.clones[0].file = file;
  found.clones[1].file = "b.php";
  return found;
}

// New: not in the baseline at all, or suspicious now and not then.
TEST(ClassFilter, KeepsWhatTheBaselineDoesNotHold) {
  std::string dir = makeTempDir();
  std::string baseline = dir + "/report.json";
  // The stream is a temporary that closes at the end of the statement, so the text is written out
  // before readBaseline opens the file.
  std::ofstream(baseline) << R"({"version": "0", "classes": [
    {"id": 1, "fingerprint": "plain", "suspicious": false, "clones": [{"file": "x.php"}]},
    {"id": 2, "fingerprint": "odd", "suspicious": true, "clones": []}]})";
  ClassFilter filter;
  std::string error;
  ASSERT_TRUE(readBaseline(baseline, filter, error)) << error;
  std::vector<ClusterFinding> now = {cluster("plain", false), cluster("plain", true), cluster("odd", true),
                                     cluster("odd", false), cluster("new", false), cluster("new", true)};
  // The second entry is kept because plain was not suspicious in the baseline; odd is dropped both
  // times, being known and suspicious already.
  EXPECT_EQ(filter.classesToKeep(now), (std::vector<bool>{false, true, false, false, true, true}));
  fs::remove_all(dir);
}

TEST(ClassFilter, RefusesWhatIsNotABaseline) {
  std::string dir = makeTempDir();
  // The texts fail at different checks: cut.json is malformed, old.json has a class without a
  // fingerprint, and list.json is not an object.
  struct Case {
    const char* name;
    const char* text;  // null: no such file
    const char* message;
  } cases[] = {
      {"missing.json", nullptr, "--baseline: cannot read DIR/missing.json: No such file or directory"},
      {"cut.json", R"({"classes": [)", "--baseline: DIR/cut.json: not a report.json with the classes' fingerprints"},
      {"old.json", R"({"classes": [{"id": 1}]})", "--baseline: DIR/old.json: not a report.json with the classes' fingerprints"},
      {"list.json", "[]", "--baseline: DIR/list.json: not a report.json with the classes' fingerprints"},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.name;
    if (c.text != nullptr) std::ofstream(path) << c.text;
    ClassFilter filter;
    std::string error;
    EXPECT_FALSE(readBaseline(path, filter, error)) << c.name;
    std::string expected = c.message;
    expected.replace(expected.find("DIR"), 3, dir);
    EXPECT_EQ(error, expected);
  }
  fs::remove_all(dir);
}

TEST(ClassFilter, KeepsClassesWithACopyInAChangedFile) {
  ClassFilter filter;
  filter.byChanges = true;
  // classesToKeep looks up canonical paths, so the entry must be one too. The third class's detour
  // through .. resolves to this same path.
  filter.changedFiles.insert(fs::weakly_canonical(fs::absolute("lib/changed.php")).string());
  std::vector<ClusterFinding> now = {cluster("a", false, "lib/changed.php"), cluster("b", false, "lib/same.php"),
                                     cluster("c", true, "./lib/../lib/changed.php")};
  EXPECT_EQ(filter.classesToKeep(now), (std::vector<bool>{true, false, true}));
}

}  // namespace
