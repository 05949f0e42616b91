#include "scan/copycontext.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <set>

#include "bugfilter/kindtests.h"
#include "bugfilter/parsecache.h"

namespace {

std::pair<long, long> tokenRangeOf(Tree* node) {
  auto found = node->attributes.find(NODE_TOKEN_RANGE);
  if (found == node->attributes.end()) return {0, -1};
  return *static_cast<std::pair<long, long>*>(found->second);
}

bool inside(std::pair<long, long> inner, std::pair<long, long> outer) {
  return inner.first >= outer.first && inner.second <= outer.second;
}

// The ids of a kind table's names in a registry, looked up once per thread:
// the walks around copies test kinds at every node they pass.
const std::vector<int>& kindIds(const NodeKinds& kinds, const char* const* table) {
  thread_local std::map<std::pair<const NodeKinds*, const char* const*>, std::vector<int>> known;
  auto [entry, fresh] = known.try_emplace({&kinds, table});
  if (fresh)
    for (const char* const* name = table; name != nullptr && *name != nullptr; name++)
      if (int id = kinds.id(*name); id >= 0) entry->second.push_back(id);
  return entry->second;
}

int kindId(const NodeKinds& kinds, const char* name) {
  thread_local std::map<std::pair<const NodeKinds*, const char*>, int> known;
  auto [entry, fresh] = known.try_emplace({&kinds, name}, -1);
  if (fresh && name != nullptr) entry->second = kinds.id(name);
  return entry->second;
}

// The tests on the kinds the language names for what lies around a copy.
struct CopyTests {
  const Language& language;
  const NodeKinds& kinds;
  const CopyKinds& names;

  explicit CopyTests(const Language& language)
      : language(language), kinds(language.kinds()), names(language.copies) {}
  bool is(Tree* node, const char* name) const {
    return name != nullptr && node != nullptr && node->type == kindId(kinds, name);
  }
  bool in(Tree* node, const char* const* table) const {
    if (node == nullptr) return false;
    const std::vector<int>& ids = kindIds(kinds, table);
    return std::find(ids.begin(), ids.end(), node->type) != ids.end();
  }
  bool isStatement(Tree* node) const { return in(node, names.statements); }
  bool isList(Tree* node) const { return in(node, names.lists); }
  bool isUnticked(Tree* node) const { return is(node, names.untickedStatement); }
  /// A variable: of the variable kind, and, where that kind names members,
  /// methods and types too, none of those.
  bool isVariable(Tree* node) const { return is(node, names.variable) && !isName(node); }
  bool isName(Tree* node) const {
    Tree* parent = node->parent;
    if (parent == nullptr) return false;
    if (in(parent, names.namedDeclarations)) return true;
    const auto& siblings = parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), node);
    if (at == siblings.end()) return false;
    if (at != siblings.begin() && is(*(at - 1), names.memberToken)) return true;
    return at + 1 != siblings.end() && in(*(at + 1), names.namedBefore);
  }
  /// Whether tokens[i] is a variable that names the function it calls
  /// (right before `(`, in a grammar whose identifiers are one kind).
  bool isCalledName(const std::vector<Tree*>& tokens, size_t i) const {
    return language.folding.callParenthesis != nullptr && i + 1 < tokens.size() && isVariable(tokens[i]) &&
           is(tokens[i + 1], language.folding.callParenthesis);
  }
};

// The statements of a list in source order: the grammar's lists grow to the
// left, each level adding its last statement.
std::vector<Tree*> statementsOf(const CopyTests& t, Tree* list) {
  std::vector<Tree*> statements;
  if (t.names.flat) {
    if (t.isList(list))
      for (Tree* child : list->children)
        if (t.in(child, t.names.listItems)) statements.push_back(child);
    return statements;
  }
  for (Tree* node = list; t.isList(node) && node->children.size() == 2; node = node->children[0])
    statements.push_back(node->children[1]);
  std::reverse(statements.begin(), statements.end());
  return statements;
}

// The unticked_statement a statement wraps, or null.
Tree* untickedOf(const CopyTests& t, Tree* statement) {
  if (t.names.flat) return t.in(statement, t.names.listItems) ? statement : nullptr;
  Tree* node = statement;
  while (node != nullptr && !t.isUnticked(node) && t.isStatement(node) &&
         node->children.size() == 1)
    node = node->children[0];
  return t.isUnticked(node) ? node : nullptr;
}

bool isExit(const CopyTests& t, Tree* statement) {
  Tree* unticked = untickedOf(t, statement);
  if (unticked == nullptr) return false;
  if (t.in(childAt(unticked, 0), t.names.exits)) return true;
  if (!t.is(childAt(unticked, 0), t.names.block)) return false;
  // A block that ends in an exit: `{ log(...); return; }` leaves as surely.
  // A flat grammar's block is the list itself; PHP's holds it after its brace.
  std::vector<Tree*> inner = statementsOf(t, t.names.flat ? unticked : childAt(unticked, 1));
  return !inner.empty() && isExit(t, inner.back());
}

