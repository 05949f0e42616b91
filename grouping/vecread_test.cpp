/*
 * Checks the .vec reader from text to stored vectors: which records are kept, what status comes
 * back and how problems are worded, down to the line number. Single-file tests pass a string
 * through read(), which collects vectors, status and warnings in a Reading. The multi-file test
 * writes real files and repeats the reading with different thread counts. The last test leaves the
 * reader aside and compares two ways of filling a VectorSet.
 */
#include "grouping/vecread.h"

#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

#include "testing/run_program.h"

namespace {

// A record is accepted only if numNode equals the sum of its counts line. The tail replaces
// everything from TBID on, so a case can break those fields alone.
std::string header(const std::string& file, int numNode, const std::string& tail = "TBID:4, TEID:9, VARs:{}2, ") {
  return "# FILE:" + file + ", LINE:3, OFFSET:7, NODE_KIND:12, CONTEXT_KIND:0, NEIGHBOR_KIND:0, NUM_NODE:" +
         std::to_string(numNode) + ", NUM_DECL:0, NUM_STMT:0, NUM_EXPR:0, " + tail + "\n";
}

// Four counts with sum 5, so a run that starts with this record has dimension 4.
const std::string GOOD = header("a.php", 5) + "0 2 0 3 \n";

struct Reading {
  VectorSet vectors;
  ReadStatus status;
  std::vector<std::string> warnings;
};

Reading read(const std::string& text) {
  Reading reading;
  // A memory stream has no file descriptor, so readRest fills its text through the chunk loop, not
  // the one-piece read for regular files.
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  reading.status = readVectors(in, "x.vec", reading.vectors,
                               [&](const std::string& warning) { reading.warnings.push_back(warning); });
  fclose(in);
  return reading;
}

// The file name holds ", LINE:" itself, so this passes only if the header is split at the last
// occurrence.
TEST(ReadVectors, ReadsTheHeaderFieldsAndTheNonZeroCounts) {
  Reading reading = read(header("dir/a, LINE:b.php", 5) + "0 2 0 3 \n");
  ASSERT_EQ(reading.status, ReadStatus::OK);
  ASSERT_EQ(reading.vectors.size(), 1u);
  EXPECT_TRUE(reading.warnings.empty());
  const Fragment& f = reading.vectors.fragment(0);
  EXPECT_EQ(reading.vectors.fileName(f.file), "dir/a, LINE:b.php");
  EXPECT_EQ(f.line, 3);
  EXPECT_EQ(f.lastLine, 7);
  EXPECT_EQ(f.nodeKind, 12);
  EXPECT_EQ(f.nodeCount, 5);
  EXPECT_EQ(f.tbid, 4);
  EXPECT_EQ(f.teid, 9);
  EXPECT_EQ(f.nVars, 2);
  EXPECT_EQ(reading.vectors.dimension(), 4);
  SparseVector counts = reading.vectors.counts(0);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].kind, 1u);
  EXPECT_EQ(counts[0].count, 2u);
  EXPECT_EQ(counts[1].kind, 3u);
  EXPECT_EQ(counts[1].count, 3u);
}

TEST(ReadVectors, ReportsBadRecordsWithTheirLineAndSkipsThem) {
  // Each text pairs one bad stretch with one GOOD record, hence one vector and one warning. A
  // rejected header silences its counts line, and a run of garbage lines is reported once. The
  // TEID of twenty nines fails because number() takes at most 19 digits, and those already exceed
  // the largest long.
  const struct {
    std::string text;
    const char* warning;
  } cases[] = {
      {header("a.php", 5, "TBID:x, TEID:9, VARs:{}2, ") + "0 2 0 3 \n" + GOOD, "x.vec:1: malformed vector header"},
      {header("a.php", 5) + "0 2 zero 3 \n" + GOOD, "x.vec:2: malformed counts line"},
      {header("a.php", 6) + "0 2 0 3 \n" + GOOD, "x.vec:2: NUM_NODE differs from the sum of the counts"},
      {header("a.php", 5) + GOOD, "x.vec:1: truncated vector record: the counts line is missing"},
      {GOOD + header("a.php", 5), "x.vec:3: truncated vector record: the counts line is missing"},
      {GOOD + header("a.php", 5) + "0 2 0", "x.vec:3: truncated vector record: the counts line is cut off"},
      {"garbage\nmore garbage\n" + GOOD, "x.vec:1: not a vector header"},
      {header("a.php", 5, "TBID:4, TEID:99999999999999999999, VARs:{}2, ") + "0 2 0 3 \n" + GOOD,
       "x.vec:1: malformed vector header"},
      {header("a.php", 5) + "0 2 0 99999999999 \n" + GOOD, "x.vec:2: malformed counts line"},
  };
  for (const auto& c : cases) {
    Reading reading = read(c.text);
    EXPECT_EQ(reading.status, ReadStatus::OK) << c.warning;
    EXPECT_EQ(reading.vectors.size(), 1u) << c.warning;
    EXPECT_EQ(reading.warnings, std::vector<std::string>{c.warning});
  }
}

