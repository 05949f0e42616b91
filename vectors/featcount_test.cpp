/*
 * Checks TreeVector on a small hand-built statement: the exact text of a record, the rejection of
 * unknown kinds, the joining of ranges and counts, taking counts back, clearing, and the
 * comparison of file names. The expected numbers rest on the order of kKinds and on the tokens and
 * lines of Statement, so a change to either means working them out again.
 */
#include "vectors/featcount.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/handtree.h"
#include "testing/registry.h"

namespace {

// The position in this list is the kind number the tests expect: T_VARIABLE is counter 0 and
// unticked_statement is kind 2.
const std::vector<std::string> kKinds = {"T_VARIABLE", "'='", "unticked_statement", "T_LNUMBER", "';'"};

std::string written(const TreeVector& v, bool expectWritten = true) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  EXPECT_EQ(v.output(f), expectWritten);
  // The stream must be closed before text and size are read, since they are brought up to date
  // only by a flush or close. The buffer then belongs to the caller and is released with free.
  fclose(f);
  std::string result(text, size);
  free(text);
  return result;
}

// "$a = $a ;" over lines 3 and 4: tokens 1 to 4.
struct Statement {
  Tree* root;
  Statement() {
    // The kinds are registered before the nodes are built from their names. prepareTree comes
    // last, as it needs the finished tree to give the nodes the ranges that counting reads.
    registerNodeKinds(kKinds);
    root = node("unticked_statement", {tok("T_VARIABLE", "$a", 3), tok("'='", "=", 3),
                                       tok("T_VARIABLE", "$a", 4), tok("';'", ";", 4)});
    prepareTree(root);
  }
  ~Statement() { delete root; }
};

TEST(TreeVector, WritesTheTwoLineRecord) {
  Statement s;
  TreeVector v(kKinds.size(), 4, "f.php");
  EXPECT_EQ(written(v, false), "");  // nothing counted yet
  v.increaseCounters(s.root);
  for (Tree* child : s.root->children) v.increaseCounters(child);
  v.node = s.root;
  // NUM_NODE 5 is the root and its four terminals. The 3 after VARs stands for the distinct texts
  // $a, = and ;. The second line lists two variables, one '=', one statement, no number and one
  // ';'.
  EXPECT_EQ(written(v),
            "# FILE:f.php, LINE:3, OFFSET:4, NODE_KIND:2, CONTEXT_KIND:0, NEIGHBOR_KIND:0, NUM_NODE:5, "
            "NUM_DECL:0, NUM_STMT:0, NUM_EXPR:0, TBID:1, TEID:4, VARs:{}3, \n"
            "2 1 1 0 1 \n");
  EXPECT_EQ(v.variables.at("$a"), 2);  // every terminal counts as a variable here

  // A vector with counted nodes still writes nothing when it has no file name.
  TreeVector nameless(kKinds.size(), 4, nullptr);
  nameless.increaseCounters(s.root);
  EXPECT_EQ(written(nameless, false), "");
}

TEST(TreeVector, CountingRejectsKindsOutsideTheCounters) {
  Statement s;
  TreeVector v(2, 4, "f.php");
  EXPECT_FALSE(v.increaseCounters(s.root));  // kind 2 of 2
  EXPECT_EQ(v.nNodesContained(), 0);
  EXPECT_EQ(v.tbid, -1);
  EXPECT_EQ(v.line, 0);
}

// The case tables below fill these fields by position: first and last token, then first and last
// line.
struct Ranges {
  long tbid, teid;
  int line, offset;
};

TreeVector withRanges(Ranges r) {
  TreeVector v(kKinds.size(), 9, "f.php");
  v.tbid = r.tbid;
  v.teid = r.teid;
  v.line = r.line;
  v.offset = r.offset;
  return v;
}