// The condition of `if (condition) exit;` with no else part; null for any
// other statement.
Tree* exitCondition(const CopyTests& t, Tree* statement) {
  Tree* unticked = untickedOf(t, statement);
  if (t.names.ifHead != nullptr) {
    // select_or_iter_stmt [simple_if [if_prefix [IF ( condition )] statement]], with no else part.
    Tree* head = childAt(unticked, 0);
    if (unticked == nullptr || unticked->children.size() != 1 || !t.is(head, t.names.ifHead)) return nullptr;
    return isExit(t, childAt(head, 1)) ? childAt(childAt(head, 0), 2) : nullptr;
  }
  if (t.names.flat) {
    // IF_TK OP_TK condition CP_TK statement, with no else part.
    if (unticked == nullptr || !t.is(childAt(unticked, 0), t.names.ifToken) || unticked->children.size() != 5)
      return nullptr;
    return isExit(t, childAt(unticked, 4)) ? childAt(unticked, 2) : nullptr;
  }
  if (unticked == nullptr || !t.is(childAt(unticked, 0), t.names.ifToken) || unticked->children.size() != 7) return nullptr;
  if (!childAt(unticked, 5)->children.empty() || !childAt(unticked, 6)->children.empty()) return nullptr;
  return isExit(t, childAt(unticked, 4)) ? childAt(unticked, 2) : nullptr;
}

// The variables of a stretch of tokens, but `$this`, which every method has.
std::set<std::string> variablesOf(const CopyTests& t, const std::vector<Tree*>& tokens) {
  std::set<std::string> variables;
  for (Tree* token : tokens)
    if (t.isVariable(token) && (t.names.selfVariable == nullptr || *token->toTerminal()->value != t.names.selfVariable)) variables.insert(*token->toTerminal()->value);
  return variables;
}

// An exit guards the copy when it stands right before it, or when its
// condition tests data the copy uses: further up, a function's checks of
// other arguments say nothing about the copy.
void addGuard(const CopyTests& t, Tree* statement, bool adjacent, const std::set<std::string>& copyVariables,
              std::vector<ExitGuard>& guards) {
  Tree* condition = exitCondition(t, statement);
  if (condition == nullptr) return;
  std::set<std::string> tested = variablesOf(t, terminalsBelow(condition));
  if (!adjacent &&
      std::none_of(tested.begin(), tested.end(), [&](const std::string& v) { return copyVariables.count(v) != 0; }))
    return;
  guards.push_back({tokenText(condition), negatedShape(foldedShape(t.language, condition)), statement->min});
}

// At most `most` statements of a list right before `statement`, in source
// order. The level of the list that adds a statement holds the levels of
// the ones before it as its first child.
std::vector<Tree*> statementsBefore(const CopyTests& t, Tree* statement, size_t most) {
  if (t.names.flat) {
    std::vector<Tree*> items = statementsOf(t, statement->parent);
    size_t at = size_t(std::find(items.begin(), items.end(), statement) - items.begin());
    return std::vector<Tree*>(items.begin() + long(at > most ? at - most : 0), items.begin() + long(at));
  }
  std::vector<Tree*> before;
  for (Tree* level = statement->parent->children[0];
       before.size() < most && t.isList(level) && level->children.size() == 2; level = level->children[0])
    before.push_back(level->children[1]);
  std::reverse(before.begin(), before.end());
  return before;
}

// The statement of a list that holds token, climbing from the token.
Tree* listedStatementAt(const CopyTests& t, Tree* token) {
  for (Tree* node = token; node != nullptr && node->parent != nullptr; node = node->parent)
    if (t.in(node, t.names.listItems) && t.isList(node->parent)) return node;
  return nullptr;
}

// Tokens of a folded shape, and where each parenthesis closes.
std::vector<std::string> splitShape(const std::string& shape) {
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start < shape.size()) {
    size_t end = shape.find(' ', start);
    if (end == std::string::npos) end = shape.size();
    if (end > start) tokens.push_back(shape.substr(start, end - start));
    start = end + 1;
  }
  return tokens;
}

std::string joined(const std::vector<std::string>& tokens, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; i++) text += (text.empty() ? "" : " ") + tokens[i];
  return text;
}

bool isOpening(const std::string& token) { return token == "(" || token == "[" || token == "{"; }
bool isClosing(const std::string& token) { return token == ")" || token == "]" || token == "}"; }

// Whether tokens [from, to) are wrapped in one pair of parentheses.
bool wrapped(const std::vector<std::string>& tokens, size_t from, size_t to) {
  if (to - from < 2 || tokens[from] != "(" || tokens[to - 1] != ")") return false;
  int depth = 0;
  for (size_t i = from; i < to; i++) {
    depth += isOpening(tokens[i]) ? 1 : isClosing(tokens[i]) ? -1 : 0;
    if (depth == 0 && i + 1 < to) return false;
  }
  return true;
}

const std::map<std::string, std::string> kTurnedComparisons = {
    {"===", "!=="}, {"!==", "==="}, {"==", "!="}, {"!=", "=="}, {"<>", "=="},
    {"<", ">="},    {">=", "<"},    {">", "<="},  {"<=", ">"}};
const std::initializer_list<const char*> kLogical = {"&&", "||", "and", "or", "xor", "??", "?", ":", "="};

bool isLogical(const std::string& token) {
  return std::find(kLogical.begin(), kLogical.end(), token) != kLogical.end();
}

