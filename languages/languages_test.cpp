#include "languages/languages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "bugfilter/scanbase.h"
#include "languages/c.h"
#include "languages/php.h"
#include "phpparse/frontend.h"
#include "testing/handtree.h"
#include "testing/registry.h"

namespace {

TEST(LanguageTable, ExtensionsPickTheirLanguageAndOthersTheFirstRow) {
  const Language& php = phpLanguage();
  const Language& c = cLanguage();
  struct Case {
    const char* path;
    const Language* byExtension;
  } cases[] = {
      {"a.php", &php},  {"dir.x/B.PHP", &php}, {"a.php.bak", nullptr}, {"php", nullptr},
      {"a.inc", nullptr}, {"", nullptr},       {"lib/a.c", &c},        {"A.H", &c},
      {"a.cc", nullptr},  {"a.c.orig", nullptr},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(languageOfExtension(one.path), one.byExtension) << one.path;
    EXPECT_EQ(&languageFor(one.path), one.byExtension != nullptr ? one.byExtension : &php) << one.path;
  }
}

// An extension read by two languages would make the table's answer depend
// on the order of its rows.
TEST(LanguageTable, NoExtensionHasTwoRows) {
  std::set<std::string> seen;
  for (const LanguageRow& row : languageTable())
    for (const std::string& extension : row.extensions) {
      EXPECT_EQ(extension[0], '.') << extension;
      EXPECT_TRUE(seen.insert(extension).second) << extension;
    }
}

// Every kind a language's tables name is a kind of its grammar, and its
// rule set reads its files.
TEST(LanguageTable, EveryTableNamesKindsOfItsGrammar) {
  id_init();
  for (const LanguageRow& row : languageTable()) {
    const Language& language = row.language();
    std::vector<const char* const*> tables = {language.vectors.relevant, language.vectors.atomic,
                                              language.vectors.outputtable, language.contextualKinds,
                                              language.folding.names, language.folding.variables,
                                              language.folding.literals, language.copies.statements,
                                              language.copies.lists, language.copies.listItems,
                                              language.copies.exits, language.copies.literals};
    for (const char* const* table : tables)
      for (const char* const* name = table; name != nullptr && *name != nullptr; name++)
        EXPECT_GE(getTypeID(language.kinds().name2id, *name), 0) << language.name << ": " << *name;
    for (const ContextWord* words : {language.contextWords.leadingTokens, language.contextWords.kinds})
      for (const ContextWord* word = words; word->kind != nullptr; word++)
        EXPECT_GE(getTypeID(language.kinds().name2id, word->kind), 0) << language.name << ": " << word->kind;
    std::unique_ptr<TokenTreeMap> rules = language.rules(language);
    EXPECT_EQ(rules->language(), &language);
  }
}

}  // namespace

namespace {

Tree* adopting(Tree* parent, std::vector<Tree*> children) {
  for (Tree* child : children) {
    parent->addChild(child);
    child->parent = parent;
  }
  return parent;
}

std::pair<long, long> tokenRangeOf(Tree* node) {
  return *static_cast<std::pair<long, long>*>(node->attributes.at(NODE_TOKEN_RANGE));
}

// Two grammars in one process: each tree names its kinds in its own
// registry and each rule set reads its own, whose ids mean other kinds in
// the other; loading PHP beside a tree of another grammar disturbs neither.
TEST(Registries, TwoGrammarsSideBySide) {
  NodeKinds c;
  c.assign({"program", "fndef", "compstmt", "select_or_iter_stmt", "simple_if", "IF", "stmt", "IDENTIFIER"});
  auto kind = [&c](const char* name) { return c.id(name); };
  Tree* inner = adopting(new NonTerminal(kind("stmt")), {new Terminal(kind("IDENTIFIER"), new std::string("x"), 2)});
  Tree* ifStatement = adopting(
      new NonTerminal(kind("select_or_iter_stmt")),
      {adopting(new NonTerminal(kind("simple_if")), {new Terminal(kind("IF"), new std::string("if"), 1)}), inner});
  Tree* function = adopting(new NonTerminal(kind("fndef")), {adopting(new NonTerminal(kind("compstmt")), {ifStatement})});
  Tree* root = adopting(new NonTerminal(kind("program")), {function});
  prepareTree(root);
  TokenTreeMap cRules(c);
  cRules.initNodes(cCxtNodes);
  cRules.fn2tree.adopt("a.c", new ParseTree(root, c));

  const Language& php = phpLanguage();
  std::string path = ::testing::TempDir() + "kindred_two_registries.php";
  std::ofstream(path) << "<?php\nif ($a) {\n  $b = 1;\n}\n";
  std::unique_ptr<TokenTreeMap> phpRules = php.rules(php);
  ParseTree* phpTree = phpRules->fn2tree.treeOf(path);
  ASSERT_NE(phpTree, nullptr);
  EXPECT_EQ(phpTree->kinds, &php.kinds());

  std::string cFile = "a.c";
  Tree* cContext = cRules.getContext2(tokenRangeOf(inner), cFile).context_node_begin;
  ASSERT_NE(cContext, nullptr);
  EXPECT_EQ(c.id2name.at(cContext->type), "select_or_iter_stmt");
  Tree* phpContext = phpRules->getContext2(tokenRangeOf(phpTree->line2Tree(3)), path).context_node_begin;
  ASSERT_NE(phpContext, nullptr);
  EXPECT_EQ(php.kinds().id2name.at(phpContext->type), "unticked_statement");
  EXPECT_EQ(php.kinds().id2name.at(phpContext->children[0]->type), "T_IF");
  // The ids overlap and mean other kinds; the names stay each grammar's own.
  EXPECT_EQ(c.id("unticked_statement"), -1);
  EXPECT_EQ(php.kinds().id("select_or_iter_stmt"), -1);
  EXPECT_EQ(c.count(), 8);
  std::remove(path.c_str());
}

}  // namespace
