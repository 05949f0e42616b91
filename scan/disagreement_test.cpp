/*
 * Pins the verdicts, sentences, confidence and order that the disagreement code gives to classes
 * of copies built by hand. Small builders make the copies and wrap them in a class. Some tests
 * pass that class to explainDisagreement alone and read the results it writes back; others run
 * settleVerdicts over a vector, or suspiciousOrder over classes whose verdicts are set by hand.
 * Sentences are compared word for word, so a change of wording in the explanations has to be made
 * here too.
 */
#include "scan/disagreement.h"

#include <gtest/gtest.h>

namespace {

// An empty shape falls back to the condition as written, so a test passes one only where variables
// or literals have to be folded for copies to agree.
CloneFinding copyAt(const std::string& file, const std::string& context, const std::string& condition = "",
                    const std::string& shape = "") {
  CloneFinding copy;
  copy.file = file;
  // The fixed line is why each place in the expected sentences ends in ":10".
  copy.firstLine = 10;
  copy.contextKind = context;
  copy.condition = condition;
  copy.conditionShape = shape.empty() ? condition : shape;
  // Copies under an if are compared by their guards, while loops are compared by construct and
  // conditionShape. Without a guard here, an if would agree with a plain function.
  if (context == "if" || context == "elseif") {
    copy.guardShapes = {copy.conditionShape};
    // Phrases run parallel to guardShapes: shapes decide whether copies agree, and the phrase at
    // the same index is what the sentence quotes.
    copy.guardPhrases = {"`if (" + condition + ")`"};
  }
  return copy;
}

// Here guard is the folded condition that holds once the exit is passed, so it is the exit turned
// round: an exit on `$x === null` goes with `$ !== null`. That lets the copy agree with one inside
// an if of the same shape.
CloneFinding guardedCopy(const std::string& file, const std::string& exit, const std::string& guard) {
  CloneFinding copy = copyAt(file, "function");
  copy.exitCondition = exit;
  copy.guardShapes = {guard};
  copy.guardPhrases = {"the early exit on `" + exit + "`"};
  return copy;
}

ClusterFinding classOf(std::vector<CloneFinding> copies) {
  ClusterFinding cluster;
  cluster.clones = std::move(copies);
  return cluster;
}

// Each row gives the copies, the index of the odd one counted from 0, and the whole sentence,
// which counts copies from 1. An odd index of -1 stands for no single odd copy. In the rows with
// three contexts the pair is named first though it comes last in the input, because groups are
// sorted by size and ties keep copy order.
TEST(Disagreement, NamesTheDifferenceAndTheOddCopy) {
  const struct {
    std::vector<CloneFinding> copies;
    int odd;
    const char* explanation;
  } cases[] = {
      {{copyAt("a.php", "if", "is_array ( $items )", "is_array ( $ )"),
        copyAt("b.php", "if", "is_array ( $list )", "is_array ( $ )"), copyAt("c.php", "function")},
       2,
       "Copy 3 (c.php:10) is not under `if (is_array ( $items ))` (as copy 1 writes it), which encloses the other 2 "
       "copies."},
      {{copyAt("a.php", "for", "$i < $n", "$ < $"), copyAt("b.php", "for", "$j < $m", "$ < $"),
        copyAt("c.php", "for", "$i <= $n", "$ <= $")},
       2,
       "The condition is `$i < $n` (as copy 1 writes it) in 2 copies and `$i <= $n` in copy 3 (c.php:10)."},
      {{copyAt("a.php", "foreach"), copyAt("b.php", "while", "$row", "$"), copyAt("c.php", "foreach")},
       1,
       "Copy 2 (b.php:10) is in a `while` loop on `$row`, the other 2 copies are in a `foreach` loop."},
      {{copyAt("a.php", "if", "'page' === $type", "# === $"), copyAt("b.php", "if", "'post' === $type", "# === $"),
        copyAt("c.php", "function")},
       2,
       "Copy 3 (c.php:10) is not under `if ('page' === $type)` (as copy 1 writes it), which encloses the other 2 copies."},
      {{copyAt("a.php", "try"), copyAt("b.php", "try"), copyAt("c.php", "function")},
       2,
       "Copy 3 (c.php:10) is not inside the `try` block that encloses the other 2 copies."},
      {{guardedCopy("a.php", "$x === null", "$ !== null"), copyAt("b.php", "function")},
       1,
       "Copy 2 (b.php:10) is not under the early exit on `$x === null`, which guards copy 1."},
      // Java names its plain constructs method and constructor.
      {{copyAt("A.java", "if", "map != null", "$ != null"), copyAt("B.java", "if", "items != null", "$ != null"),
        copyAt("C.java", "method")},
       2,
       "Copy 3 (C.java:10) is not under `if (map != null)` (as copy 1 writes it), which encloses the other 2 copies."},
      {{[] {
          // Constructor and method both count as plain, so only the guard separates these two. The
          // second copy's empty guard set lies within the first's, which makes it the odd one.
          CloneFinding copy = guardedCopy("A.java", "map == null", "$ != null");
          copy.contextKind = "constructor";
          return copy;
        }(),
        copyAt("B.java", "method")},
       1,
       "Copy 2 (B.java:10) is not under the early exit on `map == null`, which guards copy 1."},
      {{copyAt("A.java", "if", "a", "$"), copyAt("B.java", "while", "b", "$"), copyAt("C.java", "method"),
        copyAt("D.java", "method")},
       -1,
       "The copies sit in 3 different contexts: 2 copies are directly in its method, copy 1 (A.java:10) is under "
       "`if (a)` and copy 2 (B.java:10) is in a `while` loop on `b`."},
      {{copyAt("a.php", "if", "$a", "$"), copyAt("b.php", "if", "! $b", "! $")},
       -1,
       "Copy 1 (a.php:10) is under `if ($a)` where copy 2 (b.php:10) is under `if (! $b)`."},
      {{copyAt("a.php", "if", "$a", "$"), copyAt("b.php", "while", "$b", "$"), copyAt("c.php", "try"),
        copyAt("d.php", "try")},
       -1,
       "The copies sit in 3 different contexts: 2 copies are inside a `try` block, copy 1 (a.php:10) is under "
       "`if ($a)` and copy 2 (b.php:10) is in a `while` loop on `$b`."},
  };
  for (const auto& c : cases) {
    ClusterFinding cluster = classOf(c.copies);
    EXPECT_TRUE(explainDisagreement(cluster).found) << c.explanation;
    EXPECT_EQ(cluster.oddCopy, c.odd) << c.explanation;
    EXPECT_EQ(cluster.explanation, c.explanation);
  }
}

// Renamed copies, an if matched by an early exit, and copies the verdict
// did not compare are agreement.
TEST(Disagreement, RenamesAndMatchingEarlyExitsAgree) {
  // Were it compared, this loop would form a second group and the class would disagree.
  CloneFinding notCompared = copyAt("c.php", "while", "$z", "$");
  notCompared.compared = false;
  ClusterFinding cluster = classOf({copyAt("a.php", "if", "$x !== null", "$ !== null"),
                                    guardedCopy("b.php", "$y === null", "$ !== null"), notCompared});
  EXPECT_FALSE(explainDisagreement(cluster).found);
  EXPECT_EQ(cluster.oddCopy, -1);
  EXPECT_EQ(cluster.explanation, "");
}

// Runs all five classes through one settleVerdicts call, which overwrites suspicious in both
// directions: a flag set beforehand survives only if the copies disagree.
TEST(Disagreement, VerdictsKeepTheRulesAndAddMissingEarlyExits) {
  ClusterFinding renamed = classOf({copyAt("a.php", "if", "$a", "$"), copyAt("b.php", "if", "$b", "$")});
  renamed.suspicious = true;  // the rules see two conditions
  ClusterFinding missingExit = classOf({guardedCopy("a.php", "! $x", "$"), copyAt("b.php", "function")});
  // A missing exit is reported only when this score is above 9, so 10000 passes and the 3 given to
  // the otherwise equal class below does not.
  missingExit.buggyScores[2] = 10000;
  ClusterFinding nearby = missingExit;
  nearby.buggyScores[2] = 3;  // the rules' line gap: too near to be copies
  // The rules let mixed constructs pass (code 1, no nesting): one copy in a
  // foreach against two under the same if is suspicious all the same; two
  // copies, one in each, are not.
  ClusterFinding loopAgainstIfs = classOf({copyAt("a.php", "if", "$x !== null", "$ !== null"),
                                           copyAt("b.php", "foreach"), copyAt("c.php", "if", "$y !== null", "$ !== null")});
  // Passing as mixed constructs takes a nonzero mask, a code of 0 or 1 in the first score and
  // nothing above 0 in the last.
  loopAgainstIfs.filterMask = 3;
  loopAgainstIfs.buggyScores[0] = 1;
  loopAgainstIfs.buggyScores[2] = 10000;
  ClusterFinding loopAgainstIf = loopAgainstIfs;
  // With two copies left, the foreach is still picked as the one lacking a guard, but a class
  // passed as mixed needs at least three compared copies to become suspicious.
  loopAgainstIf.clones.pop_back();
  // The vector holds copies of the classes, so the verdicts have to be read from its elements and
  // not from the variables above.
  std::vector<ClusterFinding> clusters = {renamed, missingExit, nearby, loopAgainstIfs, loopAgainstIf};
  settleVerdicts(clusters);
  EXPECT_FALSE(clusters[0].suspicious);
  EXPECT_TRUE(clusters[1].suspicious);
  EXPECT_EQ(clusters[1].oddCopy, 1);
  EXPECT_FALSE(clusters[2].suspicious);
  EXPECT_EQ(clusters[2].explanation, "");
  EXPECT_TRUE(clusters[3].suspicious);
  EXPECT_EQ(clusters[3].oddCopy, 1);
  EXPECT_FALSE(clusters[4].suspicious);
}

// A copy that alone lacks a defensive check its agreeing siblings make is
// the likeliest defect; copies that all differ the least likely.
TEST(Disagreement, ConfidenceFollowsTheEvidenceOfADefect) {
  auto checked = [](const std::string& file) {
    CloneFinding copy = copyAt(file, "if", "is_array ( $x )", "is_array ( $ )");
    // The shape must be spelled as in guardShapes, since a check counts as lacking when it is not
    // found among the other copy's guards.
    copy.defensiveGuards = {"is_array ( $ )"};
    return copy;
  };
  const struct {
    std::vector<CloneFinding> copies;
    const char* confidence;
  } cases[] = {
      {{checked("a.php"), checked("b.php"), copyAt("c.php", "function")}, "high"},
      {{copyAt("a.php", "if", "$a", "$"), copyAt("b.php", "if", "$b", "$"), copyAt("c.php", "function")}, "medium"},
      {{checked("a.php"), copyAt("b.php", "function")}, "medium"},
      {{copyAt("a.php", "if", "$a", "$"), copyAt("b.php", "function")}, "low"},
      {{copyAt("a.php", "if", "$a", "$"), copyAt("b.php", "while", "$b", "$"), copyAt("c.php", "try")}, "low"},
      // Under a guard of its own in place of the others': adapted on purpose;
      // the same test turned round is a slip of the condition.
      {{copyAt("a.php", "if", "$a", "$"), copyAt("b.php", "if", "$b", "$"), copyAt("c.php", "if", "f ( $c )", "f ( $ )")},
       "low"},
      {{copyAt("a.php", "if", "$i < $n", "$ < $"), copyAt("b.php", "if", "$j < $m", "$ < $"),
        copyAt("c.php", "if", "$k <= $n", "$ <= $")},
       "medium"},
  };
  for (const auto& c : cases) {
    ClusterFinding cluster = classOf(c.copies);
    explainDisagreement(cluster);
    EXPECT_EQ(cluster.confidence, c.confidence) << cluster.explanation;
  }
}

TEST(Disagreement, SentencesNameFilesFromTheScannedRoot) {
  ClusterFinding cluster = classOf({copyAt("/p/src/a.php", "if", "$a", "$"), copyAt("/p/src/b.php", "function")});
  // Without this flag the class would be settled as not suspicious and its sentence cleared,
  // because an if against a plain function is more than a difference in early exits.
  cluster.suspicious = true;
  std::vector<ClusterFinding> clusters = {cluster};
  settleVerdicts(clusters, "/p");
  EXPECT_EQ(clusters[0].explanation, "Copy 2 (src/b.php:10) is not under `if ($a)`, which encloses copy 1.");
}

// Confidence and slip stay unset, so the order rests on the tier, then the widest distance.
// Classes 6 and 2 share the first tier and 6 leads with distance 1 against 3; then come 5, 1 and
// 7, one tier each. Classes 0, 3 and 4 share the last tier at distance 0 and keep their index
// order. The ninth class is not suspicious and is left out.
TEST(Disagreement, OrdersTheClearestDisagreementFirst) {
  auto suspicious = [](std::vector<CloneFinding> copies, int odd, double distance = 0) {
    ClusterFinding cluster = classOf(std::move(copies));
    cluster.suspicious = true;
    cluster.oddCopy = odd;
    for (CloneFinding& copy : cluster.clones) copy.distance = distance;
    return cluster;
  };
  std::vector<CloneFinding> three = {copyAt("a.php", "if"), copyAt("b.php", "if"), copyAt("c.php", "function")};
  std::vector<CloneFinding> two = {copyAt("a.php", "if"), copyAt("b.php", "function")};
  std::vector<CloneFinding> many(7, copyAt("a.php", "if"));
  std::vector<CloneFinding> vendored = three;
  vendored[0].file = "vendor/lib/a.php";
  std::vector<CloneFinding> otherVariables = three;
  std::vector<ClusterFinding> clusters = {
      suspicious(many, 6),      suspicious(two, -1),   suspicious(three, 2, 3.0), suspicious(vendored, 2),
      suspicious(otherVariables, 2), suspicious(two, 1), suspicious(three, 2, 1.0), suspicious(three, -1),
      classOf(three)};
  clusters[4].buggyScores[1] = 1;  // the rules found the copies' variables differ by one
  std::vector<size_t> order = suspiciousOrder(clusters, [](const std::string& file) {
    return file.rfind("vendor/", 0) == 0;
  });
  EXPECT_EQ(order, (std::vector<size_t>{6, 2, 5, 1, 7, 0, 3, 4}));
}

TEST(Disagreement, TellsVendoredAndGeneratedFiles) {
  EXPECT_TRUE(isVendoredOrGenerated("app/vendor/pkg/src/a.php"));
  EXPECT_TRUE(isVendoredOrGenerated("vendor/a.php"));
  EXPECT_FALSE(isVendoredOrGenerated("/nonexistent/kindred/src/vendors.php"));
}

}  // namespace