// The places of the comparisons and of the logical operators at the top level.
void topLevelOperators(const std::vector<std::string>& tokens, size_t from, size_t to,
                       std::vector<size_t>& comparisons, bool& logical) {
  int depth = 0;
  logical = false;
  for (size_t i = from; i < to; i++) {
    depth += isOpening(tokens[i]) ? 1 : isClosing(tokens[i]) ? -1 : 0;
    if (depth != 0) continue;
    if (kTurnedComparisons.count(tokens[i]) != 0) comparisons.push_back(i);
    if (isLogical(tokens[i])) logical = true;
  }
}

bool isConstantOperand(const std::string& token) {
  return token == "#" || token == "null" || token == "false" || token == "true";
}

// An equality written constant first (`null === $x`) as `$x === null`, so
// that both ways of writing it compare equal; tokens [from, to) joined.
std::string constantLast(const std::vector<std::string>& tokens, size_t from, size_t to) {
  std::vector<size_t> comparisons;
  bool logical = false;
  topLevelOperators(tokens, from, to, comparisons, logical);
  if (logical || comparisons.size() != 1 || comparisons[0] != from + 1 || !isConstantOperand(tokens[from]) ||
      to - from < 3 || (to - from == 3 && isConstantOperand(tokens[from + 2])))
    return joined(tokens, from, to);
  const std::string& op = tokens[from + 1];
  if (op != "===" && op != "!==" && op != "==" && op != "!=") return joined(tokens, from, to);
  return joined(tokens, from + 2, to) + " " + op + " " + tokens[from];
}

// A canonical shape of tokens [from, to).
std::string canonicalOf(const std::vector<std::string>& tokens, size_t from, size_t to) {
  while (wrapped(tokens, from, to)) from++, to--;
  if (to - from >= 2 && tokens[from] == "!" && wrapped(tokens, from + 1, to)) {
    std::vector<size_t> comparisons;
    bool logical = false;
    topLevelOperators(tokens, from + 2, to - 1, comparisons, logical);
    if (comparisons.empty() && !logical) return "! " + canonicalOf(tokens, from + 2, to - 1);
  }
  return constantLast(tokens, from, to);
}

// `a || b` negated as `!a && !b` (and `&&` likewise), when one of the two
// operators alone joins the parts at the top level and each part negates to
// a plain operand or one comparison; "" otherwise.
std::string negatedByDeMorgan(const std::vector<std::string>& tokens) {
  std::vector<size_t> cuts;
  std::string joiner;
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    depth += isOpening(tokens[i]) ? 1 : isClosing(tokens[i]) ? -1 : 0;
    if (depth != 0 || !isLogical(tokens[i])) continue;
    std::string op = tokens[i] == "or" ? "||" : tokens[i] == "and" ? "&&" : tokens[i];
    if ((op != "||" && op != "&&") || (!joiner.empty() && joiner != op)) return "";
    joiner = op;
    cuts.push_back(i);
  }
  if (cuts.empty()) return "";
  std::string turned = joiner == "||" ? " && " : " || ";
  std::string result;
  size_t from = 0;
  cuts.push_back(tokens.size());
  for (size_t cut : cuts) {
    std::string part = negatedShape(joined(tokens, from, cut));
    if (part.rfind("! (", 0) == 0) return "";
    result += (result.empty() ? "" : turned) + part;
    from = cut + 1;
  }
  return result;
}

// The parts of tokens joined by `&&` (or `and`; with `disjuncts`, `||` or
// `or`) at their top level, outer parentheses aside: [from, to) of each.
std::vector<std::pair<size_t, size_t>> conjuncts(const std::vector<std::string>& tokens, bool disjuncts = false) {
  const char* joiner = disjuncts ? "||" : "&&";
  const char* word = disjuncts ? "or" : "and";
  size_t from = 0, to = tokens.size();
  while (wrapped(tokens, from, to)) from++, to--;
  std::vector<std::pair<size_t, size_t>> parts;
  int depth = 0;
  size_t start = from;
  for (size_t i = from; i < to; i++) {
    depth += isOpening(tokens[i]) ? 1 : isClosing(tokens[i]) ? -1 : 0;
    if (depth != 0 || (tokens[i] != joiner && tokens[i] != word)) continue;
    parts.emplace_back(start, i);
    start = i + 1;
  }
  parts.emplace_back(start, to);
  return parts;
}

}  // namespace

std::string tokenText(Tree* node) {
  std::string text;
  for (Tree* token : terminalsBelow(node)) text += (text.empty() ? "" : " ") + *token->toTerminal()->value;
  return text;
}

namespace {

// Each token folded: variables to "$", literals to "#" (unless kept), lower case.
std::vector<std::string> foldedTokens(const Language& language, const std::vector<Tree*>& tokens,
                                      bool keepLiterals = false) {
  CopyTests t(language);
  std::vector<std::string> folded;
  for (size_t i = 0; i < tokens.size(); i++) {
    Tree* token = tokens[i];
    std::string text = *token->toTerminal()->value;
    if (t.isVariable(token) && !t.isCalledName(tokens, i)) text = "$";
    if (t.in(token, t.names.literals) && !keepLiterals) text = "#";
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    folded.push_back(text);
  }
  return folded;
}

}  // namespace

std::string foldedShape(const Language& language, Tree* condition) {
  std::vector<std::string> folded = foldedTokens(language, terminalsBelow(condition));
  return joined(folded, 0, folded.size());
}

