#include "scan/slips.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bugfilter/scanweb.h"
#include "languages/php.h"
#include "testing/run_program.h"

namespace {

// The tokens of each copy's statements, parsed as the scan parses them.
class Copies {
 public:
  std::vector<std::vector<Tree*>> of(const std::vector<std::string>& bodies) {
    std::vector<std::vector<Tree*>> copies;
    for (size_t i = 0; i < bodies.size(); i++) {
      std::string path = dir_ + "/copy" + std::to_string(i) + ".php";
      std::ofstream(path) << "<?php\n" << bodies[i] << "\n";
      ParseTree* tree = rules_.parseCache().treeOf(path);
      if (tree == nullptr) return {};
      copies.push_back(*rules_.parseCache().tokensOf(tree));
      copies.back().erase(copies.back().begin());  // the opening tag
    }
    return copies;
  }

 private:
  std::string dir_ = makeTempDir();
  ContextInconsistency_PHP rules_{phpLanguage()};
};

// A block of some 60 tokens that copies share.
const std::string kBlock =
    "$rows = $db->query($sql); $out = []; foreach ($rows as $row) { $out[$row['id']] = trim($row['name']); } "
    "$count = count($out); $total = $count * 2 + $offset; ";

TEST(Slips, FindsTheDifferencesCopyPasteErrorsTake) {
  const struct {
    std::vector<std::string> copies;
    int slipped;  // -1: none
    const char* difference;
  } cases[] = {
      {{"if ($version == self::VERSION) { $a = $cache; }", "if ($v != self::VERSION) { $b = $cache; }"},
       1, "has `( $v != self ::` where copy 1 has `==`"},
      {{"if ($a < $n) f($a);", "if ($b < $m) f($b);", "if ($c <= $k) f($c);"}, 2, "has `( $c <= $k )` where copy 1 has `<`"},
      {{"if (!empty($a)) f($a);", "if (!empty($b)) f($b);", "if (empty($c)) f($c);"}, 2,
       "lacks the `!` that copy 1 has before `empty ( $c ) )`"},
      {{"$x = $r[0] + $r[1];", "$y = $s[0] + $s[1];", "$z = $t[0] + $t[2];"}, 2, "has `$t [ 2 ] ;` where copy 1 has `1`"},
      {{"$a = f($item); g($item); h($item);", "$b = f($row); g($item); h($row);"}, 1,
       "has `$item` in `g ( $item ) ;` where it has `$row` everywhere else that copy 1 has `$item`"},
      // Deliberate differences: another message, another function, several operators turned.
      {{"f('one', $a);", "f('two', $b);"}, -1, ""},
      {{"if ($a == 1) f($a);", "if ($b == 1) g($b);"}, -1, ""},
      {{"if ($a == 1 && $b < 2) f();", "if ($a != 1 || $b < 2) f();"}, -1, ""},
      {{"$x = substr($p, $a + 4); f('alt=');", "$y = substr($p, $b + 5); f('href=');",
        "$z = substr($p, $c + 3); f('id=');"}, -1, ""},
      {{"if ($this->on()) return; $this->x = true; add('a');", "if (!$this->on()) return; $this->x = false; remove('a');"},
       -1, ""},
      {{"if ($a) f();", "while ($a) f();"}, -1, ""},
      // A region cut wider than the copied block ends in host code of its own.
      {{kBlock + "if ($a == $b) { $hit = true; } return $this->first();",
        kBlock + "if ($a != $b) { $hit = true; } $log->add('x', 2); return null;"},
       1, "has `( $a != $b )` where copy 1 has `==`"},
      {{kBlock + "if ($a == $b) { $hit = true; } return 1;", kBlock + "if ($a == $b) { $hit = true; } echo 'x';"},
       -1, ""},
      // Copies that part in their first statement: what differs there is
      // no slip of the code they share after it.
      {{"if (!$t || !is_numeric($o)) { return false; } " + kBlock,
        "global $w; if ($n && !is_numeric($n)) { return false; } " + kBlock},
       -1, ""},
      // A rename missed once beside another name is other code, not a slip.
      {{"$a = f($item); g($item); h($item);", "$b = k($row); g($item); h($row);"}, -1, ""},
      // `$this` is no variable a copy renames.
      {{"f($data); $data->g(); $this->h($data);", "f($row); $row->g(); $row->h($row);"}, -1, ""},
      // Copies that part inside a statement align up to the one before it.
      {{kBlock + "for ($i = 0; $i < $n; $i++) { $r[$j] = $arr[$i]; $j++; }",
        kBlock + "for ($i = 0; $i < $n; $i++) { $r[$j] = $j; $j++; }"},
       -1, ""},
  };
  for (const auto& c : cases) {
    Copies copies;
    std::vector<std::vector<Tree*>> tokens = copies.of(c.copies);
    ASSERT_EQ(tokens.size(), c.copies.size()) << c.copies[0];
    std::optional<Slip> slip = slipAmong(phpLanguage(), tokens);
    EXPECT_EQ(slip ? int(slip->copy) : -1, c.slipped) << c.copies[0];
    if (slip) {
      EXPECT_EQ(slip->difference, c.difference);
    }
  }
}

}  // namespace

