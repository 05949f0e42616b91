// The program as a user runs it: command line, exit statuses, the vector file.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "phpparse/frontend.h"
#include "testing/run_program.h"
#include "testing/registry.h"

namespace {

// KINDRED_SOURCE_DIR must be set before the tests start: getenv gives null for an unset variable,
// and a std::string must not be built from null.
std::string fixture(const std::string& name) {
  return std::string(getenv("KINDRED_SOURCE_DIR")) + "/testdata/vectors/" + name;
}

// A directory of its own per test, removed at the end.
struct Scratch {
  std::string dir = makeTempDir();
  // An ASSERT that fails returns from the test body, so the directory goes then as well, along
  // with any vector file the program wrote into it.
  ~Scratch() { std::system(("rm -rf " + dir).c_str()); }
  // The stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the returned path reaches a program.
  std::string file(const std::string& name, const std::string& content) {
    std::ofstream(dir + "/" + name) << content;
    return dir + "/" + name;
  }
};

// The arguments travel as one command-line string. The path given here is also the program's
// argv[0], which is why the usage test expects it after "Usage: ".
ProgramRun kindredVec(const std::string& arguments) {
  return runProgram(std::string(KINDRED_VEC_PATH) + " " + arguments);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What follows the program's path in the usage message. It has to match writeUsage character for
// character, so a change to either needs the same change in the other.
const char* kUsage =
    " [options] [filename] \n"
    "--input-file <source file name>, or -i \n"
    "--output-file <vector file name>, or -o (default: source name plus '.vec')\n"
    "--config-file <parameter file name>, or -c (default: not use)\n"
    "--mim-token-number <number>, or -m (default: 30)\n"
    "--stride <number>, or -t (default: 1)\n"
    "--merge-list-size <number> (default: not used)\n"
    "--start-line-number <number> (default: all lines)\n"
    "--end-line-number <number> (default: same as start-line-number)\n"
    "--help or -h\n"
    "Later options can override previous options. The actual overriding order is undefined; pls avoid "
    "specifying the same parameter twice.\n";

// An unknown option and an option without its argument both reach the default branch of
// readOptions, which prints the same usage as -h but ends with 1.
TEST(KindredVec, UsageText) {
  const struct {
    const char* arguments;
    int status;
  } cases[] = {{"-h", 0}, {"--help", 0}, {"-x", 1}, {"-m", 1}, {"--stride", 1}};
  for (const auto& c : cases) {
    ProgramRun run = kindredVec(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    std::string usage = std::string("Usage: ") + KINDRED_VEC_PATH + kUsage;
    // Guards the subtraction below: with a shorter output the unsigned difference would wrap and
    // substr would throw instead of reporting a failed check.
    ASSERT_GE(run.err.size(), usage.size());
    EXPECT_EQ(run.err.substr(run.err.size() - usage.size()), usage) << c.arguments;
    if (c.status == 0) {
      EXPECT_EQ(run.err, usage);  // getopt_long explains the others first
    }
  }
}

// Options are read left to right; a bad number resets its parameter to the
// default, not to the value before it. A missing source stops after the
// parameters are written.
TEST(KindredVec, OptionsAndTheirDefaults) {
  Scratch s;
  std::string p50 = s.file("p50", "50 4 6\n");
  // With p50 holding 50 4 6, "-m abc" after it gives 30, 4, 6: only the parameter with the bad
  // number goes back to its default. 99999999999 does not fit an int and counts as bad, while -5
  // and 0 convert and are passed on unchecked.
  const struct {
    std::string arguments;
    const char* parameters;
    const char* warning;
  } cases[] = {
      {"", "30, 1, 3", ""},
      {"-m 40 -t 2 --merge-list-size 5", "40, 2, 5", ""},
      {"-m 40 --mim-token-number 50", "50, 1, 3", ""},
      {"-c " + p50, "50, 4, 6", ""},
      {"-c " + p50 + " -m abc", "30, 4, 6", "Warning: invalid mergeTokens in option -m (default 30): abc\n"},
      {"-m 99999999999", "30, 1, 3", "Warning: invalid mergeTokens in option -m (default 30): 99999999999\n"},
      {"-t x", "30, 1, 3", "Warning: invalid mergeStride in option -t (default 1): x\n"},
      {"--merge-list-size 7 --merge-list-size q", "30, 1, 3",
       "Warning: invalid mergeLists in option --merge-list-size (default 3): q\n"},
      {"-m -5 -t 0", "-5, 0, 3", ""},
      {"-c " + s.dir + "/none", "30, 1, 3", "Warning: can't open configuration file  `"},
  };
  for (const auto& c : cases) {
    // The missing source comes last, so each case gets through its own options, prints its
    // parameters and then ends with 1 before anything is parsed.
    ProgramRun run = kindredVec(c.arguments + " -i " + s.dir + "/missing.php");
    EXPECT_EQ(run.status, 1) << c.arguments;
    EXPECT_TRUE(contains(run.err, std::string("Merging parameters: ") + c.parameters + "\n"))
        << c.arguments << "\n" << run.err;
    // An empty string is found in every text, so the cases without a warning pass here whatever
    // was printed.
    EXPECT_TRUE(contains(run.err, c.warning)) << c.arguments;
    EXPECT_TRUE(contains(run.err, "invalid filename: " + s.dir + "/missing.php\n"));
  }
  // An empty source name is refused without trying to open it. Comparing the whole output also
  // shows that no positional warning appears when there are no positionals.
  ProgramRun none = kindredVec("");
  EXPECT_EQ(none.err, "Merging parameters: 30, 1, 3\ninvalid filename: \n");
}

TEST(KindredVec, PositionalArguments) {
  Scratch s;
  // Without a line feed at its end, unlike the file of the options test, so the last number is
  // ended by the end of the file.
  std::string p50 = s.file("p50", "50 4 6");
  std::string missing = s.dir + "/missing.php";
  const char* positional =
      "Warning: unparsed options may be used to overload the parameters: [src file] [config-file | "
      "[min-tokens][stride][merge-list]]\n";
  // The count decides the meaning. One argument after the source is a parameter file, so "40" is
  // looked up as a file name and must not exist in the working directory. Two or more are numbers,
  // and a fourth such as 99 is ignored. A lone source makes the program read the -c file once
  // more, which turns the 7 of -m back into 50.
  const struct {
    std::string arguments;
    int status;
    std::string err;
  } cases[] = {
      {missing + " 40 2", 1, "Merging parameters: 40, 2, 3\n"},
      {missing + " 40 2 5 99", 1, "Merging parameters: 40, 2, 5\n"},
      {missing + " " + p50, 1, "Merging parameters: 50, 4, 6\n"},
      {"-c " + p50 + " -m 7 " + missing, 1, "Merging parameters: 50, 4, 6\n"},  // the file is read again
      {missing + " 40", 1, "Warning: can't open configuration file  `40', use previous parameters.\n"},
      {missing + " abc 2", 1, "Error: invalid mergeTokens: abc\n"},
      {missing + " 40 2 z", 1, "Error: invalid mergeLists: z\n"},
      {missing + " 40 99999999999", 1, "Error: invalid mergeStride: 99999999999\n"},
      {"-i other.php " + missing + " 40 2", 1, "invalid filename: " + missing + "\n"},
  };
  for (const auto& c : cases) {
    ProgramRun run = kindredVec(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    // rfind from position 0 can match only at the very start, so the warning has to come before
    // every other message.
    EXPECT_EQ(run.err.rfind(positional, 0), 0u) << c.arguments;
    EXPECT_TRUE(contains(run.err, c.err)) << c.arguments << "\n" << run.err;
  }
}

// One vector as the file holds it: a header line, then a line with one count per node kind.
struct Record {
  std::string header;
  std::vector<long> counts;
  // Takes the first "name:" in the header and reads the number behind the colon; stol stops at the
  // comma, so "NUM_NODE:13, " gives 13. A missing field gives -1.
  long field(const std::string& name) const {
    size_t at = header.find(name + ":");
    return at == std::string::npos ? -1 : std::stol(header.substr(at + name.size() + 1));
  }
};

std::vector<Record> records(const std::string& vectors) {
  std::vector<Record> found;
  std::istringstream in(vectors);
  // Lines are taken in pairs; a header with no count line after it ends the loop and is not
  // recorded.
  for (std::string header, counts; std::getline(in, header) && std::getline(in, counts);) {
    Record r{header, {}};
    std::istringstream numbers(counts);
    for (long n; numbers >> n;) r.counts.push_back(n);
    found.push_back(r);
  }
  return found;
}

// The invariants of every vector file, checked on a file of our own.
TEST(KindredVec, VectorFileKeepsItsInvariants) {
  Scratch s;
  std::string vec = s.dir + "/sample.vec";
  ProgramRun run = kindredVec("-o " + vec + " " + fixture("sample.php"));
  ASSERT_EQ(run.status, 0) << run.err;
  // 24 and 16 are the lengths of the two labels. Both labels must be in the output: npos plus 24
  // wraps round to 23, and the number would be read from unrelated text.
  long tokens = std::stol(run.err.substr(run.err.find("Total counted terminals:") + 24));
  long basic = std::stol(run.err.substr(run.err.find("# basic vectors:") + 16));
  std::string text = readFile(vec);
  std::vector<Record> all = records(text);
  ASSERT_GT(basic, 0);
  // More vectors than basic ones means that merged ones exist too, so the loop below meets both
  // sorts.
  ASSERT_GT(all.size(), static_cast<size_t>(basic));
  EXPECT_TRUE(contains(run.err, "# vectors:" + std::to_string(all.size()) + ", including must-gen nodes:" +
                                    std::to_string(basic) + "\n"));
  for (size_t i = 0; i < all.size(); i++) {
    const Record& r = all[i];
    EXPECT_EQ(r.field("NUM_NODE"), std::accumulate(r.counts.begin(), r.counts.end(), 0L)) << r.header;
    EXPECT_LE(1, r.field("TBID"));
    EXPECT_LE(r.field("TBID"), r.field("TEID"));
    EXPECT_LE(r.field("TEID"), tokens);
    EXPECT_LE(r.field("LINE"), r.field("OFFSET"));
    // Both token ids belong to the fragment, hence the + 1: tokens 1 to 30 are 30 tokens, just
    // enough for the default minimum.
    EXPECT_GE(r.field("TEID") - r.field("TBID") + 1, 30) << r.header;
    bool merged = r.field("NODE_KIND") == 0;
    // An equality, so it fails both for a merged vector among the basic ones and for a basic one
    // after them.
    EXPECT_EQ(merged, i >= static_cast<size_t>(basic)) << i;  // basic vectors first
    EXPECT_EQ(r.header.rfind("# FILE:" + fixture("sample.php") + ", ", 0), 0u);
  }
  EXPECT_EQ(text.back(), '\n');
}

// $a = $b; counted by hand: the statement, the assignment, two variables
// each down the chain variable > base_variable > reference_variable >
// compound_variable > T_VARIABLE, and '='. Expression, r_variable,
// base_variable_with_function_calls and ';' are skippable.
TEST(KindredVec, HandCountedStatement) {
  Scratch s;
  std::string vec = s.dir + "/assign.vec";
  // No end line is given, so main copies the start and the range is [2, 2]. The vector is written
  // although its 4 tokens are far below the default minimum of 30.
  ProgramRun run = kindredVec("--start-line-number 2 -o " + vec + " " + fixture("assign.php"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "Line range used:  [2, 2]\n"));
  EXPECT_FALSE(contains(run.err, "# basic vectors"));
  // The program ran in a process of its own, so the kinds have to be set up here as well before
  // ids are looked up by name.
  id_init();
  std::vector<long> counts(typeCount(testKinds().id2name), 0);
  const std::pair<const char*, int> expected[] = {
      {"unticked_statement", 1}, {"expr_without_variable", 1}, {"variable", 2},          {"base_variable", 2},
      {"reference_variable", 2}, {"compound_variable", 2},     {"T_VARIABLE", 2},        {"'='", 1}};
  std::string countsLine;
  // at() throws on a misspelt kind, where [] would quietly add it with id 0.
  for (auto [name, n] : expected) counts.at(testKinds().name2id.at(name)) = n;
  for (long n : counts) countsLine += std::to_string(n) + " ";
  // NUM_NODE is the sum of the table: 1 + 1 + 2 + 2 + 2 + 2 + 2 + 1 = 13. TEID is 4 because the
  // semicolon is still a token, though it is not counted as a node.
  EXPECT_EQ(readFile(vec), "# FILE:" + fixture("assign.php") + ", LINE:2, OFFSET:2, NODE_KIND:" +
                               std::to_string(testKinds().name2id.at("unticked_statement")) +
                               ", CONTEXT_KIND:0, NEIGHBOR_KIND:0, NUM_NODE:13, NUM_DECL:0, NUM_STMT:0, "
                               "NUM_EXPR:0, TBID:1, TEID:4, VARs:{}2, \n" +
                               countsLine + "\n");
}

TEST(KindredVec, LineRangesAndUnusualFiles) {
  Scratch s;
  const struct {
    std::string arguments;
    int status;
    const char* err;  // a line of standard error
    bool vectors;     // whether the vector file holds something
  } cases[] = {
      {"--start-line-number 9 " + fixture("sample.php"), 0, "Line range used:  [9, 9]\n", true},
      {"--start-line-number 10 " + fixture("sample.php"), 0, "Warning: no vec.\n", false},  // a lone brace
      {"--start-line-number 10 --end-line-number 5 " + fixture("sample.php"), 1,
       "Error: no vec. Check startln<=endln && startln>=0 && endln>=0: 10, 5\n", false},
      {"--start-line-number -3 " + fixture("sample.php"), 1, "Also, startln==0 means default vec gen for all lines.\n",
       false},
      {"--start-line-number 900 " + fixture("sample.php"), 0, "Line range used:  [900, 900]\n", false},
      {fixture("empty.php"), 0, "# vectors:0, including must-gen nodes:0\n", false},
      {"--start-line-number 1 " + fixture("empty.php"), 0, "Line range used:  [1, 1]\n", false},
      {fixture("inline_html.php"), 0, "Line range used: All [0, 0]\n", false},
      {fixture("broken.php"), 65, "failed to parse file: ", false},
  };
  for (const auto& c : cases) {
    std::string vec = s.dir + "/out.vec";
    // All cases share one path, so a file left by the case before could otherwise pass for this
    // one's.
    std::remove(vec.c_str());
    ProgramRun run = kindredVec("-o " + vec + " " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_TRUE(contains(run.err, c.err)) << c.arguments << "\n" << run.err;
    // An empty file and an absent one count alike: broken.php fails in the parser, before the
    // vector file is opened.
    EXPECT_EQ(!readFile(vec).empty(), c.vectors) << c.arguments;
  }
}

TEST(KindredVec, VectorFileThatCannotBeWritten) {
  Scratch s;
  // /dev/full can be opened but fails writes for lack of space, so this error shows up at the
  // commit, after the vectors were generated.
  ProgramRun full = kindredVec("-o /dev/full " + fixture("sample.php"));
  EXPECT_EQ(full.status, 65);
  EXPECT_TRUE(contains(full.err, "kindred-vec: /dev/full: cannot write the vectors: No space left on device\n"))
      << full.err;
  // Here the open itself fails, as the directory does not exist. The message says only "Warning",
  // yet the status stays 65.
  ProgramRun denied = kindredVec("-o " + s.dir + "/no/such/dir.vec " + fixture("sample.php"));
  EXPECT_EQ(denied.status, 65);
  EXPECT_TRUE(contains(denied.err, "Warning: Can't open file for writing vectors; skip: " + s.dir + "/no/such/dir.vec\n"));
}

TEST(KindredVec, DefaultVectorFileNameAndMultipleThresholds) {
  Scratch s;
  std::string source = s.dir + "/copy.php";
  // The default name puts the vector file beside its source, so a copy keeps the output out of the
  // fixture directory.
  std::system(("cp " + fixture("sample.php") + " " + source).c_str());
  ProgramRun run = kindredVec(source);
  ASSERT_EQ(run.status, 0);
  ASSERT_FALSE(readFile(source + ".vec").empty());
  ProgramRun multi = kindredVec("-m 0 -o " + s.dir + "/multi.vec " + source);
  ASSERT_EQ(multi.status, 0);
  size_t reports = 0;
  for (size_t at = multi.err.find("Moved steps"); at != std::string::npos; at = multi.err.find("Moved steps", at + 1))
    reports++;
  EXPECT_EQ(reports, 3u);  // thresholds 30, 50 and 80
  // 30 is the lowest of the three thresholds, so it bounds the vectors of every round.
  for (const Record& r : records(readFile(s.dir + "/multi.vec")))
    EXPECT_GE(r.field("TEID") - r.field("TBID") + 1, 30) << r.header;
}

// An address-space limit far below what the tree needs; sanitizers reserve
// more address space than any such limit allows, so they skip it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
// GCC defines the macro tested first, Clang answers through __has_feature. The call stands in a
// branch of its own because a compiler without it could not parse it.
constexpr bool kUnderAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

TEST(KindredVec, OutOfMemoryIsOneLine) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  Scratch s;
  std::string statements = "<?php\n";
  // Eleven tokens a statement, so over a million terminals from a source of about 3.4 MB.
  for (int i = 0; i < 100000; i++) statements += "$total = $total + $items[$i] * 2;\n";
  std::string source = s.file("large.php", statements);
  // ulimit counts in units of 1024 bytes and holds for the shell and what it starts, so the test
  // process keeps its own limit.
  ProgramRun run =
      runProgram("ulimit -v 150000; " + std::string(KINDRED_VEC_PATH) + " -o " + s.dir + "/large.vec " + source);
  // 71 comes from the new handler's _exit; an uncaught bad_alloc would abort the program instead.
  EXPECT_EQ(run.status, 71);
  EXPECT_TRUE(contains(run.err, "kindred-vec: out of memory\n")) << run.err;
}

}  // namespace
