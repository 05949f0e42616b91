#include "scan/copycontext.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <utility>

#include "bugfilter/scanweb.h"
#include "bugfilter/test_trees.h"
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
    tree = rules->fn2tree.treeOf(path);
    ASSERT_NE(tree, nullptr);
    tokens = rules->fn2tree.tokensOf(tree);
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
  // The whole function: the exits its body starts with.
  EXPECT_EQ(guards({1, long(tokens->size())}),
            (std::vector<std::string>{"$items === null => $ !== null @3", "$other => ! $ @4"}));
  // A copy that starts with the exits counts them too.
  EXPECT_EQ(guards(range("if", "}")),
            (std::vector<std::string>{"$items === null => $ !== null @3", "$other => ! $ @4"}));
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
  // The whole method: the exits its body starts with.
  EXPECT_EQ(guards({nth("int", 1), nth("}", 4)}),
            (std::vector<std::string>{"items == null => $ != null @3", "other => ! $ @4"}));
}

}  // namespace
