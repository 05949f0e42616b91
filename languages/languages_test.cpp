#include "languages/languages.h"

#include <gtest/gtest.h>

#include <set>

#include "bugfilter/scanbase.h"
#include "languages/php.h"
#include "phpparse/frontend.h"

namespace {

TEST(LanguageTable, ExtensionsPickTheirLanguageAndOthersTheFirstRow) {
  const Language& php = phpLanguage();
  struct Case {
    const char* path;
    const Language* byExtension;
  } cases[] = {
      {"a.php", &php},        {"dir.x/B.PHP", &php}, {"a.php.bak", nullptr},
      {"php", nullptr},       {"a.inc", nullptr},    {"", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languageOfExtension(c.path), c.byExtension) << c.path;
    EXPECT_EQ(&languageFor(c.path), &php) << c.path;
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
        EXPECT_GE(getTypeID(name2id, *name), 0) << language.name << ": " << *name;
    for (const ContextWord* words : {language.contextWords.leadingTokens, language.contextWords.kinds})
      for (const ContextWord* word = words; word->kind != nullptr; word++)
        EXPECT_GE(getTypeID(name2id, word->kind), 0) << language.name << ": " << word->kind;
    std::unique_ptr<TokenTreeMap> rules = language.rules(language);
    EXPECT_EQ(rules->language(), &language);
  }
}

}  // namespace