std::vector<Conjunct> conjunctsOf(const Language& language, const std::vector<Tree*>& condition, bool disjuncts) {
  std::vector<std::string> folded = foldedTokens(language, condition), named = foldedTokens(language, condition, true);
  std::vector<std::string> written;
  for (Tree* token : condition) written.push_back(*token->toTerminal()->value);
  std::vector<Conjunct> parts;
  for (auto [from, to] : conjuncts(folded, disjuncts))
    parts.push_back({canonicalOf(folded, from, to), joined(written, from, to), joined(named, from, to)});
  return parts;
}

std::string canonicalShape(const std::string& shape) {
  std::vector<std::string> tokens = splitShape(shape);
  return canonicalOf(tokens, 0, tokens.size());
}

std::string negatedShape(const std::string& shape) {
  std::vector<std::string> tokens = splitShape(canonicalShape(shape));
  std::vector<size_t> comparisons;
  bool logical = false;
  topLevelOperators(tokens, 0, tokens.size(), comparisons, logical);
  if (tokens.empty()) return "";
  bool plainOperand = comparisons.empty() && !logical;
  if (tokens[0] == "!" && plainOperand) return canonicalOf(tokens, 1, tokens.size());
  if (plainOperand) return "! " + joined(tokens, 0, tokens.size());
  if (comparisons.size() == 1 && !logical) {
    tokens[comparisons[0]] = kTurnedComparisons.at(tokens[comparisons[0]]);
    return joined(tokens, 0, tokens.size());
  }
  std::string deMorgan = negatedByDeMorgan(tokens);
  return deMorgan.empty() ? "! ( " + joined(tokens, 0, tokens.size()) + " )" : deMorgan;
}

namespace {

// How far a copy's exits are looked for: back along a list, and up through
// the levels it is nested in. A function is seldom longer or deeper, and a
// file of many copies side by side, or nested thousands deep, must not cost
// its whole length for each copy.
constexpr size_t EXITS_BEFORE = 64;
constexpr int LEVELS_UP = 4096;

// The exits before statement in its list that guard a copy (the one right
// before it when adjacent allows, any other when it tests what the copy uses).
void addExitsBefore(const CopyTests& t, Tree* statement, bool adjacent, const std::set<std::string>& copyVariables,
                    std::vector<ExitGuard>& guards) {
  std::vector<Tree*> before = statementsBefore(t, statement, EXITS_BEFORE);
  for (size_t i = 0; i < before.size(); i++) addGuard(t, before[i], adjacent && i + 1 == before.size(), copyVariables, guards);
}

// Where a copy's guards are read from: its first statement when it starts
// at one (or starts inside one and ends after it: an aligned copy may miss a
// statement's first tokens), else the node that covers it.
Tree* climbStart(const CopyTests& t, const std::vector<Tree*>& tokens, std::pair<long, long> range, Tree* covering,
                 bool* atStatement) {
  Tree* first = listedStatementAt(t, tokens[range.first - 1]);
  *atStatement = first != nullptr && (tokenRangeOf(first).first == range.first ||
                                      tokenRangeOf(first).second < range.second);
  return *atStatement ? first : covering;
}

// Whether a copy starting at node is a definition (a function, a class,
// or a block of them, the branch of `if (!function_exists(...)) { ... }`):
// what guards a definition decides whether it is defined, which says
// nothing of what its code does, so it has no guards.
bool isDefinition(const CopyTests& t, Tree* node) {
  for (int depth = 0; node != nullptr && depth < 4; depth++, node = node->children.size() == 1 ? node->children[0] : nullptr) {
    if (t.in(node, t.names.scopes)) return true;
    if (!t.isUnticked(node) || !t.is(childAt(node, 0), t.names.block)) continue;
    std::vector<Tree*> inner = statementsOf(t, childAt(node, 1));
    return !inner.empty() && std::all_of(inner.begin(), inner.end(), [&](Tree* s) { return isDefinition(t, s); });
  }
  return false;
}

bool validRange(const std::vector<Tree*>& tokens, std::pair<long, long> range, Tree* covering) {
  return covering != nullptr && range.first >= 1 && static_cast<size_t>(range.first) <= tokens.size();
}

std::set<std::string> copyVariablesOf(const CopyTests& t, const std::vector<Tree*>& tokens, std::pair<long, long> range) {
  long last = std::min<long>(range.second, static_cast<long>(tokens.size()));
  return variablesOf(t, std::vector<Tree*>(tokens.begin() + range.first - 1,
                                           tokens.begin() + std::max(last, range.first - 1)));
}

}  // namespace

// Every exit before the copy in its function guards it, however far up,
// when it tests what the copy uses; the copy's own statements never do.
std::vector<ExitGuard> exitGuardsOf(const Language& language, const std::vector<Tree*>& tokens,
                                    std::pair<long, long> range, Tree* covering) {
  CopyTests t(language);
  std::vector<ExitGuard> guards;
  if (!validRange(tokens, range, covering)) return guards;
  std::set<std::string> copyVariables = copyVariablesOf(t, tokens, range);
  bool atStatement = false;
  Tree* node = climbStart(t, tokens, range, covering, &atStatement);
  if (isDefinition(t, node)) return guards;
  bool innermost = true;
  for (int level = 0; level < LEVELS_UP && node != nullptr && node->parent != nullptr &&
                      !t.in(node->parent, t.names.scopes);
       level++, node = node->parent) {
    if (!t.in(node, t.names.listItems) || !t.isList(node->parent)) continue;
    addExitsBefore(t, node, innermost && atStatement, copyVariables, guards);
    innermost = false;
  }
  std::stable_sort(guards.begin(), guards.end(), [](const ExitGuard& a, const ExitGuard& b) { return a.line < b.line; });
  return guards;
}

