#include "scan/pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "phpparse/frontend.h"
#include "phpparse/phpfile.h"

namespace {

// The getter and setter of each field, typed: fields of other names still
// share the types' spellings.
std::string accessorsOf(const std::string& className, std::initializer_list<const char*> fields) {
  std::string php = "<?php\nclass " + className + " {\n  public function run(array $items): int { $n = 0; "
                    "foreach ($items as $item) { $n += $item->weight(); } return $n; }\n";
  for (std::string field : fields) {
    std::string upper = std::string(1, char(std::toupper(field[0]))) + field.substr(1);
    php += "  public function get" + upper + "(): string { return $this->" + field + "; }\n";
    php += "  public function set" + upper + "(string $" + field + "): void { $this->" + field + " = $" + field +
           "; }\n";
  }
  return php + "}\n";
}

// Whether a fragment of the kind in the first file is verified as a copy of one of the second.
bool paired(const std::string& first, const std::string& second, UnitKind kind) {
  id_init();
  static UnitGrammar grammar;
  UnitOptions options;
  options.minTokens = 20;
  options.minLines = 1;
  std::vector<SourceUnits> units;
  for (const std::string* php : {&first, &second}) {
    std::string error;
    std::unique_ptr<Tree> root(parsePhpText(*php, "fixture.php", &error));
    EXPECT_NE(root, nullptr) << error;
    units.push_back(root == nullptr ? SourceUnits{} : extractUnits(grammar, root.get(), options));
  }
  std::vector<FragmentRef> refs;
  for (uint32_t f = 0; f < units.size(); f++)
    for (uint32_t i = 0; i < units[f].fragments.size(); i++)
      if (units[f].fragments[i].unit == kind) refs.push_back({f, i});
  std::vector<CandidatePair> candidates;
  for (uint32_t a = 0; a < refs.size(); a++)
    for (uint32_t b = a + 1; b < refs.size(); b++)
      if (refs[a].file != refs[b].file) candidates.push_back({a, b, 0});
  EXPECT_FALSE(candidates.empty());
  WorkPool pool(1);
  return !verifyCandidates(units, refs, candidates, 0.8, pool).empty();
}

// A run of members copied keeps most of its members' names; accessors of
// other fields are alike in shape only.
TEST(VerifyCandidates, RunsOfMembersPairOnlyWhenTheyNameTheSameMembers) {
  struct Case {
    std::initializer_list<const char*> fields;
    bool paired;
  };
  const Case cases[] = {
      {{"name", "path", "owner", "mode"}, true},  // the run copied
      {{"name", "path", "size", "kind"}, true},   // its first half copied
      {{"label", "url", "size", "kind"}, false},  // another class's fields
  };
  std::string original = accessorsOf("Entry", {"name", "path", "owner", "mode"});
  for (const Case& c : cases)
    EXPECT_EQ(paired(original, accessorsOf("Other", c.fields), UnitKind::MEMBERS), c.paired) << *c.fields.begin();
}

// A constructor that assigns its parameters to fields of other names is
// another class's constructor; one copied assigns the same fields.
TEST(VerifyCandidates, ConstructorsPairOnlyWhenTheyAssignTheSameFields) {
  auto constructorOf = [](std::initializer_list<const char*> fields) {
    std::string php = "<?php\nclass Job {\n  public function __construct(";
    std::string body;
    for (std::string field : fields) {
      php += (body.empty() ? "string $" : ", string $") + field;
      body += "    $this->" + field + " = $" + field + ";\n";
    }
    return php + ") {\n" + body + "  }\n}\n";
  };
  std::string original = constructorOf({"name", "path", "owner", "mode"});
  EXPECT_TRUE(paired(original, constructorOf({"name", "path", "owner", "mode"}), UnitKind::METHOD));
  EXPECT_TRUE(paired(original, constructorOf({"name", "path", "size", "kind"}), UnitKind::METHOD));
  EXPECT_FALSE(paired(original, constructorOf({"label", "url", "size", "kind"}), UnitKind::METHOD));
}

}  // namespace
