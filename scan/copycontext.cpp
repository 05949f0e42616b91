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

// The tests on the kinds the language names for what lies around a copy.
struct CopyTests {
  const Language& language;
  const NodeKinds& kinds;
  const CopyKinds& names;

  explicit CopyTests(const Language& language)
      : language(language), kinds(language.kinds()), names(language.copies) {}
  bool is(Tree* node, const char* name) const { return name != nullptr && isKind(kinds, node, name); }
  bool in(Tree* node, const char* const* table) const { return isKindIn(kinds, node, table); }
  bool isStatement(Tree* node) const { return in(node, names.statements); }
  bool isList(Tree* node) const { return in(node, names.lists); }
  bool isUnticked(Tree* node) const { return is(node, names.untickedStatement); }
  bool isVariable(Tree* node) const { return is(node, names.variable); }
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
  // A flat grammar's block is the list itself; PHP's holds it after its brace.
  std::vector<Tree*> inner = statementsOf(t, t.names.flat ? unticked : childAt(unticked, 1));
  return inner.size() == 1 && isExit(t, inner[0]);
}

// The condition of `if (condition) exit;` with no else part; null for any
// other statement.
Tree* exitCondition(const CopyTests& t, Tree* statement) {
  Tree* unticked = untickedOf(t, statement);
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

// `statement` and the statements of its list after it that end by token
// last, in source order: each is added by the level above the one before.
std::vector<Tree*> statementsFrom(const CopyTests& t, Tree* statement, long last) {
  std::vector<Tree*> from{statement};
  if (t.names.flat) {
    std::vector<Tree*> items = statementsOf(t, statement->parent);
    auto next = std::find(items.begin(), items.end(), statement);
    while (next != items.end() && ++next != items.end() && tokenRangeOf(from.back()).second <= last)
      from.push_back(*next);
    return from;
  }
  for (Tree* level = statement->parent; t.isList(level->parent) && level->parent->children.size() == 2 &&
                                        tokenRangeOf(from.back()).second <= last;) {
    level = level->parent;
    from.push_back(level->children[1]);
  }
  return from;
}

// The early exits a run of statements starts with, up to last.
void addLeadingGuards(const CopyTests& t, const std::vector<Tree*>& statements, size_t from, long last,
                      const std::set<std::string>& copyVariables, std::vector<ExitGuard>& guards) {
  for (size_t i = from; i < statements.size() && tokenRangeOf(statements[i]).second <= last; i++) {
    if (exitCondition(t, statements[i]) == nullptr) return;
    addGuard(t, statements[i], true, copyVariables, guards);
  }
}

// The first statement list inside node whose statements lie in range: a
// unit's body. A few levels down at most: a function's or a branch's body
// is near its top.
Tree* firstListInside(const CopyTests& t, Tree* node, std::pair<long, long> range) {
  std::vector<std::pair<Tree*, int>> pending{{node, 0}};
  while (!pending.empty()) {
    auto [next, depth] = pending.back();
    pending.pop_back();
    if (next == nullptr || depth > 8) continue;
    if (t.isList(next) && !statementsOf(t, next).empty() && inside(tokenRangeOf(next), range)) return next;
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child)
      pending.push_back({*child, depth + 1});
  }
  return nullptr;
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

// A canonical shape of tokens [from, to).
std::string canonicalOf(const std::vector<std::string>& tokens, size_t from, size_t to) {
  while (wrapped(tokens, from, to)) from++, to--;
  if (to - from >= 2 && tokens[from] == "!" && wrapped(tokens, from + 1, to)) {
    std::vector<size_t> comparisons;
    bool logical = false;
    topLevelOperators(tokens, from + 2, to - 1, comparisons, logical);
    if (comparisons.empty() && !logical) return "! " + canonicalOf(tokens, from + 2, to - 1);
  }
  return joined(tokens, from, to);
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

}  // namespace

std::string tokenText(Tree* node) {
  std::string text;
  for (Tree* token : terminalsBelow(node)) text += (text.empty() ? "" : " ") + *token->toTerminal()->value;
  return text;
}

std::string foldedShape(const Language& language, Tree* condition) {
  CopyTests t(language);
  std::string shape;
  for (Tree* token : terminalsBelow(condition)) {
    std::string text = *token->toTerminal()->value;
    if (t.isVariable(token)) text = "$";
    if (t.in(token, t.names.literals)) text = "#";
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    shape += (shape.empty() ? "" : " ") + text;
  }
  return shape;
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

// Exits this many statements before a copy, at most, guard it: further up
// they check what the function was given, not what the copy needs.
constexpr size_t NEAR_STATEMENTS = 5;

std::vector<ExitGuard> exitGuardsOf(const Language& language, const std::vector<Tree*>& tokens,
                                    std::pair<long, long> range, Tree* covering) {
  CopyTests t(language);
  std::vector<ExitGuard> guards;
  if (covering == nullptr || range.first < 1 || static_cast<size_t>(range.first) > tokens.size()) return guards;
  long last = std::min<long>(range.second, static_cast<long>(tokens.size()));
  std::set<std::string> copyVariables =
      variablesOf(t, std::vector<Tree*>(tokens.begin() + range.first - 1, tokens.begin() + std::max(last, range.first - 1)));
  // The copy's first statement: the one it starts at, or the one it starts
  // inside and ends after (an aligned copy may miss a statement's first tokens).
  Tree* first = listedStatementAt(t, tokens[range.first - 1]);
  bool startsAtStatement = first != nullptr && (tokenRangeOf(first).first == range.first ||
                                                tokenRangeOf(first).second < range.second);
  if (startsAtStatement) {
    // Only the statements near the copy are read: a file of many copies
    // side by side would otherwise read its whole list for each copy.
    std::vector<Tree*> before = statementsBefore(t, first, NEAR_STATEMENTS);
    for (size_t i = 0; i < before.size(); i++) addGuard(t, before[i], i + 1 == before.size(), copyVariables, guards);
    addLeadingGuards(t, statementsFrom(t, first, range.second), 0, range.second, copyVariables, guards);
  }
  // One unit (a function, a method, a branch): the exits its body starts with.
  if (!startsAtStatement || inside(range, tokenRangeOf(first))) {
    Tree* body = firstListInside(t, startsAtStatement ? first : covering, range);
    if (body != nullptr) addLeadingGuards(t, statementsOf(t, body), 0, range.second, copyVariables, guards);
  }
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

int variablesIn(const Language& language, const std::vector<Tree*>& tokens, std::pair<long, long> range) {
  CopyTests t(language);
  auto [from, to] = clipped(tokens, range);
  std::set<std::string> variables;
  for (size_t i = from; i < to; i++)
    if (t.isVariable(tokens[i])) variables.insert(*tokens[i]->toTerminal()->value);
  return static_cast<int>(variables.size());
}