namespace {

// A condition's tokens, folded and as written, one entry per token.
struct ConditionTokens {
  std::vector<std::string> folded, written;
};

ConditionTokens conditionTokens(const CopyTests& t, Tree* condition) {
  ConditionTokens result;
  std::string shape = foldedShape(t.language, condition);
  result.folded = splitShape(shape);
  for (Tree* token : terminalsBelow(condition)) result.written.push_back(*token->toTerminal()->value);
  if (result.written.size() != result.folded.size()) result.written = result.folded;  // never: one token each
  return result;
}

std::string quotedCode(const std::string& code) { return "`" + code + "`"; }

// The guards a condition makes, one per part it joins with `&&`; negated,
// the parts of its negation, each named by the whole construct.
void addCondition(const CopyTests& t, Tree* condition, bool negated, const std::string& construct,
                  long line, std::vector<CopyGuard>& guards) {
  if (condition == nullptr) return;
  ConditionTokens tokens = conditionTokens(t, condition);
  std::string written = joined(tokens.written, 0, tokens.written.size());
  std::string phrase = negated ? "the `else` of `" + construct + " (" + written + ")`"
                               : quotedCode(construct + " (" + written + ")");
  std::vector<std::string> shape = negated ? splitShape(negatedShape(joined(tokens.folded, 0, tokens.folded.size())))
                                           : tokens.folded;
  std::vector<std::pair<size_t, size_t>> parts = conjuncts(shape);
  for (auto [from, to] : parts) {
    std::string part = canonicalOf(shape, from, to);
    bool named = !negated && parts.size() > 1;
    guards.push_back({part, named ? quotedCode(joined(tokens.written, from, to)) + " (in " + phrase + ")" : phrase, line});
  }
}

// An if's conditions: the if's and its elseifs' in source order.
std::vector<Tree*> elseifConditions(const CopyTests& t, Tree* elseifLevel) {
  std::vector<Tree*> conditions;
  for (Tree* level = elseifLevel; level != nullptr && t.in(level, t.names.elseifs) && level->children.size() >= 6;
       level = level->children[0])
    conditions.push_back(childAt(level, 3));
  std::reverse(conditions.begin(), conditions.end());
  return conditions;
}

// PHP's if: `if (c) s elseifs else` (7 children) or its alternative
// syntax (10); a flat grammar's: `if (c) s` (5) or `if (c) s else s` (7),
// the else part after its keyword, as PHP's else part comes after its list.
bool isIfStatement(const CopyTests& t, Tree* node) {
  if (node == nullptr || !t.is(childAt(node, 0), t.names.ifToken)) return false;
  if (t.names.flat) return node->children.size() == 5 || node->children.size() == 7;
  return t.isUnticked(node) && (node->children.size() == 7 || node->children.size() == 10);
}

// What a climb from a branch to its if or from a case to its switch carries.
struct Climb {
  Tree* elseifLevel = nullptr;  ///< the elseif whose branch the copy is in
  bool inElse = false;
  Tree* caseLevel = nullptr;    ///< the case whose statements the copy is in
};

// The guards an if makes for what lies in child of it.
void addIfGuards(const CopyTests& t, Tree* ifStatement, Tree* child, const Climb& climb, std::vector<CopyGuard>& guards) {
  bool alternative = ifStatement->children.size() == 10;
  Tree* condition = childAt(ifStatement, 2);
  Tree* elseifs = childAt(ifStatement, alternative ? 6 : 5);
  long line = ifStatement->min;
  if (child == childAt(ifStatement, alternative ? 5 : 4)) return addCondition(t, condition, false, "if", line, guards);
  if (child == condition) return;
  addCondition(t, condition, true, "if", line, guards);
  Tree* lastElseif = climb.elseifLevel != nullptr ? climb.elseifLevel : child == elseifs ? nullptr : elseifs;
  std::vector<Tree*> earlier = elseifConditions(t, lastElseif);
  if (climb.elseifLevel != nullptr) {
    Tree* own = earlier.back();
    earlier.pop_back();
    addCondition(t, own, false, "elseif", own->min, guards);
  }
  for (Tree* other : earlier) addCondition(t, other, true, "elseif", other->min, guards);
}

// The guard a case of a switch makes: on `switch (true)` the case's value,
// as an if on it; on anything else the pair of them.
// keyword: where the case's CASE stands among the children of caseLevel.
void addCaseGuard(const CopyTests& t, Tree* switchStatement, Tree* caseLevel, std::vector<CopyGuard>& guards,
                  size_t keyword = 1) {
  Tree* value = childAt(caseLevel, keyword + 1);
  if (!t.is(childAt(caseLevel, keyword), t.names.caseToken) || value == nullptr) return;
  Tree* subject = childAt(switchStatement, 2);
  std::string subjectShape = canonicalShape(foldedShape(t.language, subject));
  if (t.names.trueWord != nullptr && subjectShape == t.names.trueWord) {
    size_t before = guards.size();
    addCondition(t, value, false, "case", caseLevel->min, guards);
    for (size_t i = before; i < guards.size(); i++)
      guards[i].phrase = quotedCode("case " + tokenText(value)) + " of `switch (true)`";
    return;
  }
  guards.push_back({"switch " + subjectShape + " case " + canonicalShape(foldedShape(t.language, value)),
                    quotedCode("case " + tokenText(value)) + " of " + quotedCode("switch (" + tokenText(subject) + ")"),
                    caseLevel->min});
}

// A conditional directive's tokens as written, joined as C is written:
// blanks between words and operators, none inside parentheses or after `!`.
std::string directiveText(const std::vector<std::string>& tokens, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; i++) {
    bool tight = i == from || tokens[i - 1] == "(" || tokens[i - 1] == "!" || tokens[i] == ")" || tokens[i] == "," ||
                 (tokens[i] == "(" && std::isalnum(static_cast<unsigned char>(tokens[i - 1].back())));
    text += (tight ? "" : " ") + tokens[i];
  }
  return text;
}

