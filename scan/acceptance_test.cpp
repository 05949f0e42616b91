/*
 * Tests that hold acceptance to exact outcomes: which classes a marker comment or a listed
 * fingerprint accepts, where the list is looked for, what its reader refuses and which lines are
 * appended. Copies are built by hand as token ranges against one fixed ignored range, so no source
 * is parsed. The tests that need files work in a temporary folder and remove it as their last
 * step. The last test goes from a report to chosen lines to the file, so its steps depend on their
 * order.
 */
#include "scan/acceptance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CloneRegion region(uint32_t file, uint32_t firstToken, uint32_t lastToken) {
  return {file, firstToken, lastToken, firstToken, lastToken, 0};
}

// Each file ignores tokens 100 to 200 (a marked method); regions there are marked.
std::vector<SourceUnits> filesWithOneIgnoredUnit(size_t count) {
  std::vector<SourceUnits> units(count);
  for (SourceUnits& file : units) file.ignored.push_back({100, 200, "kept apart on purpose"});
  return units;
}

// A marked copy is accepted; a class keeps its unmarked copies while two
// or more are left, else the whole class is accepted.
TEST(Acceptance, InSourceAcceptsAClassWhenAtMostOneCopyIsUnmarked) {
  struct Case {
    const char* name;
    std::vector<CloneRegion> regions;
    bool accepted;
    size_t regionsLeft;
  };
  // The ignored range is tokens 100 to 200, so 120 to 180 is marked and 10 to 50 is not. In the
  // last case the copy starts at 90, before the range, so both copies count as unmarked and the
  // class stays whole.
  std::vector<Case> cases = {
      {"no copy marked", {region(0, 10, 50), region(1, 10, 50)}, false, 2},
      {"one copy of a pair marked", {region(0, 120, 180), region(1, 10, 50)}, true, 2},
      {"both copies marked", {region(0, 120, 180), region(1, 120, 180)}, true, 2},
      {"one of three marked: the other two stay a class",
       {region(0, 120, 180), region(1, 10, 50), region(2, 10, 50)}, false, 2},
      {"two of three marked", {region(0, 120, 180), region(1, 120, 180), region(2, 10, 50)}, true, 3},
      {"a copy reaching out of the marked unit is not marked", {region(0, 90, 150), region(1, 10, 50)}, false, 2},
  };
  std::vector<SourceUnits> units = filesWithOneIgnoredUnit(3);
  for (const Case& c : cases) {
    // Built anew for each case, because acceptInSource takes marked copies out of the regions in
    // place.
    std::vector<CloneClass> classes = {{c.regions, 1.0f}};
    std::vector<Acceptance> acceptance = acceptInSource(classes, units);
    EXPECT_EQ(acceptance[0].accepted(), c.accepted) << c.name;
    EXPECT_EQ(classes[0].regions.size(), c.regionsLeft) << c.name;
    if (c.accepted) {
      EXPECT_EQ(acceptance[0].kind, "inSource") << c.name;
      EXPECT_EQ(acceptance[0].reason, "kept apart on purpose") << c.name;
    }
  }
}

TEST(Acceptance, ReadsTheReviewedFileAndRefusesALineWithoutAFingerprint) {
  std::string dir = makeTempDir();
  std::string path = dir + "/" + ACCEPTED_FILE;
  // The unnamed stream is destroyed at the end of the statement, which writes the text out and
  // closes the file before it is read.
  std::ofstream(path) << "# reviewed by the team\n\n00000000000000a1 a template kept whole\n"
                         "00000000000000b2\n  00000000000000c3   # the reason is a comment\n";
  AcceptedFingerprints accepted;
  std::string error;
  ASSERT_TRUE(readAcceptedFile(path, accepted, error)) << error;
  EXPECT_EQ(accepted.path, path);
  EXPECT_EQ(accepted.reasons, (std::unordered_map<std::string, std::string>{
                                  {"00000000000000a1", "a template kept whole"},
                                  {"00000000000000b2", ""},
                                  {"00000000000000c3", ""}}));
  // Refused in turn: a word in place of a fingerprint after a good line, a capital A among the
  // digits, and 15 digits instead of 16.
  for (const char* bad : {"00000000000000a1\nnot-a-fingerprint\n", "00000000000000A1\n", "0000000000000a1 short\n"}) {
    std::ofstream(path) << bad;
    AcceptedFingerprints refused;
    EXPECT_FALSE(readAcceptedFile(path, refused, error)) << bad;
    EXPECT_NE(error.find(path + ":"), std::string::npos) << error;
  }
  AcceptedFingerprints none;
  // An absent list is no error but an empty one, and path stays empty to tell it from a file that
  // was read.
  EXPECT_TRUE(readAcceptedFile(dir + "/absent", none, error));
  EXPECT_TRUE(none.path.empty() && none.reasons.empty());
  fs::create_directory(dir + "/folder");
  EXPECT_FALSE(readAcceptedFile(dir + "/folder", none, error));
  fs::remove_all(dir);
}