namespace {

// Copies whose regions stop short of a slipped condition are compared with
// the tokens after them that every copy writes alike, and no further.
TEST(Slips, CopiesWidenOverTheTokensAfterThemThatAllWriteAlike) {
  Copies copies;
  std::vector<std::vector<Tree*>> files = copies.of({"f($a); if ($a == 1) g(); h('one');", "f($b); if ($b != 1) g(); h('two');"});
  ASSERT_EQ(files.size(), 2u);
  std::vector<CopySpan> spans = {{&files[0], 0, 4}, {&files[1], 0, 4}};  // `f ( $a ) ;`
  std::vector<CopySpan> wide = widenedOverLikeTokensAfter(phpLanguage(), spans, 40);
  // Over the whole statements before the strings, which differ.
  for (size_t c = 0; c < 2; c++) {
    ASSERT_LT(wide[c].last + 1, files[c].size());
    EXPECT_EQ(*files[c][wide[c].last]->toTerminal()->value, ";");
    EXPECT_EQ(*files[c][wide[c].last + 1]->toTerminal()->value, "h");
  }
  // Never ending inside a statement: three tokens on is `if ( $a`.
  EXPECT_EQ(widenedOverLikeTokensAfter(phpLanguage(), spans, 3)[0].last, 4u);
}

}  // namespace

namespace {

TEST(Slips, FindsTheCheckOneCopysOwnHeaderLacks) {
  const struct {
    std::vector<std::string> copies;
    int differs;  // -1: none
    const char* difference;
  } cases[] = {
      {{"if (isset($a) && $a > 0) { f($a); }", "if (isset($b) && $b > 0) { f($b); }", "if ($c > 0) { f($c); }"}, 2,
       "has `if ($c > 0)` without `isset ( $a )`, which the other 2 copies test in `if (isset ( $a ) && $a > 0)`"},
      // Of two copies, the one that lacks the part, whichever comes first.
      {{"while ($row) { g($row); }", "while ($row && !$done) { g($row); }"}, 0,
       "has `while ($row)` without `! $done`, which copy 2 tests in `while ($row && ! $done)`"},
      {{"function f($x) { if ($x) { g($x); } }", "function h($y) { if ($y) { g($y); } }",
        "function k($z) { if ($z && $z->ok()) { g($z); } }"},
       2, "adds `$z -> ok ( )` to `if ($x)`, which the other 2 copies do not test"},
      {{"if (!$a || !can('x')) { return; }", "if (!$b) { return; }"}, 1,
       "has `if (! $b)` without `! can ( 'x' )`, which copy 1 tests in `if (! $a || ! can ( 'x' ))`"},
      // Deliberate differences and headers that differ otherwise.
      {{"if ($on && $mode === 'a') { f(); }", "if ($on && $mode === 'b') { f(); }", "if ($on && $mode === 'c') { f(); }"},
       -1, ""},
      {{"if ($a && $b) { f(); }", "if ($a && $c > 1) { f(); }"}, -1, ""},
      {{"if (!can('erase') || !can('delete')) { return; }", "if (!can('export')) { return; }"}, -1, ""},
      {{"if ($a && $b && $c) { f(); }", "if ($a) { f(); }"}, -1, ""},
      {{"if ($a && $b) { f(); }", "while ($a) { f(); }"}, -1, ""},
      {{"$x = 1; if ($a && $b) { f(); }", "x(); if ($a) { f(); }"}, -1, ""},
      {{"f(); g();", "f(); g();"}, -1, ""},
  };
  for (const auto& c : cases) {
    Copies copies;
    // A statement before each copy for the parse's first token to take.
    std::vector<std::string> bodies;
    for (const std::string& copy : c.copies) bodies.push_back("; " + copy);
    std::vector<std::vector<Tree*>> tokens = copies.of(bodies);
    ASSERT_EQ(tokens.size(), c.copies.size()) << c.copies[0];
    std::optional<HeaderCheck> check = headerCheckAmong(phpLanguage(), tokens);
    if (c.differs < 0) {
      EXPECT_FALSE(check) << c.copies[0] << ": " << check->difference;
      continue;
    }
    ASSERT_TRUE(check) << c.copies[0];
    EXPECT_EQ(check->copy, size_t(c.differs)) << c.copies[0];
    EXPECT_EQ(check->difference, c.difference);
  }
}

}  // namespace