// A conditional directive's condition: `#ifdef N` as `defined ( N )`,
// `#ifndef N` as its negation, `defined N` inside `#if` as `defined ( N )`,
// so that every way of writing one test has one shape.
std::vector<std::string> directiveCondition(const std::string& keyword, Tree* condition) {
  std::vector<std::string> written;
  for (Tree* token : terminalsBelow(condition)) written.push_back(*token->toTerminal()->value);
  if (keyword == "#ifdef" || keyword == "#ifndef" || keyword == "#elifdef" || keyword == "#elifndef") {
    std::vector<std::string> tested = {"defined", "("};
    tested.insert(tested.end(), written.begin(), written.end());
    tested.push_back(")");
    return keyword.find("ndef") != std::string::npos ? splitShape(negatedShape(joined(tested, 0, tested.size())))
                                                     : tested;
  }
  std::vector<std::string> tokens;
  for (size_t i = 0; i < written.size(); i++) {
    bool bare = written[i] == "defined" && i + 1 < written.size() && written[i + 1] != "(";
    if (!bare) {
      tokens.push_back(written[i]);
      continue;
    }
    tokens.insert(tokens.end(), {"defined", "(", written[i + 1], ")"});
    i++;
  }
  return tokens;
}

std::string keywordOf(Tree* token) {
  std::string keyword;
  if (token != nullptr && token->isTerminal() && token->toTerminal()->value != nullptr)
    for (char c : *token->toTerminal()->value)
      if (!std::isspace(static_cast<unsigned char>(c))) keyword += c;
  return keyword;
}

// The guards a conditional directive makes for what lies in child of it:
// its condition for its own lines, the negation for its `#elif` or `#else`
// part, each named as the directive is written ("`#if defined(HAVE_X)`").
void addDirectiveGuards(const CopyTests& t, Tree* directive, Tree* child, std::vector<CopyGuard>& guards) {
  std::string keyword = keywordOf(childAt(directive, 0));
  Tree* condition = childAt(directive, 1);
  if (keyword == "#else" || condition == nullptr || child == condition) return;
  // The `#elif` or `#else` part; a conditional nested among the lines is one of them.
  bool negated = t.in(child, t.names.directives) && keywordOf(childAt(child, 0)).rfind("#el", 0) == 0;
  std::vector<std::string> written;
  for (Tree* token : terminalsBelow(condition)) written.push_back(*token->toTerminal()->value);
  std::string head = keyword + " " + directiveText(written, 0, written.size());
  std::vector<std::string> tokens = directiveCondition(keyword, condition);
  std::vector<std::string> shape = negated ? splitShape(negatedShape(joined(tokens, 0, tokens.size()))) : tokens;
  std::string phrase = negated ? "the `#else` of " + quotedCode(head) : quotedCode(head);
  std::vector<std::pair<size_t, size_t>> parts = conjuncts(shape);
  for (auto [from, to] : parts) {
    bool named = !negated && parts.size() > 1;
    guards.push_back({"#if " + canonicalOf(shape, from, to),
                      named ? quotedCode("#if " + directiveText(shape, from, to)) + " (in " + phrase + ")" : phrase,
                      directive->min});
  }
}

// C's if: select_or_iter_stmt [simple_if [if_prefix [IF ( c )] then] ELSE else].
Tree* conditionOfIfHead(Tree* head) { return childAt(childAt(head, 0), 2); }

// The guards C's constructs make: an if's then-branch its condition, its
// else part the negation, a case the pair of its switch's subject and its
// value, a conditional directive its condition.
void climbOneInC(const CopyTests& t, Tree* node, Climb& climb, std::vector<CopyGuard>& guards) {
  Tree* parent = node->parent;
  if (t.is(parent, t.names.ifHead) && node == childAt(parent, 1)) {
    addCondition(t, conditionOfIfHead(parent), false, "if", parent->min, guards);
  } else if (t.isUnticked(parent) && t.is(childAt(parent, 0), t.names.ifHead) && node == childAt(parent, 2)) {
    addCondition(t, conditionOfIfHead(childAt(parent, 0)), true, "if", parent->min, guards);
  } else if (t.in(parent, t.names.caseLists)) {
    climb.caseLevel = parent;
  } else if (t.isUnticked(parent) && t.is(childAt(parent, 0), t.names.switchToken)) {
    if (climb.caseLevel != nullptr) addCaseGuard(t, parent, climb.caseLevel, guards, 0);
    climb = Climb{};
  } else if (t.in(parent, t.names.directives)) {
    addDirectiveGuards(t, parent, node, guards);
  }
}

