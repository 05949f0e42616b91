#include "scan/classfindings.h"

#include <gtest/gtest.h>

namespace {

SourceUnits parsedFile(const std::string& name, uint32_t lines) {
  SourceUnits units;
  units.file = name;
  units.parsed = true;
  units.lineCount = lines;
  return units;
}

CloneRegion region(uint32_t file, uint32_t firstLine, uint32_t lastLine) {
  return {file, firstLine, lastLine, firstLine, lastLine, 0};
}

// Copies of several classes overlap and nest in one file; each line counts once.
TEST(ClassFindings, DuplicatedLinesCountEachLineOnce) {
  std::vector<SourceUnits> units{parsedFile("a.php", 100), parsedFile("b.php", 50), parsedFile("c.php", 10)};
  units[2].parsed = false;
  std::vector<CloneClass> classes{
      {{region(0, 10, 29), region(1, 1, 20)}, 1},
      {{region(0, 20, 39), region(0, 60, 79)}, 1},  // overlaps the first in a.php
      {{region(0, 12, 15), region(1, 30, 33)}, 1},  // inside the first in a.php
  };
  ScanFindings findings;
  countLines(units, classes, findings);
  ASSERT_EQ(findings.fileLines.size(), 2u);  // c.php was not scanned
  EXPECT_EQ(findings.fileLines[0].duplicated, 50u);  // 10-39 and 60-79
  EXPECT_EQ(findings.fileLines[1].duplicated, 24u);  // 1-20 and 30-33
  EXPECT_EQ(findings.totalLines, 150u);
  EXPECT_EQ(findings.duplicatedLines, 74u);
}

// An inner group's verdict becomes its class's, with the contexts of the
// inner units in the copies that hold them, when the scan's comparison
// confirms it; the groups' own findings go.
TEST(ClassFindings, TheInnerVerdictBecomesTheClass) {
  auto unit = [](const std::string& condition, const std::string& shape) {
    CloneFinding copy;
    copy.contextKind = "if";
    copy.condition = condition;
    copy.conditionShape = shape;
    copy.guardShapes = {shape};
    copy.guardPhrases = {"`if (" + condition + ")`"};
    return copy;
  };
  std::vector<ClusterFinding> judged(4);
  judged[0].clones.resize(3);
  judged[0].clones[2].contextKind = "function";
  judged[1].clones.resize(2);  // a quiet class
  judged[2].suspicious = true;  // the group inside class 0, in its copies 0 and 2
  judged[2].rankLine = "Rank score: 2 * 2 =4";
  judged[2].clones = {unit("$a > 2", "$ > #"), unit("$a > 2 && $b", "$ > # && $")};
  judged[3].suspicious = true;  // inside class 1: the rules see two conditions, renamed alike
  judged[3].clones = {unit("$a > 2", "$ > #"), unit("$b > 3", "$ > #")};
  std::vector<InnerGroup> groups{{0, {7, 9}, {0, 2}}, {1, {3, 4}, {0, 1}}};
  adoptInnerVerdicts(groups, judged, 2);
  ASSERT_EQ(judged.size(), 2u);
  EXPECT_TRUE(judged[0].suspicious);
  EXPECT_EQ(judged[0].rankLine, "Rank score: 2 * 2 =4");
  EXPECT_EQ(judged[0].clones[0].condition, "$a > 2");
  EXPECT_EQ(judged[0].clones[1].contextKind, "");
  EXPECT_FALSE(judged[0].clones[1].compared);
  EXPECT_EQ(judged[0].clones[2].condition, "$a > 2 && $b");
  EXPECT_FALSE(judged[1].suspicious);
}

}  // namespace
