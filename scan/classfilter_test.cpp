/*
 * Checks which clone classes a ClassFilter keeps and how its state gets filled: from a baseline
 * report on disk, from findings given to setBaseline, from git, or by setting its fields directly.
 * The tests of the choice pass made-up findings to classesToKeep, which answers with one flag per
 * finding in the same order, true for keep. The tests of the readers work in a temporary
 * directory, removed at the end, and compare the error text or the set of paths. Changed files are
 * held as canonical absolute paths, so expectations are put in that form too.
 */
#include "scan/classfilter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

// The second copy is b.php in each finding, so in the tests on changed files it is the first
// copy's path that decides.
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
  std::ofstream(baseline) << R"({"version": "0", "classes": [
    {"id": 1, "fingerprint": "00000000000000a1", "suspicious": false, "clones": [{"file": "x.php"}]},
    {"id": 2, "fingerprint": "00000000000000b2", "suspicious": true, "clones": []}]})";
  ClassFilter filter;
  std::string error;
  ASSERT_TRUE(readBaseline(baseline, filter, error)) << error;
  const std::string plain = "00000000000000a1", odd = "00000000000000b2", fresh = "00000000000000c3";
  std::vector<ClusterFinding> now = {cluster(plain, false), cluster(plain, true), cluster(odd, true),
                                     cluster(odd, false), cluster(fresh, false), cluster(fresh, true)};
  // Fingerprint and verdict count together. The first class was not suspicious in the baseline, so
  // it is dropped while still quiet and kept once suspicious. The second was suspicious then, so
  // it is dropped either way: losing the verdict does not make a class new. The third is absent
  // from the baseline and kept with both verdicts.
  EXPECT_EQ(filter.classesToKeep(now), (std::vector<bool>{false, true, false, false, true, true}));
  fs::remove_all(dir);
}

// Whatever the file holds, one line saying why it is no baseline.
TEST(ClassFilter, RefusesWhatIsNotABaseline) {
  std::string dir = makeTempDir();
  const std::string notReport = "--baseline: DIR/%s: not a report.json with the classes' fingerprints: ";
  struct Case {
    const char* name;
    std::string text;  // "": made otherwise (below)
    std::string message;
  } cases[] = {
      {"missing.json", "", "--baseline: cannot read DIR/missing.json: No such file or directory"},
      {"folder.json", "", "--baseline: cannot read DIR/folder.json: a folder, not a regular file"},
      {"fifo.json", "", "--baseline: cannot read DIR/fifo.json: a fifo, not a regular file"},
      {"cut.json", R"({"classes": [)",
       notReport +
           "not valid JSON: parse error at line 1, column 14: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"old.json", R"({"classes": [{"id": 1}]})", notReport + "class 1 has no \"fingerprint\""},
      {"list.json", "[]", notReport + "must hold one JSON object"},
      {"none.json", R"({"files": 3})", notReport + "holds no \"classes\" list"},
      {"flat.json", R"({"classes": {"fingerprint": "x"}})", notReport + "\"classes\" must be a list"},
      {"items.json", R"({"classes": [{"fingerprint": "x"}, 7]})", notReport + "class 2 is not an object"},
      {"yes.json", R"({"classes": [{"fingerprint": "x", "suspicious": "yes"}]})",
       notReport + "class 1: \"suspicious\" must be true or false, not a string"},
      {"null.json", R"({"classes": [{"fingerprint": "x", "suspicious": null}]})",
       notReport + "class 1: \"suspicious\" must be true or false, not null"},
      {"number.json", R"({"classes": [{"fingerprint": 12}]})",
       notReport + "class 1: \"fingerprint\" must be a string, not a number"},
      {"listed.json", R"({"classes": [{"fingerprint": ["x"]}]})", notReport + "class 1: \"fingerprint\" must be a string"},
      {"deep.json", "{\"files\": " + std::string(100000, '['), notReport + "nested deeper than 32 levels"},
  };
  // These two cases have an empty text so that the loop does not write to them: opening a fifo for
  // writing would block until something reads it. For missing.json nothing is made at all.
  fs::create_directory(dir + "/folder.json");
  mkfifo((dir + "/fifo.json").c_str(), 0600);
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.name;
    if (!c.text.empty()) std::ofstream(path) << c.text;
    ClassFilter filter;
    std::string error;
    EXPECT_FALSE(readBaseline(path, filter, error)) << c.name;
    std::string expected = c.message;
    // Each message holds DIR, since replace throws when find returns npos. The file name is filled
    // in just for the messages built from notReport, the others spell it out.
    expected.replace(expected.find("DIR"), 3, dir);
    if (expected.find("%s") != std::string::npos) expected.replace(expected.find("%s"), 2, c.name);
    EXPECT_EQ(error, expected);
  }
  fs::remove_all(dir);
}

