#include "scan/units.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "javaparse/javafile.h"
#include "languages/c.h"
#include "languages/java.h"
#include "phpparse/frontend.h"
#include "phpparse/phpfile.h"

namespace {

// Small thresholds, so that a short fixture shows every kind of unit.
UnitOptions smallUnits() {
  UnitOptions options;
  options.minTokens = 6;
  options.minLines = 1;
  options.windowStatements = 2;
  return options;
}

SourceUnits unitsOf(const std::string& php, const UnitOptions& options = smallUnits()) {
  id_init();
  static UnitGrammar grammar;
  std::string error;
  Tree* root = parsePhpText(php, "fixture.php", &error);
  EXPECT_NE(root, nullptr) << error;
  if (root == nullptr) return {};
  SourceUnits units = extractUnits(grammar, root, options);
  delete root;
  return units;
}

// "kind first-last" per fragment, in the order found; windows of statements only when asked.
std::string listed(const SourceUnits& units, bool windows = true) {
  std::ostringstream out;
  for (const UnitFragment& fragment : units.fragments)
    if (windows || fragment.unit != UnitKind::STATEMENTS)
      out << unitKindName(fragment.unit) << " " << fragment.firstLine << "-" << fragment.lastLine << "\n";
  return out.str();
}

TEST(Units, WholeUnitsAndWindowsInsideThem) {
  const char* php =
      "<?php\n"                                      // 1
      "function total($items) {\n"                   // 2
      "  $sum = 0;\n"                                // 3
      "  foreach ($items as $item) {\n"              // 4
      "    $sum += $item->price * $item->count;\n"   // 5
      "  }\n"                                        // 6
      "  return $sum;\n"                             // 7
      "}\n"                                          // 8
      "class Cart {\n"                               // 9
      "  private $items = [];\n"                     // 10
      "  public function check($x) {\n"             // 11
      "    if ($x > 0) { $a = $x + 1; $b = $a * 2; } else { $a = 0; $b = 1; }\n"  // 12
      "    switch ($x) { case 1: $a = 2; $b = 3; break; }\n"  // 13
      "    try { $c = f($a); } catch (E $e) { $c = g($b); h($c); }\n"  // 14
      "  }\n"                                        // 15
      "}\n";                                         // 16
  // Where windows start depends on the statements' tokens (see the test of
  // copies below); here only the units.
  EXPECT_EQ(listed(unitsOf(php), false),
            "function 2-8\n"
            "loop body 4-6\n"
            "class 9-16\n"
            "method 11-15\n"
            "branch 12-12\n"  // then
            "branch 12-12\n"  // else
            "case 13-13\n"
            "catch 14-14\n");
  // A block's first statement always starts a window; a window of the
  // whole block is left out (the block is the branch's unit).
  std::string all = listed(unitsOf(php));
  EXPECT_NE(all.find("statements 3-6\n"), std::string::npos) << all;
  EXPECT_NE(all.find("statements 12-13\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("statements 12-12\n"), std::string::npos) << all;
}

// The units of a text in one of the languages behind the seam.
SourceUnits unitsIn(const UnitGrammar& grammar, const std::string& text, const std::string& name,
                    const UnitOptions& options) {
  std::string error;
  Tree* root = grammar.language().parseText(text, name, &error);
  EXPECT_NE(root, nullptr) << error;
  if (root == nullptr) return {};
  SourceUnits units = extractUnits(grammar, root, options);
  delete root;
  return units;
}

SourceUnits javaUnitsOf(const std::string& java, const UnitOptions& options = smallUnits()) {
  static UnitGrammar grammar(javaLanguage());
  return unitsIn(grammar, java, "Fixture.java", options);
}

// Java's lists are flat (a block's statements are its children): the same
// units, found by their own kinds.
TEST(Units, JavaUnitsAndWindows) {
  const char* java =
      "class Cart {\n"                                                   // 1
      "  private int count = 0;\n"                                       // 2
      "  int total(java.util.List<Item> items) {\n"                      // 3
      "    int sum = 0;\n"                                               // 4
      "    for (Item item : items) {\n"                                  // 5
      "      sum += item.price * item.count;\n"                          // 6
      "    }\n"                                                          // 7
      "    return sum;\n"                                                // 8
      "  }\n"                                                            // 9
      "  void check(int x) {\n"                                          // 10
      "    if (x > 0) { a = x + 1; b = a * 2; } else { a = 0; b = 1; }\n"  // 11
      "    switch (x) { case 1: a = 2; b = 3; break; }\n"                // 12
      "    try { c = f(a); } catch (E e) { c = g(b); h(c); }\n"          // 13
      "    do { a = a - 1; b = b + a; } while (a > 0);\n"                // 14
      "    run(() -> { a = 1; b = 2; });\n"                              // 15
      "  }\n"                                                            // 16
      "}\n";                                                             // 17
  EXPECT_EQ(listed(javaUnitsOf(java), false),
            "class 1-17\n"
            "method 3-9\n"
            "loop body 5-7\n"
            "method 10-16\n"
            "branch 11-11\n"  // then
            "branch 11-11\n"  // else
            "case 12-12\n"
            "catch 13-13\n"
            "loop body 14-14\n"
            "function 15-15\n");
  std::string all = listed(javaUnitsOf(java));
  EXPECT_NE(all.find("statements 4-7\n"), std::string::npos) << all;  // from a block's first statement
  EXPECT_EQ(all.find("statements 2-2\n"), std::string::npos) << all;  // a field alone is no window
}

SourceUnits cUnitsOf(const std::string& c, const UnitOptions& options = smallUnits()) {
  static UnitGrammar grammar(cLanguage());
  return unitsIn(grammar, c, "fixture.c", options);
}

// C's control statements are one kind led by what they are: the units are
// found through the leading part, a case from the labels before it, and
// windows run over blocks, cases and `#if` branches.
TEST(Units, CUnitsAndWindows) {
  struct Case {
    const char* body;   // the statements of `int f(int x, int *p)`, from line 2
    const char* units;  // beside the function's own unit, which the table leaves out
  } cases[] = {
      {"  if (x > 0) { a = x + 1; b = a * 2; } else { a = 0; b = 1; }\n",
       "branch 2-2\nbranch 2-2\n"},  // the statement's else, the header's then
      {"  if (x > 0) { a = x + 1; b = a * 2; }\n"
       "  else if (x < 0) { a = 0; b = 1; }\n",
       "branch 3-3\nbranch 2-2\nbranch 3-3\n"},  // the else (an if, whole), the then, the else's then
      {"  while (x > 0) { a = x + 1; x--; }\n", "loop body 2-2\n"},
      {"  for (a = 0; a < x; a++) { p[a] = a * 2; }\n", "loop body 2-2\n"},
      {"  do { a = a - 1; b = b + a; } while (a > 0);\n", "loop body 2-2\n"},
      {"  switch (x) {\n"
       "  case 1:\n"
       "  case 2:\n"
       "    a = x + 1; b = a * 2;\n"
       "    break;\n"
       "  default:\n"
       "    a = 0; b = 1;\n"
       "  }\n",
       "case 3-6\ncase 7-8\n"},  // case 1 and case 2 are one run
  };
  for (const Case& c : cases) {
    std::string all = listed(cUnitsOf(std::string("int f(int x, int *p) {\n") + c.body + "}\n"), false);
    ASSERT_EQ(all.rfind("function 1-", 0), 0u) << c.body << all;
    EXPECT_EQ(all.substr(all.find('\n') + 1), c.units) << c.body;
  }
}

// Windows run over the statements of blocks, cases and `#if` branches, never
// over a switch's cases, and never take a function a conditional holds.
TEST(Units, CWindowsOfBlocksCasesAndDirectives) {
  const char* c =
      "#ifdef HAVE_F\n"                                   // 1
      "int f(int x) { return g(x) + h(x) + k(x); }\n"     // 2
      "int v = 1;\n"                                      // 3
      "int w = 2;\n"                                      // 4
      "#endif\n"                                          // 5
      "void s(int x, int *p) {\n"                         // 6
      "#if defined(HAVE_X)\n"                             // 7
      "  p[0] = x + 1;\n"                                 // 8
      "  p[1] = x + 2;\n"                                 // 9
      "#endif\n"                                          // 10
      "  switch (x) {\n"                                  // 11
      "  case 1: p[2] = x; p[3] = x * 2; break;\n"        // 12
      "  case 2: p[4] = x; break;\n"                      // 13
      "  }\n"                                             // 14
      "}\n";                                              // 15
  std::string all = listed(cUnitsOf(c));
  EXPECT_NE(all.find("statements 8-9\n"), std::string::npos) << all;     // the #if branch, whole
  EXPECT_NE(all.find("statements 12-12\n"), std::string::npos) << all;   // a case's statements
  EXPECT_EQ(all.find("statements 12-13\n"), std::string::npos) << all;   // never across cases
  EXPECT_EQ(all.find("statements 2-"), std::string::npos) << all;         // never the function
  EXPECT_EQ(all.find("statements 3-4\n"), std::string::npos) << all;     // declarations alone
  // Outside functions an #if's runs are the file's set-up, never a window.
  std::string setUp = listed(cUnitsOf("#ifndef NO_NET\n#ifdef HAVE_A\n#include <a.h>\n#endif\n"
                                      "#ifdef HAVE_B\n#include <b.h>\n#endif\n#ifdef HAVE_C\n#include <c.h>\n"
                                      "#endif\n#endif\n"));
  EXPECT_EQ(setUp, "") << setUp;
}

// A C identifier is data, or before `(` the name of the function it calls:
// renamed data folds away, another called function does not.
TEST(Units, CCalledNamesKeepTheirSpelling) {
  auto spellings = [](const std::string& body) {
    SourceUnits units = cUnitsOf("void f(int a) {\n  " + body + "\n}\n");
    std::vector<uint16_t> spelled;
    for (size_t i = 0; i < units.tokens.size(); i++)
      if (units.spellings[i] != 0) spelled.push_back(units.spellings[i]);
    return std::pair{units.tokens, spelled};
  };
  auto [tokens, spelled] = spellings("a = g(a);");
  auto [renamedTokens, renamedSpelled] = spellings("b = g(b);");
  auto [otherTokens, otherSpelled] = spellings("a = h(a);");
  EXPECT_EQ(tokens, renamedTokens);
  EXPECT_EQ(spelled, renamedSpelled);
  EXPECT_EQ(tokens, otherTokens);
  EXPECT_NE(spelled, otherSpelled);
}

// A closure's copy is all of it: its static and attributes stand before the
// closure's own node, its use list inside it.
TEST(Units, ClosuresHoldTheirStaticAttributesAndUseList) {
  struct Case {
    const char* closure;
    const char* units;
  };
  const Case cases[] = {
      {"$f = function ($x) use ($y) {\n  return $x + $y * 2;\n};\n", "function 2-4\n"},
      {"$f = static function ($x) use ($y) {\n  return $x + $y * 2;\n};\n", "function 2-4\n"},
      {"$f = #[Pure]\nfunction ($x) {\n  return $x + 2 * 3;\n};\n", "function 2-5\n"},
      {"$f = #[Pure]\nstatic function ($x) {\n  return $x + 2 * 3;\n};\n", "function 2-5\n"},
  };
  for (const Case& c : cases) {
    SourceUnits units = unitsOf(std::string("<?php\n") + c.closure);
    EXPECT_EQ(listed(units, false), c.units) << c.closure;
    // The unit's first token is the first of the expression after `$f =`.
    ASSERT_FALSE(units.fragments.empty()) << c.closure;
    EXPECT_EQ(units.fragments[0].firstToken, 3u) << c.closure;
  }
}

TEST(Units, DeclarationsAloneAreNoFragments) {
  const char* php =
      "<?php\n"
      "namespace Shop\\Model;\n"
      "use Shop\\Base\\Entity;\n"
      "use Shop\\Base\\Money;\n"
      "use Shop\\Base\\Tax;\n"
      "declare(ticks=1);\n"
      "class Rates {\n"
      "  const LOW = 7;\n"
      "  const HIGH = 19;\n"
      "  public $name = 'rates';\n"
      "}\n";
  // The class is no unit, but its constants and properties are a run of
  // members (below).
  EXPECT_EQ(listed(unitsOf(php)), "members 8-10\n");
}

// Runs of a class body's members are windows: short methods, each no unit
// alone, or properties and constants. A method that
// is a unit alone, a member of the other sort or a trait's use ends a run.
TEST(Units, RunsOfMembersAreWindows) {
  const char* php =
      "<?php\n"                                             // 1
      "class Box {\n"                                       // 2
      "  const A = [1, 2, 3, 4];\n"                         // 3
      "  const B = [5, 6, 7, 8];\n"                         // 4
      "  use Named;\n"                                      // 5
      "  public $x = [1, 2, 3, 4];\n"                       // 6
      "  public $y = [5, 6, 7, 8];\n"                       // 7
      "  function x() { return $this->x; }\n"              // 8
      "  function y() { return $this->y; }\n"              // 9
      "  function v() { return $this->v; }\n"              // 10
      "  function big() { $a = $this->x; $b = $this->y; return [$a, $b, $a + $b]; }\n"  // 11
      "  function w() { return $this->w; }\n"              // 12
      "}\n";                                                // 13
  UnitOptions options = smallUnits();
  options.minTokens = 12;
  EXPECT_EQ(listed(unitsOf(php, options), false), "class 2-13\nmembers 8-10\nmembers 3-4\nmembers 6-7\nmethod 11-11\n");
}

// A run of accessors and one-line delegations (each body one statement of
// a few tokens) is the shape of its class, a window only from twice
// minTokens; a run with a method of more statements, or of a longer one,
// from minTokens.
TEST(Units, RunsOfAccessorsNeedTwiceTheTokens) {
  struct Case {
    const char* methods;
    const char* units;
  };
  const Case cases[] = {
      {"  function x() { return $this->x; }\n"
       "  function y() { $this->y = 1; }\n"
       "  function v() { return $this->a->v(); }\n",
       "class 2-6\n"},
      {"  function x() { return $this->x; }\n"
       "  function y() { $this->y = 1; return $this; }\n"
       "  function v() { return $this->a->v(); }\n",
       "class 2-6\nmembers 3-5\n"},
      {"  function x() { return $this->x; }\n"
       "  function y() { return $this->y ? $this->a->y($this->y) : 0; }\n"
       "  function v() { return $this->a->v(); }\n",
       "class 2-6\nmembers 3-5\n"},
  };
  UnitOptions options = smallUnits();
  options.minTokens = 30;
  options.windowStatements = 3;
  for (const Case& c : cases) {
    std::string php = std::string("<?php\nclass Box {\n") + c.methods + "}\n";
    EXPECT_EQ(listed(unitsOf(php, options), false), c.units) << c.methods;
  }
}

// Windows go forward from their anchors and stop once large enough; the
// window that ends a run of members covers its last members, once.
TEST(Units, AWindowEndsEachRunOfMembers) {
  const char* php =
      "<?php\n"                                 // 1
      "class Box {\n"                           // 2
      "  function x() { return $this->x; }\n"  // 3
      "  function y() { return $this->y; }\n"  // 4
      "  function v() { return $this->v; }\n"  // 5
      "  function u() { return $this->u; }\n"  // 6
      "}\n";                                    // 7
  UnitOptions options = smallUnits();
  options.minTokens = 12;
  std::string all = listed(unitsOf(php, options), false);
  EXPECT_NE(all.find("members 3-5\n"), std::string::npos) << all;
  size_t ending = all.find("members 4-6\n");
  ASSERT_NE(ending, std::string::npos) << all;
  EXPECT_EQ(all.find("members 4-6\n", ending + 1), std::string::npos) << all;
}

TEST(Units, SizeLimitsAndWindowsNeverTakeAFunction) {
  const char* php =
      "<?php\n"
      "$a = 1;\n"
      "function f() { return 1; }\n"
      "$b = 2 + 3;\n"
      "$c = 3 + 4;\n";
  // The function (9 tokens) is too small for a unit, and breaks the run of
  // statements: no window holds $a = 1 and the function.
  UnitOptions options = smallUnits();
  options.minTokens = 10;
  EXPECT_EQ(listed(unitsOf(php, options)), "statements 4-5\n");
  options.minLines = 3;
  EXPECT_EQ(listed(unitsOf(php, options)), "");
}

// A window of a whole block is left out where the block is a unit of its
// own; a try body and a finally block are none, and without the window
// their statements would be no fragment, unlike the same statements
// elsewhere outside a try.
TEST(Units, WholeBlockIsAWindowWhereItIsNoUnit) {
  const std::string statements = "$a = $x + 1; $b = $a * 2;";
  struct Case {
    std::string block;
    bool window;
  } cases[] = {
      {"if ($x) { " + statements + " }", false},
      {"while ($x) { " + statements + " }", false},
      {"try { " + statements + " } catch (E $e) { log($e); }", true},
      {"try { log($x); } finally { " + statements + " }", true},
  };
  for (const Case& c : cases) {
    std::string all = listed(unitsOf("<?php\nfunction f($x) {\n  " + c.block + "\n}\n"));
    EXPECT_EQ(all.find("statements 3-3\n") != std::string::npos, c.window) << c.block << "\n" << all;
  }
}

// Two copies of a run of statements, one with a statement before it: the
// windows start at statements chosen by their content, so every window of
// the run in one copy has its twin in the other, whatever the offset.
TEST(Units, WindowsOfCopiesStartAtTheSameStatements) {
  const std::string run =
      "  $a = load($id);\n  if ($a) { $b = $a->x; }\n  $c = [$a, 1];\n  foo($c, 2);\n"
      "  $d = $c[0] + 3;\n  bar($d);\n  return $d * 4;\n}\n";
  SourceUnits units = unitsOf("<?php\nfunction f($id) {\n  $pre = 0;\n" + run + "function g($id) {\n" + run);
  std::set<std::vector<uint16_t>> inF, inG;
  for (const UnitFragment& fragment : units.fragments) {
    if (fragment.unit != UnitKind::STATEMENTS) continue;
    std::vector<uint16_t> tokens(units.tokens.begin() + fragment.firstToken - 1, units.tokens.begin() + fragment.lastToken);
    if (fragment.firstLine == 3) continue;  // starts at $pre = 0, which g lacks
    (fragment.firstLine < 12 ? inF : inG).insert(tokens);
  }
  ASSERT_FALSE(inF.empty());
  for (const std::vector<uint16_t>& window : inF) EXPECT_TRUE(inG.count(window)) << "a window of f without its twin in g";
}

TEST(Units, TokensFoldNamesButKeepTemplateText) {
  SourceUnits original = unitsOf("<?php $total = compute($a, 'x', 1); ?><p>price</p><?php echo $b;");
  SourceUnits renamed = unitsOf("<?php $sum = addUp($z, 'y', 2); ?><p>price</p><?php echo $q;");
  SourceUnits otherHtml = unitsOf("<?php $sum = addUp($z, 'y', 2); ?><ul>list</ul><?php echo $q;");
  EXPECT_EQ(original.tokens, renamed.tokens);
  EXPECT_NE(original.tokens, otherHtml.tokens);
  ASSERT_EQ(original.tokens.size(), original.tokenLines.size());
}

}  // namespace

namespace {

// "kind-of-first-token line reason" for each ignored unit of the fixture.
std::string ignoredUnits(const std::string& php) {
  id_init();
  static UnitGrammar grammar;
  std::string error;
  Tree* root = parsePhpText(php, "fixture.php", &error);
  EXPECT_NE(root, nullptr) << error;
  if (root == nullptr) return "";
  SourceUnits units = extractUnits(grammar, root, smallUnits(), phpLanguage().takeIgnoreComments());
  delete root;
  std::ostringstream out;
  for (const IgnoredUnit& unit : units.ignored)
    out << units.tokenLines[unit.firstToken - 1] << "-" << units.tokenLines[unit.lastToken - 1] << " " << unit.reason
        << "\n";
  return out.str();
}

// A kindred-ignore comment marks the function, method or class right after
// it, past doc comments and attributes; anywhere else it marks nothing.
TEST(Units, IgnoreCommentsMarkTheUnitAfterThem) {
  const std::string body = "{ $a = $b + 1; return $a; }\n";
  struct Case {
    const char* name;
    std::string php;
    std::string ignored;
  } cases[] = {
      {"line comment with a reason", "<?php\n// kindred-ignore: kept apart\nfunction f() " + body, "3-3 kept apart\n"},
      {"hash comment, a doc comment between", "<?php\n# kindred-ignore\n/** Sums. */\nfunction f() " + body, "4-4 \n"},
      {"block comment before a class", "<?php\n/* kindred-ignore: old API */ final class A {\n public function m() " + body + "}\n",
       "2-4 old API\n"},
      {"before a method's attributes", "<?php\nclass A {\n // kindred-ignore: m\n #[Pure]\n public function m() " + body + "}\n",
       "5-5 m\n"},
      {"between a function's attributes and it", "<?php\n#[Pure]\n// kindred-ignore\nfunction f() " + body, "2-4 \n"},
      {"before a closure", "<?php\n$f = /* kindred-ignore */ function () " + body + ";\n", "2-2 \n"},
      {"before a statement", "<?php\n// kindred-ignore\n$x = 1;\nfunction f() " + body, ""},
      {"inside a function", "<?php\nfunction f() {\n // kindred-ignore\n $a = 1; return $a; }\n", ""},
      {"another word", "<?php\n// kindred-ignored\nfunction f() " + body + "// see kindred-ignore\nfunction g() " + body, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ignoredUnits(c.php), c.ignored) << c.name;
}

}  // namespace

// Deep nests take other ways to count than small units (from where each
// kind occurs, and one sweep for the variables): every level of a nest
// adds the same counts and one variable, on both sides of where the ways part.
TEST(Units, DeeplyNestedBranchesCountEveryLevelAlike) {
  constexpr int LEVELS = 400;
  std::string php = "<?php\n";
  for (int level = 0; level < LEVELS; level++) php += "if ($v" + std::to_string(level) + " > $a) {\n";
  php += "$b = $a + 1;\n" + std::string(LEVELS, '}');
  SourceUnits units = unitsOf(php);
  std::vector<const UnitFragment*> branches;  // outermost first
  for (const UnitFragment& fragment : units.fragments)
    if (fragment.unit == UnitKind::BRANCH) branches.push_back(&fragment);
  ASSERT_EQ(branches.size(), size_t(LEVELS));
  ASSERT_GT(branches[0]->nodeCount, 4096u) << "the nest is too shallow to take the other ways";
  auto counts = [&](size_t b) {
    std::map<uint32_t, long> byKind;
    for (const SparseCount& count : units.countsOf(*branches[b])) byKind[count.kind] = count.count;
    return byKind;
  };
  auto levelAdds = [&](size_t b) {
    std::map<uint32_t, long> added = counts(b);
    for (auto [kind, count] : counts(b + 1)) added[kind] -= count;
    return added;
  };
  std::map<uint32_t, long> innermostLevel = levelAdds(LEVELS - 2);
  for (size_t b = 0; b + 1 < branches.size(); b++) {
    // The branch of level b holds the ifs of the levels after b, then $a and $b.
    EXPECT_EQ(branches[b]->variables, uint32_t(LEVELS - 1 - b + 2)) << "branch " << b;
    ASSERT_EQ(levelAdds(b), innermostLevel) << "branch " << b;
  }
}
