/*
 * Checks the lookup of languages by extension, the kind tables of each language, and the rule sets
 * run on parsed files. Two tests walk every row of the table, so a new language falls under them
 * by its row alone. The registry test sets a small hand-built tree beside a loaded PHP file and
 * asks both rule sets for a context. The Java test needs KINDRED_SOURCE_DIR set in the
 * environment, and the registry test writes a temporary file and removes it at its end.
 */
#include "languages/languages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "bugfilter/scanbase.h"
#include "languages/java.h"
#include "languages/c.h"
#include "languages/php.h"
#include "phpparse/frontend.h"
#include "testing/handtree.h"
#include "testing/registry.h"

namespace {

TEST(LanguageTable, ExtensionsPickTheirLanguageAndOthersTheFirstRow) {
  const Language& php = phpLanguage();
  const Language& java = javaLanguage();
  const Language& c = cLanguage();
  // A null byExtension means that no row matches, and the second check then expects PHP. The dot
  // in dir.x must not count as an extension, and a bare "php" has no dot, so it matches nothing.
  struct Case {
    const char* path;
    const Language* byExtension;
  } cases[] = {
      {"a.php", &php},        {"dir.x/B.PHP", &php}, {"a.php.bak", nullptr},
      {"php", nullptr},       {"a.inc", nullptr},    {"", nullptr},
      {"src/A.java", &java},  {"B.JAVA", &java},     {"A.java.orig", nullptr},
      {"lib/a.c", &c},        {"A.H", &c},           {"a.cc", nullptr},
      {"a.c.orig", nullptr},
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
      // An empty extension fails here too, since its first character reads as the terminating
      // zero. It would otherwise match every path.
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
                                              language.copies.exits, language.copies.literals,
                                              language.units.flatLists, language.units.classes,
                                              language.units.methods, language.units.functions,
                                              language.units.branches, language.units.loops,
                                              language.units.cases, language.units.catches,
                                              language.units.declarations, language.units.ledStatements,
                                              language.units.loopHeads, language.units.ifHeads,
                                              language.units.listItems, language.units.openLists,
                                              language.copies.scopes, language.copies.caseLists,
                                              language.copies.directives};
    // A language may leave a table null; the inner loop then does nothing. A name the grammar
    // lacks has the id -1, so a misspelled kind fails with the language and the name printed.
    for (const char* const* table : tables)
      for (const char* const* name = table; name != nullptr && *name != nullptr; name++)
        EXPECT_GE(language.kinds().id(*name), 0) << language.name << ": " << *name;
    // These two are single names rather than tables, and a language may leave either one null.
    for (const char* name : {language.folding.callParenthesis, language.copies.ifHead})
      if (name != nullptr) {
        EXPECT_GE(language.kinds().id(name), 0) << language.name << ": " << name;
      }
    // These lists end at an entry whose kind is null. The list pointer itself is read without a
    // check, so each language has to supply both lists, even if one holds only its end entry.
    for (const ContextWord* words : {language.contextWords.leadingTokens, language.contextWords.kinds})
      for (const ContextWord* word = words; word->kind != nullptr; word++)
        EXPECT_GE(language.kinds().id(word->kind), 0) << language.name << ": " << word->kind;
    std::unique_ptr<TokenTreeMap> rules = language.rules(language);
    EXPECT_EQ(rules->language(), &language);
  }
}

// The Java rules read their files through the Java load: a cluster of
// testdata/java/Contexts.java's copies in a synchronized block and an if is
// ranked as some but not all under a lock.
TEST(LanguageTable, JavaRulesJudgeClustersOfTheirFiles) {
  const Language& java = javaLanguage();
  std::string file = std::string(std::getenv("KINDRED_SOURCE_DIR")) + "/testdata/java/Contexts.java";
  std::string error;
  std::unique_ptr<ParseTree> tree(java.load(file, &error, nullptr));
  ASSERT_NE(tree, nullptr) << error;
  // The statement calling name, as the range of its tokens.
  auto rangeOfCall = [&](const std::string& name) {
    // Walks the tree with its own stack instead of recursion. Children are pushed left to right
    // and popped from the right, so if a name occurs several times the last occurrence is the one
    // returned.
    std::vector<Tree*> pending{tree->root};
    while (!pending.empty()) {
      Tree* node = pending.back();
      pending.pop_back();
      // The range is read two levels above the name's token, which is the node that stands for the
      // whole call statement. The attribute is stored untyped, so the cast has to name the exact
      // pair type it was stored as.
      if (node->isTerminal() && *node->toTerminal()->value == name)
        return *static_cast<std::pair<long, long>*>(node->parent->parent->attributes.at(NODE_TOKEN_RANGE));
      for (Tree* child : node->children) pending.push_back(child);
    }
    return std::pair<long, long>{0, 0};
  };
  std::string cluster;
  // The same copy is listed twice, so the cluster has three members in only two places: two of
  // clone7 and one of clone0. That gives the size of 3 expected below.
  for (const char* call : {"clone7", "clone7", "clone0"}) {
    std::pair<long, long> range = rangeOfCall(call);
    // One line of the cluster text for each copy; the TBID and TEID fields carry the first and
    // last numbers of its token range.
    cluster += "1\t\tdist:0\t\tFILE " + file + " LINE:1:1 NODE_KIND:0 nVARs:1 NUM_NODE:1 TBID:" +
               std::to_string(range.first) + " TEID:" + std::to_string(range.second) + "\n";
  }
  TokenTreeMap::init_shared_data();
  std::unique_ptr<TokenTreeMap> rules = java.rules(java);
  std::istringstream in(cluster);
  // The cluster must be read before the rules run, and the scores and the mask are looked at only
  // after that.
  rules->readCluster(in);
  rules->runRules();
  EXPECT_EQ(rules->clones().size(), 3u);
  EXPECT_EQ(rules->buggyScores()[0], 3);
  EXPECT_EQ(rules->filterMask(), 3u);
}

}  // namespace

