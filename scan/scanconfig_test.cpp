/*
 * Gives readConfigFile a series of files it is expected to refuse, among them broken JSON, a fifo,
 * a link to a device and a folder. Each case makes its own file in a temporary folder, and the
 * test then compares the return value, the unreadable flag and the whole error text.
 */
#include "scan/scanconfig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::vector<OptionName> KNOWN = {{"jobs", true, 'j'}, {"exclude", true, 'x'}, {"vectors", false, 'v'}};

// A hostile file is one line of why, never a crash nor a wait: unreadable
// ones (status 2) told apart from bad contents (status 1).
TEST(ScanConfig, RefusesHostileFilesWithOneLine) {
  std::string dir = makeTempDir();
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool unreadable;
    std::string message;
  };
  // The text is captured by value, because the returned function runs after holding has ended.
  auto holding = [](std::string text) {
    return [text](const std::string& path) { std::ofstream(path, std::ios::binary) << text; };
  };
  const std::string nested = "{\"exclude\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Column 100001 in the first case is the end of the input, one past its 100000 brackets.
  const Case cases[] = {
      {"open.json", holding(std::string(100000, '[')), false,
       "not valid JSON: parse error at line 1, column 100001: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"nested.json", holding(nested), false, "nested deeper than 16 levels"},
      {"huge.json", holding("{\"jobs\": 1e400}"), false, "not valid JSON: number overflow parsing '1e400'"},
      {"big.json", holding("{\"exclude\": \"" + std::string(2u << 20, 'x') + "\"}"), true, "larger than 1 MiB"},
      {"fifo.json", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, true, "a fifo, not a regular file"},
      {"zero.json", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }, true,
       "a device, not a regular file"},
      {"folder.json", [](const std::string& path) { fs::create_directory(path); }, true, "a folder, not a regular file"},
  };
  for (const Case& test : cases) {
    std::string path = dir + "/" + test.name;
    test.make(path);
    std::vector<OptionSetting> settings;
    std::string error;
    // Starts as the opposite of what is expected, so a call that leaves the flag unset fails the
    // check.
    bool unreadable = !test.unreadable;
    EXPECT_FALSE(readConfigFile(path, KNOWN, settings, error, unreadable)) << test.name;
    EXPECT_EQ(unreadable, test.unreadable) << test.name;
    EXPECT_EQ(error, path + ": " + test.message);
  }
  // Removes the link to /dev/zero itself, not what it points to.
  fs::remove_all(dir);
}

}  // namespace
