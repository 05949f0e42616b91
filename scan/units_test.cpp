#include "scan/units.h"

#include <gtest/gtest.h>

#include <sstream>

#include "parsetree/frontend.h"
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

// "kind first-last" per fragment, in the order found.
std::string listed(const SourceUnits& units) {
  std::ostringstream out;
  for (const UnitFragment& fragment : units.fragments)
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
  // Pre-order: a list's windows come before the units nested in it. A
  // window of a whole block is left out (the block is the branch's unit).
  EXPECT_EQ(listed(unitsOf(php)),
            "function 2-8\n"
            "statements 3-6\n"   // $sum = 0; foreach
            "statements 4-7\n"   // foreach; return
            "loop body 4-6\n"
            "class 9-16\n"
            "method 11-15\n"
            "statements 12-13\n"  // if; switch
            "statements 13-14\n"  // switch; try
            "branch 12-12\n"      // then
            "branch 12-12\n"      // else
            "case 13-13\n"
            "statements 13-13\n"  // $a = 2; $b = 3;
            "statements 13-13\n"  // $b = 3; break;
            "catch 14-14\n");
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
  EXPECT_EQ(listed(unitsOf(php)), "");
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

TEST(Units, TokensFoldNamesButKeepTemplateText) {
  SourceUnits original = unitsOf("<?php $total = compute($a, 'x', 1); ?><p>price</p><?php echo $b;");
  SourceUnits renamed = unitsOf("<?php $sum = addUp($z, 'y', 2); ?><p>price</p><?php echo $q;");
  SourceUnits otherHtml = unitsOf("<?php $sum = addUp($z, 'y', 2); ?><ul>list</ul><?php echo $q;");
  EXPECT_EQ(original.tokens, renamed.tokens);
  EXPECT_NE(original.tokens, otherHtml.tokens);
  ASSERT_EQ(original.tokens.size(), original.tokenLines.size());
}

}  // namespace