TEST(ClassFilter, KeepsClassesWithACopyInAChangedFile) {
  ClassFilter filter;
  filter.byChanges = true;
  // weakly_canonical accepts a path that does not exist, so the test needs no real lib folder. It
  // also folds `./lib/../lib/changed.php` into the same key, which is why the third class below
  // counts as changed.
  filter.changedFiles.insert(fs::weakly_canonical(fs::absolute("lib/changed.php")).string());
  std::vector<ClusterFinding> now = {cluster("a", false, "lib/changed.php"), cluster("b", false, "lib/same.php"),
                                     cluster("c", true, "./lib/../lib/changed.php")};
  EXPECT_EQ(filter.classesToKeep(now), (std::vector<bool>{true, false, true}));
}

// Gives the finding one copy per pair of edges, so an empty list leaves it without copies and
// three pairs add a copy to the two from cluster. The size is read before the edges are moved
// away.
ClusterFinding withEdges(const std::string& fingerprint, bool suspicious, std::vector<CopyEdges> edges) {
  ClusterFinding found = cluster(fingerprint, suspicious);
  found.clones.resize(edges.size(), found.clones[1]);
  found.copyEdges = std::move(edges);
  return found;
}

// A baseline scanned from a revision knows a class whose copies' edges moved
// by the heads or tails its copies keep; a copy more, a copy whose both ends
// changed, or a verdict it did not have makes the class new.
TEST(ClassFilter, MatchesAClassByItsCopiesEdges) {
  ClassFilter filter;
  setBaseline({withEdges("00000000000000a1", false, {{1, 2}, {3, 4}}),
               withEdges("00000000000000b2", true, {{5, 6}, {7, 8}})},
              filter);
  const std::string moved = "00000000000000f0";
  std::vector<ClusterFinding> now = {
      withEdges("00000000000000a1", false, {}),             // the same fingerprint
      withEdges(moved, false, {{1, 9}, {3, 9}}),            // both tails moved
      withEdges(moved, false, {{9, 4}, {1, 9}}),            // a head and a tail, in another order
      withEdges(moved, false, {{1, 9}, {1, 9}}),            // two copies for one
      withEdges(moved, false, {{1, 9}, {9, 9}}),            // one copy changed at both ends
      withEdges(moved, false, {{1, 2}, {3, 4}, {1, 2}}),    // a copy added
      withEdges(moved, true, {{1, 9}, {3, 9}}),             // suspicious now, not then
      withEdges(moved, true, {{5, 9}, {9, 8}}),             // suspicious then too
  };
  // Copies pair one to one, each sharing a head or a tail with its partner. In the third class {9,
  // 4} keeps the tail of {3, 4} and {1, 9} the head of {1, 2}, so it is known. In the fourth both
  // copies fit {1, 2} alone and {3, 4} stays unpaired, so it is new. The last pairs with the
  // second baseline class, which was already suspicious.
  EXPECT_EQ(filter.classesToKeep(now), (std::vector<bool>{false, false, false, true, true, true, true, false}));
}

