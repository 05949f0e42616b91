#include "scan/copycontext.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "bugfilter/scanweb.h"
#include "bugfilter/test_trees.h"
#include "languages/c.h"
#include "languages/java.h"
#include "languages/php.h"
#include "phpparse/frontend.h"
#include "testing/run_program.h"

namespace {

TEST(CopyContext, NegatesConditionsAsAWriterWould) {
  const struct {
    const char *shape, *negated;
  } cases[] = {
      {"$ === null", "$ !== null"},
      {"( $ > # )", "$ <= #"},
      {"! empty ( $ )", "empty ( $ )"},
      {"! ( $ )", "$"},
      {"empty ( $ )", "! empty ( $ )"},
      {"! $ || ! $", "$ && $"},
      {"$ && $ === #", "! $ || $ !== #"},
      {"$ && $ || $", "! ( $ && $ || $ )"},
      {"$ ?? $", "! ( $ ?? $ )"},
  };
  for (const auto& c : cases) EXPECT_EQ(negatedShape(c.shape), c.negated) << c.shape;
  EXPECT_EQ(canonicalShape("( ! ( $ ) )"), "! $");
  EXPECT_EQ(negatedShape("! ( empty ( $ ) )"), "empty ( $ )");
}

// A small file parsed as the bug filter parses it, with copies found by the
// text they start and end with.
class ParsedCopies : public testing::Test {
 protected:
  ParsedCopies(const Language& language, std::string source, const std::string& name)
      : language(language), source(std::move(source)), name(name) {}
  ParsedCopies() : ParsedCopies(phpLanguage(), kPhpSource, "guards.php") {}

  void SetUp() override {
    id_init();
    rules = language.rules(language);
    path = dir + "/" + name;
    std::ofstream(path) << source;
    tree = rules->parseCache().treeOf(path);
    ASSERT_NE(tree, nullptr);
    tokens = rules->parseCache().tokensOf(tree);
  }
  // The tokens from the first whose text is from to the first after it whose text is to.
  std::pair<long, long> range(const std::string& from, const std::string& to) const {
    long first = 0;
    for (size_t i = 0; i < tokens->size(); i++) {
      const std::string& text = *(*tokens)[i]->toTerminal()->value;
      if (first == 0 && text == from) first = long(i) + 1;
      if (first != 0 && text == to) return {first, long(i) + 1};
    }
    return {0, 0};
  }
  // The number of the n-th token whose text is text.
  long nth(const std::string& text, int n) const {
    for (size_t i = 0; i < tokens->size(); i++)
      if (*(*tokens)[i]->toTerminal()->value == text && --n == 0) return long(i) + 1;
    return 0;
  }
  std::vector<std::string> guards(std::pair<long, long> copy) {
    std::vector<std::string> found;
    for (const ExitGuard& guard : exitGuardsOf(language, *tokens, copy, rules->tokenRange2Tree2(copy, tree)))
      found.push_back(guard.exitCondition + " => " + guard.guardShape + " @" + std::to_string(guard.line));
    return found;
  }