// Notes what node is to the construct above it (an elseif's branch, the
// else part, a case's statements) and adds the guards a construct makes.
void climbOne(const CopyTests& t, Tree* node, Climb& climb, std::vector<CopyGuard>& guards) {
  if (t.names.ifHead != nullptr) return climbOneInC(t, node, climb, guards);
  Tree* parent = node->parent;
  if (t.in(parent, t.names.elseifs) && node == parent->children.back() && parent->children.size() >= 6) {
    climb.elseifLevel = parent;
  } else if (t.in(parent, t.names.elses) && node == parent->children.back() && parent->children.size() >= 2) {
    climb.inElse = true;
  } else if (t.in(parent, t.names.caseLists) && node == parent->children.back() && parent->children.size() >= 4) {
    climb.caseLevel = parent;
  } else if (isIfStatement(t, parent)) {
    addIfGuards(t, parent, node, climb, guards);
    climb = Climb{};
  } else if (t.isUnticked(parent) && t.is(childAt(parent, 0), t.names.switchToken)) {
    if (climb.caseLevel != nullptr) addCaseGuard(t, parent, climb.caseLevel, guards);
    climb = Climb{};
  }
}

// A folded condition's parts joined by `&&`, each canonical.
std::vector<std::string> splitConjunction(const std::string& shape) {
  std::vector<std::string> tokens = splitShape(shape);
  std::vector<std::string> parts;
  for (auto [from, to] : conjuncts(tokens)) parts.push_back(canonicalOf(tokens, from, to));
  return parts;
}

}  // namespace

bool isDefensiveCheck(const Language& language, const std::string& shape) {
  const char* const* names = language.copies.defensiveNames;
  for (const std::string& token : splitShape(shape))
    for (const char* const* name = names; name != nullptr && *name != nullptr; name++) {
      std::string word = *name;
      bool prefix = !word.empty() && word.back() == '*';
      if (prefix ? token.rfind(word.substr(0, word.size() - 1), 0) == 0 : token == word) return true;
    }
  return false;
}

std::vector<CopyGuard> copyGuardsOf(const Language& language, const std::vector<Tree*>& tokens,
                                    std::pair<long, long> range, Tree* covering, std::vector<ExitGuard>* exits) {
  CopyTests t(language);
  std::vector<CopyGuard> guards;
  if (!validRange(tokens, range, covering)) return guards;
  bool atStatement = false;
  Climb climb;
  Tree* start = climbStart(t, tokens, range, covering, &atStatement);
  if (isDefinition(t, start)) return guards;
  Tree* node = start;
  for (int level = 0; level < LEVELS_UP && node != nullptr && node->parent != nullptr &&
                      !t.in(node->parent, t.names.scopes);
       level++, node = node->parent)
    climbOne(t, node, climb, guards);
  std::vector<ExitGuard> found = exitGuardsOf(language, tokens, range, covering);
  for (const ExitGuard& exit : found)
    for (const std::string& part : splitConjunction(exit.guardShape))
      guards.push_back({part, "the early exit on " + quotedCode(exit.exitCondition), exit.line});
  if (exits != nullptr) *exits = std::move(found);
  return guards;
}

std::pair<long, long> judgedRange(const Language& language, std::pair<long, long> range, Tree* covering) {
  if (covering == nullptr || !CopyTests(language).isStatement(covering)) return range;
  std::pair<long, long> whole = tokenRangeOf(covering);
  if (inside(whole, range) || whole.first != range.first) return range;
  return whole;
}

namespace {

// Token ranges clipped to the tokens there are; empty when nothing is left.
std::pair<size_t, size_t> clipped(const std::vector<Tree*>& tokens, std::pair<long, long> range) {
  long first = std::max(range.first, 1L), last = std::min(range.second, static_cast<long>(tokens.size()));
  if (first > last) return {0, 0};
  return {static_cast<size_t>(first - 1), static_cast<size_t>(last)};
}

}  // namespace