// Against a revision, a class all of whose copies lie in files unchanged
// since it is no new class, whatever made the scan find it now.
TEST(ClassFilter, ANewClassNeedsACopyInAFileChangedSinceTheRevision) {
  ClassFilter filter;
  // With an empty baseline both fingerprints are unknown, so the rule on changed files alone tells
  // the two classes apart.
  setBaseline({}, filter);
  filter.newNeedsChange = true;
  filter.changedSinceBaseline.insert(fs::weakly_canonical(fs::absolute("lib/changed.php")).string());
  std::vector<ClusterFinding> now = {cluster("00000000000000a1", true, "lib/changed.php"),
                                     cluster("00000000000000a2", true, "lib/same.php")};
  EXPECT_EQ(filter.classesToKeep(now), (std::vector<bool>{true, false}));
}

// The repository is input: a command its config names is never run.
TEST(ClassFilter, RunsNoCommandTheRepositoryNames) {
  if (system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  std::string dir = makeTempDir();
  std::string git = "git -C " + dir + " -c user.email=k@example.org -c user.name=k ";
  std::ofstream(dir + "/a.php") << "<?php\n";
  std::ofstream(dir + "/hook.sh") << "#!/bin/sh\ntouch " << dir << "/ran\n";
  // Without the execute permission git could not start the hook, and the check that it never ran
  // would prove nothing.
  fs::permissions(dir + "/hook.sh", fs::perms::owner_all);
  // The hook is configured last, after the add and the commit, so the setup itself does not
  // trigger it and a `ran` file could come only from readChangedFiles.
  ASSERT_EQ(system((git + "init -q && " + git + "add a.php && " + git + "commit -qm first && " + git +
                    "config core.fsmonitor " + dir + "/hook.sh")
                       .c_str()),
            0);
  std::ofstream(dir + "/a.php", std::ios::app) << "// changed\n";
  ClassFilter filter;
  std::string error;
  ASSERT_TRUE(readChangedFiles({dir}, "HEAD", filter, error)) << error;
  EXPECT_EQ(filter.changedFiles.count(fs::canonical(dir + "/a.php").string()), 1u);
  EXPECT_FALSE(fs::exists(dir + "/ran"));
  fs::remove_all(dir);
}

// Changed since a revision: edited, added or not yet added; a file renamed
// as it was is not.
TEST(ClassFilter, TellsTheFilesChangedSinceARevision) {
  if (system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  std::string dir = makeTempDir();
  std::string git = "git -C " + dir + " -c user.email=k@example.org -c user.name=k ";
  // Each file holds its own name, so contents differ and renamed.php is identical to moved.php but
  // not to gone.php.
  for (const char* name : {"same", "moved", "edited", "gone"})
    std::ofstream(dir + "/" + name + ".php") << "<?php // " << name << "\n";
  // The rename and the removal are staged but not committed, while the edit and the new file below
  // are left out of the index. Comparing with HEAD has to find all of these states.
  ASSERT_EQ(system((git + "init -q && " + git + "add -A && " + git + "commit -qm first && " + git +
                    "mv moved.php renamed.php && " + git + "rm -q gone.php")
                       .c_str()),
            0);
  std::ofstream(dir + "/edited.php", std::ios::app) << "// changed\n";
  std::ofstream(dir + "/added.php") << "<?php\n";
  ClassFilter filter;
  std::string error;
  ASSERT_TRUE(readChangedSinceBaseline(dir, "HEAD", false, filter, error)) << error;
  std::unordered_set<std::string> expected;
  // gone.php counts as changed although it is no longer on disk, hence weakly_canonical, as
  // canonical fails on a missing path.
  for (const char* name : {"edited.php", "added.php", "gone.php"})
    expected.insert(fs::weakly_canonical(fs::path(dir) / name).string());
  EXPECT_EQ(filter.changedSinceBaseline, expected);
  EXPECT_TRUE(filter.newNeedsChange);
  fs::remove_all(dir);
}

}  // namespace