namespace {

// Links both ways, since context lookups climb from a node to its parents. Returning the parent
// lets calls nest, so a whole tree can be written as one expression.
Tree* adopting(Tree* parent, std::vector<Tree*> children) {
  for (Tree* child : children) {
    parent->addChild(child);
    child->parent = parent;
  }
  return parent;
}

// The node must already carry its range, so the tests ask only for nodes of a tree that was
// prepared or loaded.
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
  // The inner statement is the second child of the if, beside simple_if. The lookup below starts
  // at that statement and has to climb to select_or_iter_stmt.
  Tree* ifStatement = adopting(
      new NonTerminal(kind("select_or_iter_stmt")),
      {adopting(new NonTerminal(kind("simple_if")), {new Terminal(kind("IF"), new std::string("if"), 1)}), inner});
  Tree* function = adopting(new NonTerminal(kind("fndef")), {adopting(new NonTerminal(kind("compstmt")), {ifStatement})});
  Tree* root = adopting(new NonTerminal(kind("program")), {function});
  prepareTree(root);
  TokenTreeMap cRules(c);
  cRules.initNodes(cCxtNodes);
  // No file named a.c is read: the tree is put into the cache under that name, and the lookup
  // below finds it by the same name.
  cRules.parseCache().adopt("a.c", new ParseTree(root, c));

  const Language& php = phpLanguage();
  std::string path = ::testing::TempDir() + "kindred_two_registries.php";
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before it is loaded.
  std::ofstream(path) << "<?php\nif ($a) {\n  $b = 1;\n}\n";
  std::unique_ptr<TokenTreeMap> phpRules = php.rules(php);
  ParseTree* phpTree = phpRules->parseCache().treeOf(path);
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
  // Still the eight names assigned at the start, so loading PHP added none to this registry.
  EXPECT_EQ(c.count(), 8);
  std::remove(path.c_str());
}

}  // namespace

namespace {

// PHP's three comment forms, a reason after a colon; the word must open the
// comment and stand alone.
TEST(IgnoreComments, PhpCommentSyntax) {
  struct Case {
    const char* comment;
    bool ignores;
    const char* reason;
  } cases[] = {
      {"// kindred-ignore", true, ""},
      {"#kindred-ignore", true, ""},
      {"/* kindred-ignore: kept apart */", true, "kept apart"},
      {"/** kindred-ignore: a doc comment */", true, "a doc comment"},
      {"//   kindred-ignore :  spaced  ", true, "spaced"},
      {"// kindred-ignore because", true, "because"},
      {"/*kindred-ignore*/", true, ""},
      {"// kindred-ignored", false, ""},
      {"// see kindred-ignore", false, ""},
      {"// Kindred-Ignore", false, ""},
      {"kindred-ignore", false, ""},
      {"/**/", false, ""},
  };
  const Language& php = phpLanguage();
  ASSERT_NE(php.isIgnoreComment, nullptr);
  for (const Case& c : cases) {
    // The starting value shows whether the function wrote the reason: a comment without one must
    // set it to empty, not leave "unset" behind.
    std::string reason = "unset";
    EXPECT_EQ(php.isIgnoreComment(c.comment, &reason), c.ignores) << c.comment;
    // For a comment that does not ignore, nothing is promised about the reason, so it is not
    // compared.
    if (c.ignores) {
      EXPECT_EQ(reason, c.reason) << c.comment;
    }
  }
}

}  // namespace
