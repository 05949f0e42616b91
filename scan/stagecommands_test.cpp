/*
 * Runs stages on records they must refuse and checks the status, the exact message and that no
 * report folder appears. The fixture lays out a scanned root holding a plain file, a named pipe
 * and two links that lead out of it, with another file beside the root. Each case writes its
 * record just before its stage runs, and run returns what runStage gave and wrote on standard
 * error.
 */
#include "scan/stagecommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "phpparse/frontend.h"
#include "scan/stagerecords.h"
#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

// A stage reads and shows only regular files inside the scanned roots,
// whatever its records name: a record is input like any other.
class StageCommands : public testing::Test {
 protected:
  std::string folder = makeTempDir();
  // These paths are built from folder, and members are initialised in the order they are declared,
  // so folder must stay first.
  std::string root = folder + "/root", secret = folder + "/outside/secret.php", record = folder + "/record";
  std::string error;

  void SetUp() override {
    id_init();
    fs::create_directories(root);
    fs::create_directories(folder + "/outside");
    std::ofstream(root + "/a.php") << "<?php\necho 1;\n";
    std::ofstream(secret) << "<?php\n$password = 'hunter2';\n";
    // Opening a pipe that has no writer blocks, so a stage that opened this file before checking
    // its type would hang instead of failing.
    ASSERT_EQ(mkfifo((root + "/pipe.php").c_str(), 0600), 0);
    // The link's own path is inside the root but its target is not, so the refusal is for being
    // outside, before the file type is looked at.
    fs::create_symlink("/dev/zero", root + "/zero.php");
    fs::create_symlink(secret, root + "/out.php");
  }
  // Links are removed, not followed, so /dev/zero is untouched.
  void TearDown() override { fs::remove_all(folder); }

  // The stage's status and the one line it wrote on standard error.
  std::pair<int, std::string> run(const std::string& stage, const std::vector<std::string>& inputs) {
    // followLinks keeps its default here, and the cases for the two links hold only while that
    // default is off.
    StageRequest request;
    request.name = stage;
    request.inputs = inputs;
    request.out = folder + "/out";
    ScanOptions options;
    options.roots = {root};
    options.outDir = folder + "/report";
    options.jobs = 1;
    testing::internal::CaptureStderr();
    int status = runStage(request, options);
    return {status, testing::internal::GetCapturedStderr()};
  }
};

CloneLine cloneLine(const std::string& file) {
  CloneLine clone;
  clone.file = file;
  clone.line = 1, clone.offset = 2, clone.node_kind = 234, clone.node_num = 5, clone.tbid = 1, clone.teid = 3;
  return clone;
}

// The paths fail in different ways: "/../" leaves the root once normalised, a link once resolved,
// while the root itself counts as inside and fails for being a folder. Two cases pass an irregular
// file as the record itself, which is refused under its own name.
TEST_F(StageCommands, ReadNothingOutsideTheRootsNorAnythingButRegularFiles) {
  std::string outside = ": names a file outside the scanned roots: ";
  std::string irregular = ": names what is not a regular file: ";
  struct Case {
    std::string stage;
    // The cases share one record path, so the writing is put off until the case runs. Done while
    // the table is built, each record would overwrite the one before.
    std::function<std::vector<std::string>()> records;  // written, then given to the stage
    std::string message;
  } cases[] = {
      {"units", [&] { return writeFileList(record, {secret}, error), std::vector{record}; }, record + outside + secret},
      {"units", [&] { return writeFileList(record, {root + "/../outside/secret.php"}, error), std::vector{record}; },
       record + outside + root + "/../outside/secret.php"},
      {"units", [&] { return writeFileList(record, {root + "/out.php"}, error), std::vector{record}; },
       record + outside + root + "/out.php"},
      {"units", [&] { return writeFileList(record, {root + "/pipe.php"}, error), std::vector{record}; },
       record + irregular + root + "/pipe.php"},
      {"units", [&] { return writeFileList(record, {root + "/zero.php"}, error), std::vector{record}; },
       record + outside + root + "/zero.php"},
      {"units", [&] { return writeFileList(record, {root}, error), std::vector{record}; }, record + irregular + root},
      {"units", [] { return std::vector<std::string>{"/dev/zero"}; }, "/dev/zero: not a regular file"},
      {"units", [&] { return std::vector{root + "/pipe.php"}; }, root + "/pipe.php: not a regular file"},
      {"classes",
       [&] {
         // A file name is enough, since the stage checks the names right after reading a record,
         // before it forms classes.
         SourceUnits file;
         file.file = secret;
         return writeUnits(record, {file}, error), std::vector{record};
       },
       record + outside + secret},
      {"verdicts",
       [&] {
         JudgeShard shard;
         shard.classes = {0};
         // The first clone may be read and the second may not, so checking one file per class
         // would not be enough.
         shard.classLines = {{cloneLine(root + "/a.php"), cloneLine(secret)}};
         return writeJudgeShard(record, shard, error), std::vector{record};
       },
       record + outside + secret},
      {"report",
       [&] {
         // The classes record names only the allowed file and passes, so the fault has to come
         // from the verdicts, whose path begins the message. The outcome describes one class,
         // hence one entry in each list.
         ClassesOutcome outcome;
         outcome.classLines = {{cloneLine(root + "/a.php"), cloneLine(root + "/a.php")}};
         outcome.unitNames = {{"function", "function"}};
         outcome.similarity = {1};
         outcome.fingerprints.resize(1);
         writeClasses(record, outcome, error);
         ClusterFinding cluster;
         // Class ids count from 1, so this finding matches the single class and its file is the
         // one thing wrong with it.
         cluster.id = 1;
         cluster.clones.push_back({"line", secret, 1, 2, 1, 3, 5, 0, 0, "", 0, "", ""});
         writeVerdicts(record + ".verd", {cluster}, error);
         return std::vector{record, record + ".verd"};
       },
       record + ".verd" + outside + secret},
  };
  for (const Case& bad : cases) {
    auto [status, message] = run(bad.stage, bad.records());
    EXPECT_EQ(status, 2) << bad.message;
    // All of standard error is compared, so a second line would fail the case too.
    EXPECT_EQ(message, "kindred: " + bad.message + "\n");
    // The report stage checks the files named before it creates its output folder.
    EXPECT_FALSE(fs::exists(folder + "/report")) << bad.message;
  }
}

}  // namespace