  static constexpr const char* kPhpSource =
      "<?php\n"
      "function total($items, $other) {\n"
      "  if ($items === null) return 0;\n"
      "  if ($other) { return 1; }\n"
      "  $sum = 0;\n"
      "  foreach ($items as $item) { $sum += $item; }\n"
      "  if ($sum > 9) { $sum = 9; echo $sum; }\n"
      "  return $sum;\n"
      "}\n";
  const Language& language;
  const std::string source;
  const std::string name;
  std::string dir = makeTempDir();
  std::string path;
  std::unique_ptr<TokenTreeMap> rules;
  ParseTree* tree = nullptr;
  const std::vector<Tree*>* tokens = nullptr;
};

TEST_F(ParsedCopies, EarlyExitsGuardTheCopiesThatUseWhatTheyTest) {
  // Right after an exit, the exit guards the copy; further down, only an
  // exit on data the copy uses does.
  EXPECT_EQ(guards(range("$sum", "}")),
            (std::vector<std::string>{"$items === null => $ !== null @3", "$other => ! $ @4"}));
  EXPECT_EQ(guards(range("foreach", "}")), std::vector<std::string>{"$items === null => $ !== null @3"});
  // The copy's own statements are never its guards: not those the whole
  // function starts with, nor those a copy starts with.
  EXPECT_TRUE(guards({1, long(tokens->size())}).empty());
  EXPECT_TRUE(guards(range("if", "}")).empty());
  EXPECT_TRUE(guards({0, 0}).empty());
}

TEST_F(ParsedCopies, ACopyCutInsideAStatementIsJudgedOnTheWholeStatement) {
  long ifOfLine7 = nth("if", 3), closing = nth("}", 3), echoEnd = nth(";", 6);
  ASSERT_EQ((*tokens)[closing - 1]->min, 7);
  std::pair<long, long> cut{ifOfLine7, echoEnd};  // from the if into its branch
  EXPECT_EQ(judgedRange(phpLanguage(), cut, rules->tokenRange2Tree2(cut, tree)), std::make_pair(ifOfLine7, closing));
  std::pair<long, long> whole{ifOfLine7, closing + 1};  // the if and the return after it
  EXPECT_EQ(judgedRange(phpLanguage(), whole, rules->tokenRange2Tree2(whole, tree)), whole);
  std::pair<long, long> inside{ifOfLine7 + 7, echoEnd};  // the statements of the branch
  EXPECT_EQ(judgedRange(phpLanguage(), inside, rules->tokenRange2Tree2(inside, tree)), inside);
}

// Java's lists are flat: its early exits are found in a block's statements.
class JavaParsedCopies : public ParsedCopies {
 protected:
  JavaParsedCopies()
      : ParsedCopies(javaLanguage(),
                     "class Guards {\n"
                     "  int total(java.util.List<Integer> items, boolean other) {\n"
                     "    if (items == null) return 0;\n"
                     "    if (other) { return 1; }\n"
                     "    int sum = 0;\n"
                     "    for (int item : items) { sum += item; }\n"
                     "    if (sum > 9) { sum = 9; System.out.println(sum); }\n"
                     "    return sum;\n"
                     "  }\n"
                     "}\n",
                     "Guards.java") {}
};

TEST_F(JavaParsedCopies, EarlyExitsGuardTheCopiesThatUseWhatTheyTest) {
  EXPECT_EQ(guards(range("sum", "}")),
            (std::vector<std::string>{"items == null => $ != null @3", "other => ! $ @4"}));
  EXPECT_EQ(guards(range("for", "}")), std::vector<std::string>{"items == null => $ != null @3"});
  // The whole method: its own statements are never its guards.
  EXPECT_TRUE(guards({nth("int", 1), nth("}", 4)}).empty());
}

// Java's identifiers name variables, members, methods and types alike: a
// copy's variables are those that are none of the others (a class name
// used as a receiver, `System`, cannot be told from a variable).
TEST_F(JavaParsedCopies, VariablesAreNoMembersMethodsOrTypes) {
  struct Case {
    std::pair<long, long> copy;
    int variables;
  };
  const Case cases[] = {
      {{1, long(tokens->size())}, 5},            // items, other, sum, item, System; not total
      {range("if", "}"), 2},                     // items, other
      {{nth("if", 3), nth("}", 3)}, 2},          // sum, System; not out, not println
      {{nth("int", 1), nth("(", 1)}, 0},         // the method's name
  };
  for (const Case& c : cases) EXPECT_EQ(variablesIn(language, *tokens, c.copy), c.variables) << c.copy.first;
}

// The guard shapes of the statement `copy($x);` in a function's body.
std::set<std::string> guardsOfCopyIn(const std::string& body) {
  std::string dir = makeTempDir(), path = dir + "/copy.php";
  std::ofstream(path) << "<?php\nfunction f($x, $y, $list) {\n" << body << "\n}\n";
  ContextInconsistency_PHP rules{phpLanguage()};
  rules.initNodes(phpLanguage().contextualKinds);
  ParseTree* tree = rules.parseCache().treeOf(path);
  if (tree == nullptr) return {"(does not parse)"};
  const std::vector<Tree*>& tokens = *rules.parseCache().tokensOf(tree);
  std::pair<long, long> copy{0, 0};
  for (size_t i = 0; i < tokens.size(); i++) {
    const std::string& text = *tokens[i]->toTerminal()->value;
    if (text == "copy") copy.first = long(i) + 1;
    if (copy.first != 0 && copy.second == 0 && text == ";") copy.second = long(i) + 1;
  }
  std::set<std::string> shapes;
  for (const CopyGuard& guard : copyGuardsOf(phpLanguage(), tokens, copy, rules.tokenRange2Tree2(copy, tree)))
    shapes.insert(guard.shape);
  return shapes;
}

// Guards as a reader reads them: each way of writing the same guard gives
// the same set, and a missing or another guard a different one.
TEST(CopyGuards, EqualGuardsWrittenApartCompareEqual) {
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"if (!strlen($x)) { $y = 1; } else { copy($x); }", "foreach ($list as $x) { if (!strlen($x)) continue; copy($x); }",
       true},
      {"if (!strlen($x)) continue;\n copy($x);", "if (strlen($x)) { copy($x); }", true},
      {"switch (true) { case $x > 1: copy($x); break; }", "if ($x > 1) { copy($x); }", true},
      {"if ($x !== false) { copy($x); }", "while ($y) { if ($x === false) { log(); break; } copy($x); }", true},
      {"if ($x) { if ($y) { copy($x); } }", "if ($x && $y) { copy($x); }", true},
      {"if (null === $x) return; copy($x);", "if ($x !== null) { copy($x); }", true},
      {"if ($y) { $y = 2; } elseif ($x) { copy($x); }", "if (!$y && $x) { copy($x); }", true},
      {"if ($y) { $y = 2; } elseif ($x) { $y = 3; } else { copy($x); }", "if (!$y && !$x) { copy($x); }", true},
      // An exit far up counts when it tests what the copy uses; one on other data does not.
      {"if (!$x) return;\n $a = 1; $b = 2; $c = 3; $d = 4; $e = 5; $f = 6;\n if ($y) { copy($x); }",
       "if ($x) { if ($y) { copy($x); } }", true},
      {"if (!$list) return;\n $a = 1;\n copy($x);", "copy($x);", true},
      {"if ($x) { copy($x); }", "copy($x);", false},
      {"if ($x) { copy($x); } else { $y = 1; }", "if ($x) { $y = 1; } else { copy($x); }", false},
      {"switch (true) { case $x > 1: copy($x); }", "switch (true) { case $x >= 1: copy($x); }", false},
      {"if (!$x) { return; }\n copy($x);", "copy($x);", false},
  };
  for (const auto& c : cases) {
    std::set<std::string> a = guardsOfCopyIn(c.a), b = guardsOfCopyIn(c.b);
    EXPECT_EQ(a == b, c.same) << c.a << "  |  " << c.b;
    EXPECT_EQ(a.count("(does not parse)"), 0u) << c.a;
    EXPECT_EQ(b.count("(does not parse)"), 0u) << c.b;
  }
}

