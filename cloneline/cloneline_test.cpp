/*
 * Checks that a clone survives the trip through text, and what reading does with incomplete lines.
 * The clone helper builds a record, writeCloneLine turns it into a line, readCloneLine parses that
 * line, and expectSame compares the two records. The remaining cases pin the rounding of
 * distances, the lines that are refused and the framing of a whole cluster.
 */
#include "cloneline/cloneline.h"

#include <gtest/gtest.h>

namespace {

// The six fixed fields hold different nonzero values, so one that is swapped or dropped on the way
// shows up; 2000000000 still fits a 32-bit int.
CloneLine clone(const std::string& file, float dist, long tbid, long teid) {
  CloneLine c;
  c.index = 3;
  c.dist = dist;
  c.file = file;
  c.line = 12;
  c.offset = 7;
  c.tbid = tbid;
  c.teid = teid;
  c.node_kind = 41;
  c.node_num = 2000000000;
  c.nvars = 4;
  return c;
}

// Distances are compared exactly, which holds only for values that three decimals carry in full,
// such as 0.125 or 2.25.
void expectSame(const CloneLine& a, const CloneLine& b) {
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.dist, b.dist);
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.tbid, b.tbid);
  EXPECT_EQ(a.teid, b.teid);
  EXPECT_EQ(a.node_kind, b.node_kind);
  EXPECT_EQ(a.node_num, b.node_num);
  EXPECT_EQ(a.nvars, b.nvars);
}

TEST(CloneLine, WritesTheFieldsInTheirOrder) {
  EXPECT_EQ(writeCloneLine(clone("src/a.php", 1.5f, 10, 90)),
            "3\t\tdist:1.5\t\tFILE src/a.php LINE:12:7 NODE_KIND:41 nVARs:4 NUM_NODE:2000000000 TBID:10 TEID:90");
}

// What is written reads back as it was, whatever the name holds: blanks,
// the fields' own keys, a tab.
TEST(CloneLine, ReadsBackWhatItWrites) {
  for (const CloneLine& written :
       {clone("a.php", 0, 1, 1), clone("dir with blanks/b.php", 2.25f, 100, 250),
        clone("a TBID:1 LINE:1:1 nVARs:9.php", 0.125f, 7, 8), clone("tab\there.php", 3.75f, -1, -1),
        clone("x LINE y.php", 12.5f, 1, 2)}) {
    CloneLine read;
    ASSERT_TRUE(readCloneLine(writeCloneLine(written).c_str(), read)) << written.file;
    expectSame(read, written);
    EXPECT_EQ(writeCloneLine(read), writeCloneLine(written));
  }
}

TEST(CloneLine, DistancesKeepThreeDecimals) {
  EXPECT_EQ(formatDistance(0), "0");
  EXPECT_EQ(formatDistance(2), "2");
  EXPECT_EQ(formatDistance(1.41421356f), "1.414");
  EXPECT_EQ(formatDistance(-0.5f), "0.5");
}

TEST(CloneLine, ALineWithoutAFileIsNoClone) {
  CloneLine read;
  read.file = "kept";
  // The second line is refused for its leading line feed although it names a file; the last has no
  // " LINE" to end the name.
  for (const char* line : {"", "\nFILE a.php LINE:1:1", "0\t\tdist:0\t\tLINE:1:2 TBID:1 TEID:2", "FILE a.php"})
    EXPECT_FALSE(readCloneLine(line, read)) << line;
  EXPECT_FALSE(readCloneLine(nullptr, read));
  EXPECT_EQ(read.file, "kept");
}

TEST(CloneLine, MissingFieldsReadAsZero) {
  // Starts from nonzero fields, so the zeros below must have been written by the read.
  CloneLine read = clone("old.php", 9, 9, 9);
  ASSERT_TRUE(readCloneLine("FILE b.php LINE:4:2", read));
  EXPECT_EQ(read.file, "b.php");
  EXPECT_EQ(read.line, 4);
  EXPECT_EQ(read.offset, 2);
  EXPECT_EQ(read.tbid, 0);
  EXPECT_EQ(read.teid, 0);
  EXPECT_EQ(read.dist, 0);
  EXPECT_EQ(read.nvars, 0);
}

TEST(CloneLine, ClustersEndWithAnEmptyLine) {
  std::vector<CloneLine> clones{clone("a.php", 0, 1, 2), clone("b.php", 1, 3, 4)};
  EXPECT_EQ(clusterText(clones), writeCloneLine(clones[0]) + "\n" + writeCloneLine(clones[1]) + "\n\n");
  std::vector<CloneLine> read;
  ASSERT_TRUE(readCloneLines(writeCloneLines(clones), read));
  ASSERT_EQ(read.size(), 2u);
  expectSame(read[1], clones[1]);
  size_t bad = 0;
  EXPECT_FALSE(readCloneLines({writeCloneLine(clones[0]), "no file here"}, read, &bad));
  EXPECT_EQ(bad, 2u);
  EXPECT_TRUE(read.empty());
}

}  // namespace