TEST(ReadVectors, AcceptsAWholeLastLineWithoutLineFeed) {
  // The counts add up to NUM_NODE and no earlier vector has set a length, so the record counts as
  // whole.
  Reading reading = read(header("a.php", 5) + "0 2 0 3");
  EXPECT_EQ(reading.vectors.size(), 1u);
  EXPECT_TRUE(reading.warnings.empty());
}

TEST(ReadVectors, RefusesVectorsOfAnotherLength) {
  // The extra 0 keeps the sum at 5, so the second record parses and is refused only for its
  // length; the GOOD after it is not added.
  Reading reading = read(GOOD + header("b.php", 5) + "0 2 0 3 0 \n" + GOOD);
  EXPECT_EQ(reading.status, ReadStatus::REFUSED);
  EXPECT_EQ(reading.vectors.size(), 1u);
  ASSERT_EQ(reading.warnings.size(), 1u);
  EXPECT_EQ(reading.warnings[0],
            "x.vec:4: vector has 5 counts where the vectors before have 4: vector files made by different "
            "grammars cannot be grouped together");
}

// Such a vector would make the search draw gigabytes of projection coefficients.
TEST(ReadVectors, RefusesMoreCountsThanAGrammarHasKinds) {
  std::string counts;
  // The <= makes 4097 ones, one past the limit, and their sum matches NUM_NODE, so only the length
  // is at fault.
  for (int kind = 0; kind <= VectorSet::MAX_DIMENSION; kind++) counts += "1 ";
  Reading reading = read(header("a.php", VectorSet::MAX_DIMENSION + 1) + counts + "\n");
  EXPECT_EQ(reading.status, ReadStatus::REFUSED);
  EXPECT_EQ(reading.vectors.size(), 0u);
  ASSERT_EQ(reading.warnings.size(), 1u);
  EXPECT_EQ(reading.warnings[0], "x.vec:2: vector has 4097 counts, more than the 4096 node kinds a grammar can have");
}

// Side by side, the files give what reading them one after another gives:
// the same vectors, the messages in the same order, the stop at a refusal.
TEST(ReadVectorFiles, ReadsInTheOrderGivenWhateverTheThreads) {
  std::string dir = makeTempDir();
  // The first three files yield 2, 1 and 1 vectors before the five-count record in the third stops
  // the run, so the total is 4 and the last file adds nothing.
  const std::string texts[] = {GOOD + "garbage\n" + GOOD, header("a.php", 6) + "0 2 0 4 \n" + header("b.php", 5),
                               GOOD + header("b.php", 5) + "0 2 0 3 0 \n", GOOD};
  std::vector<std::string> paths;
  for (const std::string& text : texts) {
    paths.push_back(dir + "/" + std::to_string(paths.size()) + ".vec");
    std::ofstream(paths.back()) << text;
  }
  for (unsigned threads : {1u, 3u}) {
    VectorSet vectors;
    std::vector<std::string> warnings;
    ReadStatus status = readVectorFiles(paths, vectors, [&](const std::string& w) { warnings.push_back(w); }, threads);
    EXPECT_EQ(status, ReadStatus::REFUSED);
    EXPECT_EQ(vectors.size(), 4u);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], paths[0] + ":3: not a vector header");
    EXPECT_EQ(warnings[1], paths[1] + ":3: truncated vector record: the counts line is missing");
    EXPECT_EQ(warnings[2].rfind(paths[2] + ":4: vector has 5 counts where", 0), 0u);
  }
  std::system(("rm -rf " + dir).c_str());
}

// Vectors placed out of order into the room made for them read back as
// those added one by one, after the ones already held.
TEST(VectorSet, VectorsPlacedInAnyOrderMatchThoseAdded) {
  const std::vector<std::vector<SparseCount>> counts = {{{0, 2}, {3, 1}}, {}, {{1, 5}}, {{0, 1}, {1, 1}, {2, 1}}};
  VectorSet added, placed;
  for (VectorSet* set : {&added, &placed}) set->add(Fragment{0, 1, 1, 0, 3, 1, 2, 0}, counts[0]);
  std::vector<size_t> sizes;
  for (size_t v = 1; v < counts.size(); v++) {
    added.add(Fragment{0, int(v), int(v), 0, long(v), 1, 2, 0}, counts[v]);
    sizes.push_back(counts[v].size());
  }
  // Sizes 0, 1 and 3 extend the offsets 0, 2 to 0, 2, 2, 3, 6; the empty vector gets an empty
  // slice.
  placed.makeRoom(sizes);
  // Filled from the last id down to 1, as vector 0 was already added above.
  for (size_t v = counts.size() - 1; v >= 1; v--) placed.place(v, Fragment{0, int(v), int(v), 0, long(v), 1, 2, 0}, counts[v]);
  ASSERT_EQ(placed.size(), added.size());
  EXPECT_EQ(placed.countsSize(), added.countsSize());
  for (size_t v = 0; v < counts.size(); v++) {
    EXPECT_EQ(placed.fragment(v).line, added.fragment(v).line);
    EXPECT_EQ(placed.fragment(v).nodeCount, added.fragment(v).nodeCount);
    SparseVector x = placed.counts(v), y = added.counts(v);
    ASSERT_EQ(x.size(), y.size()) << v;
    for (size_t i = 0; i < x.size(); i++) EXPECT_TRUE(x[i].kind == y[i].kind && x[i].count == y[i].count) << v;
  }
}

}  // namespace