// The guards of the statement `copy(x);` in a C function's body: each
// shape with the phrase a sentence names it by.
std::map<std::string, std::string> cGuardsOfCopyIn(const std::string& body) {
  std::string dir = makeTempDir(), path = dir + "/copy.c";
  std::ofstream(path) << "void f(int x, int y, int *list)\n{\n" << body << "\n}\n";
  std::unique_ptr<TokenTreeMap> rules = cLanguage().rules(cLanguage());
  ParseTree* tree = rules->parseCache().treeOf(path);
  if (tree == nullptr) return {{"(does not parse)", ""}};
  const std::vector<Tree*>& tokens = *rules->parseCache().tokensOf(tree);
  std::pair<long, long> copy{0, 0};
  for (size_t i = 0; i < tokens.size(); i++) {
    const std::string& text = *tokens[i]->toTerminal()->value;
    if (text == "copy") copy.first = long(i) + 1;
    if (copy.first != 0 && copy.second == 0 && text == ";") copy.second = long(i) + 1;
  }
  std::map<std::string, std::string> guards;
  for (const CopyGuard& guard : copyGuardsOf(cLanguage(), tokens, copy, rules->tokenRange2Tree2(copy, tree)))
    guards.emplace(guard.shape, guard.phrase);
  return guards;
}