std::pair<long, long> alignedSpan(const std::vector<Tree*>& shortTokens, std::pair<long, long> shortRange,
                                  const std::vector<Tree*>& longTokens, std::pair<long, long> longRange) {
  constexpr size_t MAX_CELLS = 4u << 20;
  constexpr size_t RUN = 8;  // a run this long is the shared code, not a construct that looks alike
  const std::pair<size_t, size_t> shortSpan = clipped(shortTokens, shortRange);
  const std::pair<size_t, size_t> longSpan = clipped(longTokens, longRange);
  const size_t a0 = shortSpan.first, a1 = shortSpan.second, b0 = longSpan.first, b1 = longSpan.second;
  size_t n = a1 - a0, m = b1 - b0;
  if (n == 0 || m == 0 || (n + 1) * (m + 1) > MAX_CELLS) return longRange;
  auto same = [&](size_t i, size_t j) { return shortTokens[a0 + i]->type == longTokens[b0 + j]->type; };
  // Longest common suffixes, so that a walk from the front takes each match.
  std::vector<uint16_t> longest((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint16_t& { return longest[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;) at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  std::vector<std::pair<size_t, size_t>> matches;
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (same(i, j) && at(i, j) == at(i + 1, j + 1) + 1) matches.emplace_back(i++, j++);
    else if (at(i + 1, j) >= at(i, j + 1)) i++;
    else j++;
  }
  auto runStartsAt = [&](size_t k, int step) {
    for (size_t r = 1; r < RUN; r++) {
      size_t next = step > 0 ? k + r : k - r;
      if (next >= matches.size() || matches[next].first != matches[k].first + r * step ||
          matches[next].second != matches[k].second + r * step)
        return false;
    }
    return true;
  };
  size_t first = 0, last = matches.size();
  while (first < matches.size() && !runStartsAt(first, 1)) first++;
  while (last-- > first && !(last + 1 >= RUN && runStartsAt(last, -1))) {}
  if (first >= matches.size() || last < first || last >= matches.size()) return longRange;
  return {static_cast<long>(b0 + matches[first].second + 1), static_cast<long>(b0 + matches[last].second + 1)};
}

namespace {

// What the statements of a list share: the kinds of their first three
// tokens and the first name among their first five (`curl_setopt ( $ch`,
// `$x = clean ( ...`, `$this -> add ( ...`), whatever data follows.
std::pair<std::vector<int>, std::string> listShape(const CopyTests& t, Tree* statement) {
  constexpr size_t LEADING = 3, NAMED_WITHIN = 5;
  std::pair<std::vector<int>, std::string> shape;
  std::vector<Tree*> leading = terminalsBelow(statement);
  for (size_t i = 0; i < leading.size() && i < NAMED_WITHIN; i++) {
    if (i < LEADING) shape.first.push_back(leading[i]->type);
    if (shape.second.empty() && (t.in(leading[i], t.language.folding.names) || t.isCalledName(leading, i)))
      shape.second = *leading[i]->toTerminal()->value;
  }
  return shape;
}

}  // namespace

bool isUniformList(const Language& language, const std::vector<Tree*>& tokens, std::pair<long, long> range) {
  CopyTests t(language);
  auto [from, to] = clipped(tokens, range);
  std::vector<Tree*> statements;
  for (size_t i = from; i < to;) {
    Tree* outermost = nullptr;
    for (Tree* node = listedStatementAt(t, tokens[i]); node != nullptr && inside(tokenRangeOf(node), range);
         node = node->parent == nullptr ? nullptr : listedStatementAt(t, node->parent))
      outermost = node;
    if (outermost == nullptr) {
      i++;
      continue;
    }
    statements.push_back(outermost);
    i = std::max(i + 1, static_cast<size_t>(std::max(tokenRangeOf(outermost).second, 0L)));  // past its last token
  }
  constexpr size_t FEWEST = 3;
  if (statements.size() < FEWEST) return false;
  std::map<std::pair<std::vector<int>, std::string>, size_t> shapes;
  size_t most = 0;
  for (Tree* statement : statements) most = std::max(most, ++shapes[listShape(t, statement)]);
  return 4 * most >= 3 * statements.size();
}

int variablesIn(const Language& language, const std::vector<Tree*>& tokens, std::pair<long, long> range) {
  CopyTests t(language);
  auto [from, to] = clipped(tokens, range);
  std::set<std::string> variables;
  for (size_t i = from; i < to; i++)
    if (t.isVariable(tokens[i])) variables.insert(*tokens[i]->toTerminal()->value);
  return static_cast<int>(variables.size());
}

namespace {

// The spellings of a copy that say what it calls and on what data: its
// names and literals. Variables are left out: a copy may rename them all.
std::set<std::string> spellingsOf(const CopyTests& t, const std::vector<Tree*>& tokens, std::pair<long, long> range) {
  auto [from, to] = clipped(tokens, range);
  std::set<std::string> spellings;
  for (size_t i = from; i < to; i++) {
    Tree* token = tokens[i];
    // Where one kind names variables, members and callees alike (Java's and
    // C's identifiers), the members and callees are names too.
    bool name = t.in(token, t.language.folding.names) ||
                (t.is(token, t.names.variable) && (!t.isVariable(token) || t.isCalledName(tokens, i)));
    if (!name && !t.in(token, t.language.folding.literals)) continue;
    const std::string& text = *token->toTerminal()->value;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "true" || lower == "false" || lower == "null") continue;
    if (!name && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; }))
      continue;
    spellings.insert(text);
  }
  return spellings;
}

}  // namespace

double sharedSpellings(const Language& language, const std::vector<Tree*>& aTokens, std::pair<long, long> a,
                       const std::vector<Tree*>& bTokens, std::pair<long, long> b) {
  CopyTests t(language);
  std::set<std::string> x = spellingsOf(t, aTokens, a), y = spellingsOf(t, bTokens, b);
  size_t both = 0;
  for (const std::string& spelling : x) both += y.count(spelling);
  size_t either = x.size() + y.size() - both;
  return either == 0 ? 1.0 : double(both) / double(either);
}