TEST(TreeVector, AddingCombinesRangesAndCounts) {
  const struct {
    Ranges a, b, sum;
  } cases[] = {
      {{7, 9, 5, 6}, {-1, -1, 0, 0}, {7, 9, 5, 6}},  // an unset side changes nothing
      {{-1, -1, 0, 0}, {7, 9, 5, 6}, {7, 9, 5, 6}},
      {{7, 9, 5, 6}, {3, 12, 2, 8}, {3, 12, 2, 8}},
      {{3, 12, 2, 8}, {7, 9, 5, 6}, {3, 12, 2, 8}},
  };
  for (const auto& c : cases) {
    TreeVector a = withRanges(c.a), b = withRanges(c.b);
    // The sum is taken before a is changed, so both operators start from the same operands.
    TreeVector sum = a + b;
    a += b;
    for (const TreeVector* v : {&a, &sum}) {
      EXPECT_EQ(v->tbid, c.sum.tbid);
      EXPECT_EQ(v->teid, c.sum.teid);
      EXPECT_EQ(v->line, c.sum.line);
      EXPECT_EQ(v->offset, c.sum.offset);
    }
  }

  Statement s;
  // sameName has its own buffer, so the same-file assertion has to compare characters, not just
  // pointers.
  std::string b = "$b", sameName = "f.php";
  TreeVector a(kKinds.size(), 4, "f.php"), other(kKinds.size(), 4, sameName.c_str());
  a.increaseCounters(s.root->children[0]);
  a.node = s.root;
  other.increaseCounters(s.root->children[2]);
  other.addVariable(&b);
  TreeVector sum = a + other;
  // The sum drops the node, whereas adding in place keeps it, as checked further down.
  EXPECT_EQ(sum.node, nullptr);
  EXPECT_EQ(sum.counters, (std::vector<int>{2, 0, 0, 0, 0}));
  EXPECT_EQ(sum.variables, (std::unordered_map<std::string_view, int>{{"$a", 2}, {"$b", 1}}));
  a += other;
  EXPECT_EQ(a.node, s.root);
  EXPECT_EQ(a.counters, sum.counters);
  EXPECT_EQ(a.variables, sum.variables);

  // Taking occurrences back forgets a variable once none is left.
  a.removeVariable(&b);
  // Kind and variable are taken back separately: the kind count falls from 2 to 1 while $a stays
  // at 2.
  a.uncountKind(s.root->children[2]);
  EXPECT_EQ(a.variables, (std::unordered_map<std::string_view, int>{{"$a", 2}}));
  EXPECT_EQ(a.counters, (std::vector<int>{1, 0, 0, 0, 0}));
}

TEST(TreeVector, ClearKeepsWhereTheVectorBelongs) {
  Statement s;
  TreeVector v(kKinds.size(), 4, "f.php");
  v.increaseCounters(s.root);
  v.node = s.root;
  v.clearVector();
  EXPECT_EQ(v.counters, std::vector<int>(kKinds.size(), 0));
  EXPECT_EQ(v.line, 0);
  EXPECT_EQ(v.tbid, -1);
  EXPECT_TRUE(v.variables.empty());
  // Clearing empties the counts and ranges but leaves node, so a reused vector needs its node set
  // again.
  EXPECT_EQ(v.node, s.root);
  EXPECT_STREQ(v.filename, "f.php");
  EXPECT_EQ(v.fileMaxLine, 4);
}

TEST(TreeVector, SameFileComparesNames) {
  // The copy puts the same text at another address.
  std::string copy = "f.php";
  TreeVector a(1, 1, "f.php"), b(1, 1, copy.c_str()), c(1, 1, "g.php"), none(1, 1, nullptr);
  EXPECT_TRUE(a.isFromSameFile(b));
  EXPECT_FALSE(a.isFromSameFile(c));
  EXPECT_FALSE(a.isFromSameFile(none));
  EXPECT_FALSE(none.isFromSameFile(a));
  EXPECT_TRUE(none.isFromSameFile(none));
}

}  // namespace