// C's guards: an if's then and else, early returns, gotos, breaks and
// continues, cases, and conditional directives named as written.
TEST(CopyGuards, CGuardsAndTheirPhrases) {
  using Guards = std::map<std::string, std::string>;
  const struct {
    const char* body;
    Guards guards;
  } cases[] = {
      {"if (x > 0) { copy(x); }", {{"$ > #", "`if (x > 0)`"}}},
      {"if (x > 0) { y = 1; } else { copy(x); }", {{"$ <= #", "the `else` of `if (x > 0)`"}}},
      {"if (x > 0) y = 1; else if (y) copy(x);",
       {{"$ <= #", "the `else` of `if (x > 0)`"}, {"$", "`if (y)`"}}},
      {"if (list == NULL)\n return;\ncopy(x);", {{"$ != null", "the early exit on `list == NULL`"}}},
      {"if (!x) goto out;\ncopy(x);\nout:\n return;", {{"$", "the early exit on `! x`"}}},
      {"while (y) { if (x < 0) { log_it(x); continue; } copy(x); }", {{"$ >= #", "the early exit on `x < 0`"}}},
      {"if (is_ok(x)) copy(x);", {{"is_ok ( $ )", "`if (is_ok ( x ))`"}}},  // a called name is kept
      {"switch (y) { case 1: case 2: copy(x); break; }", {{"switch $ case #", "`case 2` of `switch (y)`"}}},
      {"#if defined(HAVE_X)\n copy(x);\n#endif", {{"#if defined ( HAVE_X )", "`#if defined(HAVE_X)`"}}},
      {"#ifdef HAVE_X\n copy(x);\n#endif", {{"#if defined ( HAVE_X )", "`#ifdef HAVE_X`"}}},
      {"#ifndef HAVE_X\n y = 1;\n#else\n copy(x);\n#endif",
       {{"#if defined ( HAVE_X )", "the `#else` of `#ifndef HAVE_X`"}}},
      {"#if defined(A) && B > 1\n copy(x);\n#endif",
       {{"#if defined ( A )", "`#if defined(A)` (in `#if defined(A) && B > 1`)"},
        {"#if B > 1", "`#if B > 1` (in `#if defined(A) && B > 1`)"}}},
      {"#ifdef A\n#if B\n copy(x);\n#endif\n#endif",
       {{"#if defined ( A )", "`#ifdef A`"}, {"#if B", "`#if B`"}}},  // a conditional nested in another's lines
      {"#if A\n y = 1;\n#elif B\n y = 2;\n#else\n copy(x);\n#endif",
       {{"#if ! A", "the `#else` of `#if A`"}, {"#if ! B", "the `#else` of `#elif B`"}}},
      {"if (y) { y = 2; }\ncopy(x);", {}},  // an if before the copy that does not leave is none
  };
  for (const auto& c : cases) EXPECT_EQ(cGuardsOfCopyIn(c.body), c.guards) << c.body;
  // One test written two ways guards alike.
  EXPECT_EQ(cGuardsOfCopyIn("#ifndef HAVE_X\n copy(x);\n#endif"),
            (Guards{{"#if ! defined ( HAVE_X )", "`#ifndef HAVE_X`"}}));
  EXPECT_EQ(cGuardsOfCopyIn("#if !defined HAVE_X\n copy(x);\n#endif").begin()->first, "#if ! defined ( HAVE_X )");
}