TEST(Acceptance, ListedFingerprintsAcceptClassesAndACommentComesFirst) {
  AcceptedFingerprints accepted;
  accepted.reasons = {{"00000000000000a1", "reviewed"}};
  // One class that is listed, one that is not, and one that is listed but already accepted by a
  // comment, whose kind must stay inSource.
  std::vector<ClusterFinding> clusters(3);
  clusters[0].fingerprint = "00000000000000a1";
  clusters[1].fingerprint = "00000000000000b2";
  clusters[2].fingerprint = "00000000000000a1";
  clusters[2].acceptance = {"inSource", "by the comment"};
  acceptListed(accepted, clusters);
  EXPECT_EQ(clusters[0].acceptance.kind, "external");
  EXPECT_EQ(clusters[0].acceptance.reason, "reviewed");
  EXPECT_FALSE(clusters[1].acceptance.accepted());
  EXPECT_EQ(clusters[2].acceptance.kind, "inSource");
  EXPECT_EQ(countAccepted(clusters), 2u);
}

// The file is looked for from the scanned folder up to the repository's
// top, and created at the top; outside a repository only in the folder.
TEST(Acceptance, FileIsFoundUpToTheRepositoryTop) {
  // Made canonical first, since the temporary folder may lie behind a symbolic link and the
  // expected paths are compared as text.
  std::string dir = fs::weakly_canonical(makeTempDir()).string();
  fs::create_directories(dir + "/repo/.git");
  fs::create_directories(dir + "/repo/src/lib");
  fs::create_directories(dir + "/plain/src");
  EXPECT_EQ(acceptedFilePath({dir + "/repo/src/lib"}), dir + "/repo/.kindred-accepted");
  std::ofstream(dir + "/repo/src/.kindred-accepted") << "";
  EXPECT_EQ(acceptedFilePath({dir + "/repo/src/lib"}), dir + "/repo/src/.kindred-accepted");
  // This file lies above plain, which is in no repository, so the search must not climb to it.
  std::ofstream(dir + "/.kindred-accepted") << "";
  EXPECT_EQ(acceptedFilePath({dir + "/plain/src"}), dir + "/plain/src/.kindred-accepted");
  fs::remove_all(dir);
}

TEST(Acceptance, AcceptLinesNameKnownClassesOnlyAndAppendWithoutRewriting) {
  std::string dir = makeTempDir();
  std::string report = dir + "/report.json";
  std::ofstream(report) << R"({"version": "0", "classes": [
    {"id": 1, "fingerprint": "00000000000000a1", "clones": [{"file": "a.php", "firstLine": 3}, {"file": "b.php", "firstLine": 9}]},
    {"id": 2, "fingerprint": "00000000000000b2", "clones": [{"file": "c.php", "firstLine": 7}, {"file": "d.php", "firstLine": 1}]}]})";
  std::vector<ReportedClass> classes;
  std::string error;
  ASSERT_TRUE(readReportedClasses(report, classes, error)) << error;
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].firstCopy, "a.php:3");
  EXPECT_EQ(classes[1].copies, 2u);

  AcceptedFingerprints listed;
  listed.reasons = {{"00000000000000b2", ""}};
  std::vector<std::string> lines;
  // Class 1 is in the report, yet the two unknown ids refuse the whole call, so not even its line
  // is given.
  EXPECT_FALSE(acceptedLines(classes, {1, 5, 9}, "", listed, lines, error));
  EXPECT_EQ(error, "no class 5, 9 in the report: nothing accepted");
  EXPECT_TRUE(lines.empty());
  // Class 2 is listed already and the second 1 repeats the first, so three ids come to one line.
  ASSERT_TRUE(acceptedLines(classes, {1, 2, 1}, "", listed, lines, error)) << error;
  EXPECT_EQ(lines, (std::vector<std::string>{"00000000000000a1 class 1, 2 copies, first at a.php:3"}));
  lines.clear();
  // The line break in the reason becomes a space, as an entry takes one line and the rest would be
  // read as a fingerprint.
  ASSERT_TRUE(acceptedLines(classes, {1}, "two\nlines", {}, lines, error));
  EXPECT_EQ(lines, (std::vector<std::string>{"00000000000000a1 two lines"}));

  std::string path = dir + "/" + ACCEPTED_FILE;
  std::ofstream(path) << "# ours\n00000000000000b2 kept";  // no line break at its end
  // Without a break added first, the new fingerprint would run on into the reason of the line
  // before.
  ASSERT_TRUE(appendLines(path, lines, error)) << error;
  EXPECT_EQ(fileText(path), "# ours\n00000000000000b2 kept\n00000000000000a1 two lines\n");
  std::ofstream(report) << "{\"classes\": [";
  EXPECT_FALSE(readReportedClasses(report, classes, error));
  fs::remove_all(dir);
}

}  // namespace