// Runs of one statement shape are lists of data; code that does several
// things is not, however alike its copies.
// What decides whether a function is defined says nothing of its code.
TEST(CopyGuards, ADefinitionHasNoGuards) {
  std::string dir = makeTempDir(), path = dir + "/defined.php";
  std::ofstream(path) << "<?php\nif (!function_exists('f')) {\n  function f($x) { return $x; }\n}\n";
  ContextInconsistency_PHP rules{phpLanguage()};
  rules.initNodes(phpLanguage().contextualKinds);
  ParseTree* tree = rules.parseCache().treeOf(path);
  ASSERT_NE(tree, nullptr);
  const std::vector<Tree*>& tokens = *rules.parseCache().tokensOf(tree);
  long open = 0, function = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    const std::string& text = *tokens[i]->toTerminal()->value;
    if (text == "{" && open == 0) open = long(i) + 1;
    if (text == "function") function = long(i) + 1;
  }
  long last = long(tokens.size());
  for (std::pair<long, long> copy : {std::make_pair(open, last), std::make_pair(function, last - 1)})
    EXPECT_TRUE(copyGuardsOf(phpLanguage(), tokens, copy, rules.tokenRange2Tree2(copy, tree)).empty()) << copy.first;
}

TEST(CopyGuards, UniformListsAreRunsOfOneStatementShape) {
  const struct {
    const char* body;
    bool uniform;
  } cases[] = {
      {"$a = $this->get('a');\n$b = $this->get('b');\n$c = $this->get('c');\n$d = $this->get('d');", true},
      {"$l->add('a');\n$l->add('b');\n$l->add('c', 1);\n$l->add('d');", true},
      {"$a = $this->get('a');\nif ($a) { $b = 1; }\nreturn $a + $b;", false},
      {"curl_setopt($l, A, 5);\ncurl_setopt($l, B, true);\ncurl_setopt($l, C, !ini_get('x'));\n$r = curl_exec($l);",
       true},
      {"$a = foo($l);\n$b = bar($a);\n$c = baz($b);\nreturn $c;", false},
      {"$r = $l->base * 2;\n$t = $l->sum - $r;\n$n = 'saves ' . $r;\n$l->notes[] = $n;", false},
      {"$a = 1;\n$b = 2;", false},
  };
  for (const auto& c : cases) {
    std::string dir = makeTempDir(), path = dir + "/list.php";
    std::ofstream(path) << "<?php\nfunction f($l) {\n" << c.body << "\n}\n";
    ContextInconsistency_PHP rules{phpLanguage()};
    rules.initNodes(phpLanguage().contextualKinds);
    ParseTree* tree = rules.parseCache().treeOf(path);
    ASSERT_NE(tree, nullptr) << c.body;
    const std::vector<Tree*>& tokens = *rules.parseCache().tokensOf(tree);
    long open = 0;  // the body: from the token after the function's `{` to the one before its `}`
    for (size_t i = 0; i < tokens.size() && open == 0; i++)
      if (*tokens[i]->toTerminal()->value == "{") open = long(i) + 1;
    EXPECT_EQ(isUniformList(phpLanguage(), tokens, {open + 1, long(tokens.size()) - 1}), c.uniform) << c.body;
  }
}

// Copies alike in shape share few names and strings; renamed variables,
// `$this`, `true`, `false`, `null` and numbers count for nothing.
TEST(CopyGuards, SharedSpellingsCountNamesAndStringsOnly) {
  const struct {
    const char *a, *b;
    double share;
  } cases[] = {
      {"$x = load('a'); save($x);", "$y = load('a'); save($y);", 1.0},
      {"print_hidden('op', 'pref'); print('<b>');", "print_hidden('id', 'feed'); print('<i>');", 1.0 / 7},
      {"$this->x = true; $n = 1;", "$this->y = null; $m = 2;", 0.0},
      {"$a = $b;", "$c = $d;", 1.0},
  };
  for (const auto& c : cases) {
    std::string dir = makeTempDir(), a = dir + "/a.php", b = dir + "/b.php";
    std::ofstream(a) << "<?php\n" << c.a << "\n";
    std::ofstream(b) << "<?php\n" << c.b << "\n";
    ContextInconsistency_PHP rules{phpLanguage()};
    const std::vector<Tree*>& x = *rules.parseCache().tokensOf(rules.parseCache().treeOf(a));
    const std::vector<Tree*>& y = *rules.parseCache().tokensOf(rules.parseCache().treeOf(b));
    EXPECT_DOUBLE_EQ(sharedSpellings(phpLanguage(), x, {1, long(x.size())}, y, {1, long(y.size())}), c.share) << c.a;
  }
}

}  // namespace
