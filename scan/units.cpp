#include "scan/units.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "languages/language.h"
#include "parsetree/traversal.h"

const char* unitKindName(UnitKind kind) {
  switch (kind) {
    case UnitKind::FUNCTION: return "function";
    case UnitKind::METHOD: return "method";
    case UnitKind::CLASS: return "class";
    case UnitKind::BRANCH: return "branch";
    case UnitKind::LOOP_BODY: return "loop body";
    case UnitKind::CASE: return "case";
    case UnitKind::CATCH: return "catch";
    case UnitKind::STATEMENTS: return "statements";
    case UnitKind::MEMBERS: return "members";
  }
  return "statements";
}

namespace {

// Token classes beyond the grammar's kinds: names, variables and literals
// each fold into one, so that renamed copies have equal token strings.
constexpr uint16_t NAME_CLASS = 0xFFF0, VARIABLE_CLASS = 0xFFF1, LITERAL_CLASS = 0xFFF2;
// Inline HTML is a template's structure more than a literal: each text gets
// a class of its own (from a hash of it with blanks ignored), so unrelated
// templates whose PHP is all `echo` between tags do not look alike.
constexpr uint16_t FIRST_HTML_CLASS = 0x8000, HTML_CLASSES = 0x7000;

uint16_t htmlClass(const std::string& text) {
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : text)
    if (!std::isspace(c)) hash = (hash ^ c) * 1099511628211ULL;
  return static_cast<uint16_t>(FIRST_HTML_CLASS + hash % HTML_CLASSES);
}

uint16_t spellingOf(const std::string& text) {
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
  return static_cast<uint16_t>(hash % 0xFFFF + 1);
}

}  // namespace

UnitGrammar::UnitGrammar(const Language& language, uint32_t countBase) : countBase(countBase), language_(language) {
  const NodeKinds& registry = language.kinds();
  // The kind of a name the language gives, or -1.
  auto kindOf = [&registry](const char* name) { return name == nullptr ? -1 : registry.id(name); };
  int kinds = registry.count();
  counted_.assign(kinds, false);
  // The vectors count the kinds the vector generator counts.
  for (const char* const* name = language.vectors.relevant; *name != nullptr; name++) {
    int kind = kindOf(*name);
    if (kind >= 0 && kind < kinds) counted_[kind] = true;
  }
  tokenClass_.resize(kinds);
  for (int kind = 0; kind < kinds; kind++) tokenClass_[kind] = static_cast<uint16_t>(kind);
  const TokenFolding& folding = language.folding;
  for (auto [names, tokenClass] : {std::pair{folding.names, NAME_CLASS}, std::pair{folding.variables, VARIABLE_CLASS},
                                   std::pair{folding.literals, LITERAL_CLASS}})
    for (const char* const* name = names; name != nullptr && *name != nullptr; name++)
      if (int kind = kindOf(*name); kind >= 0) tokenClass_[kind] = tokenClass;
  markup = kindOf(folding.markup);
  for (const char* const* word = folding.constantWords; word != nullptr && *word != nullptr; word++)
    longestConstantWord_ = std::max(longestConstantWord_, std::string(*word).size());
  const UnitKinds& k = language.units;
  topList = kindOf(k.topList);
  innerList = kindOf(k.innerList);
  classList = kindOf(k.classList);
  caseList = kindOf(k.caseList);
  topStatement = kindOf(k.topStatement);
  innerStatement = kindOf(k.innerStatement);
  statement = kindOf(k.statement);
  untickedStatement = kindOf(k.untickedStatement);
  functionDeclaration = kindOf(k.functionDeclaration);
  classDeclaration = kindOf(k.classDeclaration);
  functionStatement = kindOf(k.functionStatement);
  classStatementWrap = kindOf(k.classStatementWrap);
  classStatement = kindOf(k.classStatement);
  closure = kindOf(k.closure);
  elseifList = kindOf(k.elseifList);
  newElseifList = kindOf(k.newElseifList);
  elseSingle = kindOf(k.elseSingle);
  newElseSingle = kindOf(k.newElseSingle);
  whileBody = kindOf(k.whileBody);
  forBody = kindOf(k.forBody);
  foreachBody = kindOf(k.foreachBody);
  additionalCatch = kindOf(k.additionalCatch);
  finallyClause = kindOf(k.finallyClause);
  tIf = kindOf(k.tIf);
  tDo = kindOf(k.tDo);
  tTry = kindOf(k.tTry);
  tCatch = kindOf(k.tCatch);
  tFunction = kindOf(k.tFunction);
  tUse = kindOf(k.tUse);
  tNamespace = kindOf(k.tNamespace);
  tConst = kindOf(k.tConst);
  tDeclare = kindOf(k.tDeclare);
  tCase = kindOf(k.tCase);
  tDefault = kindOf(k.tDefault);
  tVariable = kindOf(k.tVariable);
  tInlineHtml = kindOf(k.tInlineHtml);
  tHaltCompiler = kindOf(k.tHaltCompiler);
  constantDeclaration = kindOf(k.constantDeclaration);
  classVariableDeclaration = kindOf(k.classVariableDeclaration);
  classConstantDeclaration = kindOf(k.classConstantDeclaration);
  tStatic = kindOf(k.tStatic);
  attributes = kindOf(k.attributes);
  flatRoles_.assign(kinds, FlatRole::NONE);
  for (auto [names, role] : {std::pair{k.flatLists, FlatRole::LIST}, std::pair{k.classes, FlatRole::CLASS},
                             std::pair{k.methods, FlatRole::METHOD}, std::pair{k.functions, FlatRole::FUNCTION},
                             std::pair{k.branches, FlatRole::BRANCHES}, std::pair{k.loops, FlatRole::LOOP},
                             std::pair{k.cases, FlatRole::CASE}, std::pair{k.catches, FlatRole::CATCH},
                             std::pair{k.declarations, FlatRole::DECLARATION}, std::pair{k.openLists, FlatRole::OPEN_LIST},
                             std::pair{k.ledStatements, FlatRole::LED}})
    for (const char* const* name = names; name != nullptr && *name != nullptr; name++)
      if (int kind = kindOf(*name); kind >= 0 && kind < kinds) flatRoles_[kind] = role;
  leads_.assign(kinds, Lead::NONE);
  for (auto [names, lead] : {std::pair{k.loopHeads, Lead::LOOP}, std::pair{k.ifHeads, Lead::IF}})
    for (const char* const* name = names; name != nullptr && *name != nullptr; name++)
      if (int kind = kindOf(*name); kind >= 0 && kind < kinds) leads_[kind] = lead;
  if (k.listItems != nullptr) {
    listItems_.assign(kinds, false);
    for (const char* const* name = k.listItems; *name != nullptr; name++)
      if (int kind = kindOf(*name); kind >= 0 && kind < kinds) listItems_[kind] = true;
  }
  callParenthesis = kindOf(folding.callParenthesis);
}

// Compared without regard to case; a text longer than every word is none.
bool UnitGrammar::isConstantWord(const std::string& text) const {
  if (text.size() > longestConstantWord_) return false;
  std::string lower;
  for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
  return namedIn(language_.folding.constantWords, lower);
}

namespace {

/// A parsed tree laid out in pre-order: node i's subtree is [i, end[i]), its
/// children the nodes i + 1, end[i + 1], ... up to end[i]. Queries on it
/// are index arithmetic, and the tree itself can go before the extraction.
struct FlatTree {
  std::vector<int> kind;
  std::vector<uint32_t> end;
  std::vector<uint32_t> firstToken;  ///< the number its first token has, or would have
  std::vector<uint32_t> lastToken;   ///< firstToken - 1 for a node without tokens

  size_t size() const { return kind.size(); }
  std::vector<uint32_t> children(uint32_t node) const {
    std::vector<uint32_t> list;
    for (uint32_t child = node + 1; child < end[node]; child = end[child]) list.push_back(child);
    return list;
  }
  uint32_t firstChild(uint32_t node) const { return node + 1 < end[node] ? node + 1 : UINT32_MAX; }
  int firstChildKind(uint32_t node) const {
    uint32_t child = firstChild(node);
    return child == UINT32_MAX ? -1 : kind[child];
  }
};

/// Lays the tree out flat and numbers its tokens in the same walk.
class Flattener {
 public:
  Flattener(const UnitGrammar& grammar, SourceUnits& units) : grammar_(grammar), units_(units) {}

  FlatTree flatten(Tree* root, std::vector<uint32_t>& variableIds) {
    FlatTree flat;
    walkSubtree(
        root,
        [&](Tree* node) {
          uint32_t index = static_cast<uint32_t>(flat.kind.size());
          flat.kind.push_back(node->type);
          flat.end.push_back(0);
          flat.firstToken.push_back(static_cast<uint32_t>(units_.tokens.size() + 1));
          flat.lastToken.push_back(0);
          if (node->isTerminal()) addToken(node->toTerminal(), variableIds);
          return index;
        },
        [&](uint32_t index) {
          flat.end[index] = static_cast<uint32_t>(flat.kind.size());
          flat.lastToken[index] = static_cast<uint32_t>(units_.tokens.size());
        });
    return flat;
  }

 private:
  void addToken(Terminal* token, std::vector<uint32_t>& variableIds) {
    int kind = token->type;
    if (kind == grammar_.callParenthesis && previous_ != nullptr) foldAsCalledName(*previous_);
    previous_ = token;
    if (kind == grammar_.markup && token->value != nullptr) units_.tokens.push_back(htmlClass(*token->value));
    else units_.tokens.push_back(kind >= 0 && kind < grammar_.kindCount() ? grammar_.tokenClass(kind) : 0);
    units_.tokenLines.push_back(static_cast<uint32_t>(std::max(token->min, 0)));
    uint16_t tokenClass = units_.tokens.back();
    uint16_t spelling = 0;
    if ((tokenClass == NAME_CLASS || tokenClass == LITERAL_CLASS) && token->value != nullptr &&
        !grammar_.isConstantWord(*token->value))
      spelling = spellingOf(*token->value);
    units_.spellings.push_back(spelling);
    uint32_t id = 0;
    if (kind == grammar_.tVariable && token->value != nullptr) {
      auto inserted = variableNames_.emplace(*token->value, uint32_t(variableNames_.size() + 1));
      id = inserted.first->second;
    }
    variableIds.push_back(id);
  }

  /// The last token, a variable before `(`, names the function it calls:
  /// it folds as a name and keeps its spelling.
  void foldAsCalledName(const Terminal& token) {
    if (units_.tokens.back() != VARIABLE_CLASS || token.value == nullptr) return;
    units_.tokens.back() = NAME_CLASS;
    if (!grammar_.isConstantWord(*token.value)) units_.spellings.back() = spellingOf(*token.value);
  }

  const UnitGrammar& grammar_;
  SourceUnits& units_;
  std::unordered_map<std::string, uint32_t> variableNames_;
  const Terminal* previous_ = nullptr;
};

/// Where each counted kind occurs in a flat tree (node indices ascending),
/// the kinds ascending: a range's counts by binary search.
class KindPlaces {
 public:
  bool empty() const { return byKind_.empty(); }
  void build(const FlatTree& flat, const UnitGrammar& grammar) {
    std::vector<std::vector<uint32_t>> places(grammar.kindCount());
    for (uint32_t node = 0; node < flat.size(); node++)
      if (grammar.counted(flat.kind[node])) places[flat.kind[node]].push_back(node);
    for (int kind = 0; kind < grammar.kindCount(); kind++)
      if (!places[kind].empty()) byKind_.emplace_back(kind, std::move(places[kind]));
  }
  const std::vector<std::pair<int, std::vector<uint32_t>>>& byKind() const { return byKind_; }
  /// Ranges longer than this are counted from the places: about what the
  /// binary searches over the kinds a file holds cost.
  uint32_t largeRange() const { return LARGE_RANGE; }

 private:
  static constexpr uint32_t LARGE_RANGE = 1024;
  std::vector<std::pair<int, std::vector<uint32_t>>> byKind_;
};

/// Polynomial hashes of every prefix of a file's tokens (mod 2^64), built
/// when first asked: the hash of any stretch in constant time.
class PrefixHashes {
 public:
  uint64_t of(const std::vector<uint16_t>& tokens, uint32_t first, uint32_t last) {
    if (prefix_.empty()) build(tokens);
    return prefix_[last] - prefix_[first - 1] * power_[last + 1 - first];
  }

 private:
  static constexpr uint64_t BASE = 0x100000001B3ULL;
  void build(const std::vector<uint16_t>& tokens) {
    prefix_.assign(tokens.size() + 1, 0);
    power_.assign(tokens.size() + 1, 1);
    for (size_t i = 0; i < tokens.size(); i++) {
      prefix_[i + 1] = prefix_[i] * BASE + tokens[i] + 1;
      power_[i + 1] = power_[i] * BASE;
    }
  }
  std::vector<uint64_t> prefix_, power_;
};

/// One statement or member of a list, as windows see it.
struct ListItem {
  uint32_t node;
  bool breaksWindows;  ///< a function or class: windows stop at it
  bool declaration;    ///< use, namespace, declare, constant: never a window alone
  bool pattern = false;  ///< a member of the kind a class repeats: see windowsOfMembers
};

/// Finds the units of one flat tree and computes their vectors.
class UnitFinder {
 public:
  UnitFinder(const UnitGrammar& grammar, const UnitOptions& options, const FlatTree& flat,
             const std::vector<uint32_t>& variableIds, const std::vector<IgnoreComment>& ignoreComments,
             SourceUnits& units)
      : grammar_(grammar), options_(options), flat_(flat), variableIds_(variableIds),
        ignoreComments_(ignoreComments), units_(units), kindTally_(grammar.kindCount(), 0) {}

  void findAll() {
    std::vector<bool> chained(flat_.size(), false);
    blocksWithoutUnit_.assign(flat_.size(), false);
    closuresWithHead_.assign(flat_.size(), false);
    for (uint32_t node = 0; node < flat_.size(); node++) {
      if (!ignoreComments_.empty()) noteIgnored(node);
      findWholeUnits(node);
      findFlatUnits(node);
      int kind = flat_.kind[node];
      if ((kind == grammar_.innerList || kind == grammar_.topList) && !chained[node])
        windowsOfList(node, chained);
    }
    countVariables();
  }

 private:
  using FlatRole = UnitGrammar::FlatRole;

  /// The units of a grammar of flat lists: classes, methods, lambdas, the
  /// statements of a branch, loop bodies, cases, catch clauses, and windows
  /// over the items of a list.
  void findFlatUnits(uint32_t node) {
    switch (grammar_.flatRole(flat_.kind[node])) {
      case FlatRole::CLASS: return add(UnitKind::CLASS, node, node);
      case FlatRole::METHOD: return add(UnitKind::METHOD, node, node);
      case FlatRole::FUNCTION:
        functionEnd_ = std::max(functionEnd_, flat_.end[node]);
        return add(UnitKind::FUNCTION, node, node);
      case FlatRole::CASE: return caseUnit(node);
      case FlatRole::CATCH: return add(UnitKind::CATCH, node, node);
      case FlatRole::BRANCHES: {
        // The nodes among an if's children are its condition and then its branches.
        bool condition = true;
        for (uint32_t child : flat_.children(node)) {
          if (flat_.firstChild(child) == UINT32_MAX) continue;
          if (!condition) add(UnitKind::BRANCH, child, child);
          condition = false;
        }
        return;
      }
      case FlatRole::LOOP: return loopBody(node);
      case FlatRole::LED: return ledUnits(node);
      case FlatRole::LIST: return windowsOfItems(flatItems(node), true, node);
      case FlatRole::OPEN_LIST:
        // Outside functions an `#if` holds the file's own items (includes,
        // declarations, whole functions): its runs are the file's set-up.
        if (node < functionEnd_) windowsOfItems(flatItems(node), false, node);
        return;
      default: return;
    }
  }

  void loopBody(uint32_t node) {
    std::vector<uint32_t> children = flat_.children(node);
    if (children.size() < 2) return;
    // A do loop's body is its second child; every other loop's its last.
    uint32_t body = flat_.kind[children[0]] == grammar_.tDo ? children[1] : children.back();
    add(UnitKind::LOOP_BODY, body, body);
  }

  /// A statement of the kind every construct shares (C's): a loop led by
  /// its keyword has its body last; an if's header holds the then-branch
  /// (a unit of its own kind), the statement the else part after ELSE.
  void ledUnits(uint32_t node) {
    using Lead = UnitGrammar::Lead;
    std::vector<uint32_t> children = flat_.children(node);
    if (children.empty()) return;
    Lead lead = grammar_.lead(flat_.kind[children[0]]);
    if (lead == Lead::LOOP) return loopBody(node);
    if (lead == Lead::IF && children.size() == 3) add(UnitKind::BRANCH, children[2], children[2]);
  }

  /// A case that is only a label (its last child a token) joins the case
  /// after it: `case 1: case 2: ...` is one run.
  bool labelOnly(uint32_t node) const {
    std::vector<uint32_t> children = flat_.children(node);
    return !children.empty() && flat_.firstChild(children.back()) == UINT32_MAX;
  }

  /// A case, from the first of the labels before it; where cases run on,
  /// windows over its statements too.
  void caseUnit(uint32_t node) {
    if (!grammar_.language().units.caseRuns) return add(UnitKind::CASE, node, node);
    if (labelOnly(node)) return;
    auto start = caseRunStarts_.find(node);
    add(UnitKind::CASE, start == caseRunStarts_.end() ? node : start->second, node);
    windowsOfItems(flatItems(node), true, node);
  }

  /// Notes where each run of cases among a list's children starts.
  void noteCaseRuns(uint32_t list) {
    uint32_t start = UINT32_MAX;
    for (uint32_t child : flat_.children(list)) {
      if (grammar_.flatRole(flat_.kind[child]) != FlatRole::CASE) {
        start = UINT32_MAX;
        continue;
      }
      if (start != UINT32_MAX && start != child) caseRunStarts_[child] = start;
      start = labelOnly(child) ? (start == UINT32_MAX ? child : start) : UINT32_MAX;
    }
  }

  std::vector<ListItem> flatItems(uint32_t list) {
    std::vector<ListItem> items;
    bool named = grammar_.namesListItems();
    if (named && grammar_.language().units.caseRuns) noteCaseRuns(list);
    for (uint32_t child : flat_.children(list)) {
      if (flat_.firstChild(child) == UINT32_MAX) continue;  // a brace or another token
      FlatRole role = grammar_.flatRole(flat_.kind[child]);
      // Where the items are named, a function among them (a C function
      // inside an `#if`) ends windows as a class does.
      bool unitOfItsOwn = role == FlatRole::CLASS || role == FlatRole::METHOD || (named && role == FlatRole::FUNCTION);
      if (!unitOfItsOwn && !grammar_.listItem(flat_.kind[child])) continue;
      items.push_back({child, unitOfItsOwn, role == FlatRole::DECLARATION});
    }
    return items;
  }

  void findWholeUnits(uint32_t node) {
    const UnitGrammar& g = grammar_;
    int kind = flat_.kind[node];
    if (kind == g.functionDeclaration) return add(UnitKind::FUNCTION, node, node);
    if (kind == g.classDeclaration) {
      std::vector<ListItem> members = classMembers(node);
      if (!onlyDeclarations(members)) add(UnitKind::CLASS, node, node);
      return windowsOfMembers(members);
    }
    if (kind == g.classStatement && hasChildOfKind(node, g.tFunction)) return add(UnitKind::METHOD, node, node);
    if (kind == g.closure && flat_.firstChildKind(node) == g.tFunction) {
      if (!closuresWithHead_[node]) add(UnitKind::FUNCTION, node, node);
      return;
    }
    if (int head = flat_.firstChildKind(node); head >= 0 && (head == g.tStatic || head == g.attributes))
      return closureWithHead(node);
    if (kind == g.whileBody || kind == g.forBody || kind == g.foreachBody || kind == g.additionalCatch) {
      return add(kind == g.additionalCatch ? UnitKind::CATCH : UnitKind::LOOP_BODY, node, node);
    }
    if (kind == g.untickedStatement) return statementUnits(node);
    // The kinds below read their children; listing them for every other
    // node would cost an allocation per node of the file.
    if (kind != g.finallyClause && kind != g.elseifList && kind != g.newElseifList && kind != g.elseSingle &&
        kind != g.newElseSingle && kind != g.caseList)
      return;
    std::vector<uint32_t> children = flat_.children(node);
    if (children.empty()) return;
    // T_FINALLY { inner_statement_list }
    if (kind == g.finallyClause) markBlockWithoutUnit(children, 2);
    if (kind == g.elseifList || kind == g.newElseifList) return add(UnitKind::BRANCH, children.back(), children.back());
    if (kind == g.elseSingle || kind == g.newElseSingle)
      return add(UnitKind::BRANCH, children.back(), children.back());
    if (kind == g.caseList && children.size() > 1) return add(UnitKind::CASE, children[1], children.back());
  }

  /// A function, method or class with a kindred-ignore comment before it
  /// (before its attributes, or between them and the declaration) goes
  /// into units_.ignored. A method's attributes are its sibling in the
  /// class's member list.
  void noteIgnored(uint32_t node) {
    const UnitGrammar& g = grammar_;
    int kind = flat_.kind[node];
    if (kind == g.classList) {
      std::vector<uint32_t> members = flat_.children(node);
      for (size_t i = 0; i + 1 < members.size(); i++)
        if (flat_.kind[members[i]] == g.attributes) attributesBefore_[members[i + 1]] = members[i];
      return;
    }
    bool method = kind == g.classStatement && hasChildOfKind(node, g.tFunction);
    bool closure = kind == g.closure && flat_.firstChildKind(node) == g.tFunction;
    if (!method && !closure && kind != g.functionDeclaration && kind != g.classDeclaration) return;
    const IgnoreComment* comment = nullptr;
    if (auto before = attributesBefore_.find(node); before != attributesBefore_.end())
      comment = commentBefore(flat_.firstToken[before->second]);
    for (uint32_t child : flat_.children(node)) {
      if (comment == nullptr) comment = commentBefore(flat_.firstToken[child]);
      if (flat_.kind[child] != g.attributes) break;
    }
    if (comment != nullptr) units_.ignored.push_back({flat_.firstToken[node], flat_.lastToken[node], comment->reason});
  }

  const IgnoreComment* commentBefore(uint32_t token) const {
    auto found = std::lower_bound(ignoreComments_.begin(), ignoreComments_.end(), token,
                                  [](const IgnoreComment& comment, uint32_t t) { return comment.token < t; });
    return found != ignoreComments_.end() && found->token == token ? &*found : nullptr;
  }

  /// The branch of an if, the body of a do loop, the first catch of a try.
  void statementUnits(uint32_t node) {
    const UnitGrammar& g = grammar_;
    std::vector<uint32_t> children = flat_.children(node);
    if (children.empty()) return;
    int first = flat_.kind[children[0]];
    if (first == g.tIf && children.size() > 5) {
      // T_IF ( expr ) statement ...  or  T_IF ( expr ) : inner_statement_list ...
      uint32_t branch = flat_.kind[children[4]] == g.statement ? children[4] : children[5];
      add(UnitKind::BRANCH, branch, branch);
    } else if (first == g.tDo && children.size() > 1) {
      add(UnitKind::LOOP_BODY, children[1], children[1]);
    } else if (first == g.tTry) {
      // T_TRY { inner_statement_list } ...: the try body is no unit of its own.
      markBlockWithoutUnit(children, 2);
      auto catchStart = std::find_if(children.begin(), children.end(),
                                     [&](uint32_t child) { return flat_.kind[child] == g.tCatch; });
      if (catchStart != children.end() && children.size() > 11) {
        // The first catch ends at the '}' after its statements.
        size_t offset = static_cast<size_t>(catchStart - children.begin());
        size_t close = offset + (flat_.kind[children[offset + 3]] == g.tVariable ? 7 : 6);
        if (close < children.size()) add(UnitKind::CATCH, *catchStart, children[close]);
      }
    }
  }

  /// `static function () {}` and `#[A] function () {}`: the closure is the
  /// last child, after its `static` and attributes, which belong to its copy.
  void closureWithHead(uint32_t node) {
    const UnitGrammar& g = grammar_;
    std::vector<uint32_t> children = flat_.children(node);
    uint32_t closure = children.back();
    if (children.size() < 2 || flat_.kind[closure] != g.closure || flat_.firstChildKind(closure) != g.tFunction) return;
    for (size_t i = 0; i + 1 < children.size(); i++)
      if (flat_.kind[children[i]] != g.tStatic && flat_.kind[children[i]] != g.attributes) return;
    closuresWithHead_[closure] = true;
    add(UnitKind::FUNCTION, children.front(), closure);
  }

  void markBlockWithoutUnit(const std::vector<uint32_t>& children, size_t index) {
    if (index < children.size() && flat_.kind[children[index]] == grammar_.innerList)
      blocksWithoutUnit_[children[index]] = true;
  }

  bool hasChildOfKind(uint32_t node, int kind) const {
    for (uint32_t child : flat_.children(node))
      if (flat_.kind[child] == kind) return true;
    return false;
  }

  /// The items of a left-recursive list headed by node, in source order.
  std::vector<uint32_t> listItems(uint32_t node, std::vector<bool>* chained) const {
    std::vector<uint32_t> items;
    int kind = flat_.kind[node];
    while (true) {
      std::vector<uint32_t> children = flat_.children(node);
      if (children.empty()) break;
      for (size_t i = children.size(); i-- > 1;) items.push_back(children[i]);
      if (flat_.kind[children[0]] != kind) {
        items.push_back(children[0]);
        break;
      }
      node = children[0];
      if (chained != nullptr) (*chained)[node] = true;
    }
    std::reverse(items.begin(), items.end());
    return items;
  }

  std::vector<ListItem> classMembers(uint32_t classNode) const {
    std::vector<ListItem> members;
    for (uint32_t child : flat_.children(classNode)) {
      if (flat_.kind[child] != grammar_.classList) continue;
      for (uint32_t member : listItems(child, nullptr)) {
        if (flat_.kind[member] != grammar_.classStatement) continue;
        bool method = hasChildOfKind(member, grammar_.tFunction);
        members.push_back({member, method, !method});
      }
    }
    return members;
  }

  static bool onlyDeclarations(const std::vector<ListItem>& items) {
    return std::all_of(items.begin(), items.end(), [](const ListItem& item) { return item.declaration; });
  }

  ListItem statementItem(uint32_t item) const {
    const UnitGrammar& g = grammar_;
    int first = flat_.firstChildKind(item);
    if (first == g.functionStatement || first == g.classStatementWrap || first == g.tHaltCompiler)
      return {item, true, false};
    if (first == g.tNamespace) {
      bool braced = hasChildOfKind(item, g.topList);
      return {item, braced, !braced};
    }
    if (first == g.tUse || first == g.constantDeclaration) return {item, false, true};
    if (first == g.statement) {
      uint32_t unticked = flat_.firstChild(item + 1);
      int head = unticked == UINT32_MAX ? -1 : flat_.firstChildKind(unticked);
      if (head == g.tDeclare || head == g.tUse) return {item, false, true};
    }
    return {item, false, false};
  }

  /// Windows of at least windowStatements consecutive statements holding
  /// minTokens tokens: the smallest such window from each anchor statement.
  /// Matched windows merge into whole regions later.
  void windowsOfList(uint32_t list, std::vector<bool>& chained) {
    std::vector<ListItem> items;
    for (uint32_t node : listItems(list, &chained)) {
      int kind = flat_.kind[node];
      if (kind == grammar_.innerStatement || kind == grammar_.topStatement) items.push_back(statementItem(node));
    }
    windowsOfItems(items, flat_.kind[list] == grammar_.innerList, list);
  }

  /// Windows over the runs of a class body's members of one sort: short
  /// methods, each under minTokens and so no unit that pairs (a run of
  /// methods copied between two classes), or properties and constants. A
  /// method that is a unit alone, or a member of the other sort, ends a run.
  /// A window of members that are only a class's pattern (properties,
  /// constants, accessors, one-line delegations) needs MEMBER_RUN_FACTOR
  /// times minTokens; one with a method of more statements, minTokens.
  void windowsOfMembers(const std::vector<ListItem>& members) {
    for (bool methods : {true, false}) {
      std::vector<ListItem> run;
      for (const ListItem& member : members) {
        bool method = member.breaksWindows;
        bool ends = method != methods || (method && tokensOf(member.node, member.node) >= options_.minTokens) ||
                    (!method && hasChildOfKind(member.node, grammar_.tUse));
        run.push_back({member.node, ends, false, !method || oneShortStatement(member.node)});
      }
      size_t before = units_.fragments.size();
      windowsOfItems(run, false, 0, UnitKind::MEMBERS);
      windowsEndingRuns(run, before);
    }
  }

  /// The smallest window that ends each run of members. Windows go forward
  /// from their anchors and stop once large enough, so the last members of
  /// a run may lie in none; a copied run ends where the original does, and
  /// this window of each is alike. `before`: the fragments found earlier.
  void windowsEndingRuns(const std::vector<ListItem>& run, size_t before) {
    for (size_t end = 0; end < run.size(); end++) {
      if (run[end].breaksWindows || (end + 1 < run.size() && !run[end + 1].breaksWindows)) continue;
      long tokens = 0;
      bool pattern = true;
      for (size_t first = end + 1; first-- > 0 && !run[first].breaksWindows;) {
        tokens += tokensOf(run[first].node, run[first].node);
        pattern = pattern && run[first].pattern;
        if (end - first + 1 < size_t(options_.windowStatements) || tokens < leastTokens(UnitKind::MEMBERS, pattern))
          continue;
        uint32_t firstToken = flat_.firstToken[run[first].node], lastToken = flat_.lastToken[run[end].node];
        auto same = [&](const UnitFragment& f) { return f.firstToken == firstToken && f.lastToken == lastToken; };
        bool found = std::any_of(units_.fragments.begin() + long(before), units_.fragments.end(), same);
        if (!found) add(UnitKind::MEMBERS, run[first].node, run[end].node);
        break;
      }
    }
  }

  /// A run of a class's pattern members is a window from this many times
  /// minTokens: fewer of them alike are mostly the class's shape (the
  /// getters and setters of its fields, delegations to a wrapped object)
  /// rather than a copied run.
  static constexpr long MEMBER_RUN_FACTOR = 2;

  long leastTokens(UnitKind windowKind, bool pattern) const {
    return windowKind == UnitKind::MEMBERS && pattern ? MEMBER_RUN_FACTOR * options_.minTokens : options_.minTokens;
  }

  /// An accessor or a delegation: a method whose body holds one statement
  /// of at most this many tokens (`$this->inner->setName($name);`), or none.
  static constexpr long PATTERN_STATEMENT_TOKENS = 12;

  /// Whether a method is of a class's pattern: its body, `{
  /// inner_statement_list }` with the list left-recursive, holds no
  /// statement (an abstract method's none at all) or one short one.
  bool oneShortStatement(uint32_t method) const {
    uint32_t body = flat_.children(method).back();
    for (uint32_t list : flat_.children(body)) {
      if (flat_.kind[list] != grammar_.innerList) continue;
      std::vector<uint32_t> items = flat_.children(list);
      if (items.empty()) return true;
      bool one = flat_.kind[items[0]] == grammar_.innerList && flat_.firstChild(items[0]) == UINT32_MAX;
      return one && items.size() == 2 && tokensOf(items[1], items[1]) <= PATTERN_STATEMENT_TOKENS;
    }
    return true;
  }

  /// Windows over the items of list; inner: the list is a block, whose
  /// whole is a unit of its own already.
  void windowsOfItems(const std::vector<ListItem>& items, bool inner, uint32_t list,
                      UnitKind windowKind = UnitKind::STATEMENTS) {
    std::vector<bool> anchors = anchorStatements(items);
    for (size_t start = 0; start < items.size(); start++) {
      if (items[start].breaksWindows || !anchors[start]) continue;
      long tokens = 0;
      bool pattern = true;
      for (size_t last = start; last < items.size() && !items[last].breaksWindows; last++) {
        tokens += tokensOf(items[last].node, items[last].node);
        pattern = pattern && items[last].pattern;
        if (last - start + 1 < size_t(options_.windowStatements) || tokens < leastTokens(windowKind, pattern))
          continue;
        // A window of the whole block is the block's own unit already,
        // unless the block is a try body or finally, which are none.
        bool wholeBlock = inner && !blocksWithoutUnit_[list] && start == 0 && last + 1 == items.size();
        std::vector<ListItem> window(items.begin() + long(start), items.begin() + long(last) + 1);
        if (!wholeBlock && !onlyDeclarations(window))
          add(windowKind, items[start].node, items[last].node);
        break;
      }
    }
  }

  /// The statements windows start at. A window at every statement makes
  /// most windows near-copies of their neighbours, and the search over them
  /// costs most of a scan; every other statement would halve them, but two
  /// copies of a run that begin at statements of other parity would then
  /// share no window. So the anchors depend on the statements themselves:
  /// in every span of ANCHOR_SPAN statements the one whose folded tokens
  /// hash lowest (the last of equals) is an anchor, so copies of a run pick
  /// the same statements, about two in ANCHOR_SPAN + 1, and so is the first
  /// statement of each run.
  std::vector<bool> anchorStatements(const std::vector<ListItem>& items) {
    constexpr size_t ANCHOR_SPAN = 3;
    std::vector<bool> anchors(items.size(), items.size() < ANCHOR_SPAN);
    // A block's first statement, and the first after a function or class,
    // is where a copied run most often starts.
    for (size_t i = 0; i < items.size(); i++)
      if (i == 0 || items[i - 1].breaksWindows) anchors[i] = true;
    if (items.size() < ANCHOR_SPAN) return anchors;
    std::vector<uint64_t> hashes;
    for (const ListItem& item : items) hashes.push_back(tokenHash(item.node));
    for (size_t first = 0; first + ANCHOR_SPAN <= items.size(); first++) {
      size_t lowest = first;
      for (size_t i = first + 1; i < first + ANCHOR_SPAN; i++)
        if (hashes[i] <= hashes[lowest]) lowest = i;
      anchors[lowest] = true;
    }
    return anchors;
  }

  /// A hash of a statement's folded tokens. Statements nest, so hashing
  /// each one token by token would cost the depth times the file: a long
  /// one is hashed from prefix hashes instead. Copies have equal lengths
  /// and so take the same way.
  uint64_t tokenHash(uint32_t node) {
    uint32_t first = flat_.firstToken[node], last = flat_.lastToken[node];
    if (last + 1 - first > LONG_STATEMENT) return prefixHashes_.of(units_.tokens, first, last);
    uint64_t hash = 1469598103934665603ULL;
    for (uint32_t token = first; token <= last; token++) hash = (hash ^ units_.tokens[token - 1]) * 1099511628211ULL;
    return hash;
  }

  static constexpr uint32_t LONG_STATEMENT = 4096;

  long tokensOf(uint32_t first, uint32_t last) const {
    return long(flat_.lastToken[last]) - long(flat_.firstToken[first]) + 1;
  }

  /// Adds the fragment of the sibling nodes first to last, when it is large enough.
  void add(UnitKind unit, uint32_t first, uint32_t last) {
    uint32_t firstToken = flat_.firstToken[first], lastToken = flat_.lastToken[last];
    bool inner = unit == UnitKind::BRANCH || unit == UnitKind::LOOP_BODY || unit == UnitKind::CASE ||
                 unit == UnitKind::CATCH;
    long tokens = long(lastToken) - long(firstToken) + 1;
    if (tokens < (inner ? std::min(options_.innerMinTokens, options_.minTokens) : options_.minTokens)) return;
    UnitFragment fragment;
    fragment.unit = unit;
    fragment.nodeKind = flat_.kind[first];
    fragment.firstToken = firstToken;
    fragment.lastToken = lastToken;
    fragment.firstLine = units_.tokenLines[firstToken - 1];
    fragment.lastLine = units_.tokenLines[lastToken - 1];
    fragment.innerOnly = tokens < options_.minTokens || long(fragment.lastLine) - long(fragment.firstLine) + 1 < options_.minLines;
    if (fragment.innerOnly && !inner) return;
    fragment.firstCount = static_cast<uint32_t>(units_.counts.size());
    fragment.nodeCount = countKinds(first, flat_.end[last]);
    fragment.countEnd = static_cast<uint32_t>(units_.counts.size());
    if (fragment.nodeCount > 0) units_.fragments.push_back(fragment);
    else units_.counts.resize(fragment.firstCount);
  }

  /// Appends the non-zero counts of the nodes [begin, end) to units_.counts.
  /// Nested units hold each other, so counting every unit node by node
  /// costs the nesting depth times the file: a large range is counted from
  /// where each kind occurs instead (two binary searches per kind the file
  /// holds), which gives the same counts.
  uint32_t countKinds(uint32_t begin, uint32_t end) {
    if (end - begin > kindPlaces_.largeRange()) return countKindsByPlaces(begin, end);
    touched_.clear();
    uint32_t total = 0;
    for (uint32_t node = begin; node < end; node++) {
      int kind = flat_.kind[node];
      if (!grammar_.counted(kind)) continue;
      if (kindTally_[kind]++ == 0) touched_.push_back(kind);
      total++;
    }
    std::sort(touched_.begin(), touched_.end());
    for (int kind : touched_) {
      units_.counts.push_back({uint32_t(kind) + grammar_.countBase, kindTally_[kind]});
      kindTally_[kind] = 0;
    }
    return total;
  }

  uint32_t countKindsByPlaces(uint32_t begin, uint32_t end) {
    if (kindPlaces_.empty()) kindPlaces_.build(flat_, grammar_);
    uint32_t total = 0;
    for (const auto& [kind, places] : kindPlaces_.byKind()) {
      auto first = std::lower_bound(places.begin(), places.end(), begin);
      uint32_t count = uint32_t(std::lower_bound(first, places.end(), end) - first);
      if (count == 0) continue;
      units_.counts.push_back({uint32_t(kind), count});
      total += count;
    }
    return total;
  }

  /// The distinct variables of every fragment found. One pass per
  /// fragment would cost the nesting depth times the file, so those over
  /// a large range are counted together in one sweep over the tokens.
  void countVariables() {
    std::vector<uint32_t> large;
    for (uint32_t f = 0; f < units_.fragments.size(); f++) {
      UnitFragment& fragment = units_.fragments[f];
      if (fragment.lastToken - fragment.firstToken + 1 > LARGE_VARIABLE_RANGE) large.push_back(f);
      else fragment.variables = distinctVariables(fragment.firstToken, fragment.lastToken);
    }
    if (!large.empty()) distinctVariablesSwept(large);
  }

  static constexpr uint32_t LARGE_VARIABLE_RANGE = 1024;

  uint32_t distinctVariables(uint32_t firstToken, uint32_t lastToken) {
    stamp_++;
    uint32_t distinct = 0;
    for (uint32_t token = firstToken; token <= lastToken; token++) {
      uint32_t id = variableIds_[token - 1];
      if (id == 0) continue;
      if (id >= seenAt_.size()) seenAt_.resize(id + 1, 0);
      if (seenAt_[id] != stamp_) seenAt_[id] = stamp_, distinct++;
    }
    return distinct;
  }

  /// Distinct counts over ranges, offline: sweeping the tokens in order, a
  /// variable counts only at its latest place so far (a Fenwick tree over
  /// the places), and a range ending at the sweep counts the marks in it.
  void distinctVariablesSwept(std::vector<uint32_t>& fragments) {
    std::sort(fragments.begin(), fragments.end(),
              [&](uint32_t x, uint32_t y) { return units_.fragments[x].lastToken < units_.fragments[y].lastToken; });
    size_t tokens = variableIds_.size();
    std::vector<int32_t> marks(tokens + 1, 0);
    auto mark = [&](size_t place, int32_t change) {
      for (; place <= tokens; place += place & (~place + 1)) marks[place] += change;
    };
    auto marked = [&](size_t place) {
      int64_t sum = 0;
      for (; place > 0; place -= place & (~place + 1)) sum += marks[place];
      return sum;
    };
    std::vector<uint32_t> latest;
    size_t next = 0;
    for (uint32_t token = 1; token <= tokens && next < fragments.size(); token++) {
      if (uint32_t id = variableIds_[token - 1]; id != 0) {
        if (id >= latest.size()) latest.resize(id + 1, 0);
        if (latest[id] != 0) mark(latest[id], -1);
        mark(token, 1);
        latest[id] = token;
      }
      for (; next < fragments.size() && units_.fragments[fragments[next]].lastToken == token; next++) {
        UnitFragment& fragment = units_.fragments[fragments[next]];
        fragment.variables = uint32_t(marked(token) - marked(fragment.firstToken - 1));
      }
    }
  }

  const UnitGrammar& grammar_;
  const UnitOptions& options_;
  const FlatTree& flat_;
  const std::vector<uint32_t>& variableIds_;
  const std::vector<IgnoreComment>& ignoreComments_;  ///< in token order
  SourceUnits& units_;
  std::unordered_map<uint32_t, uint32_t> attributesBefore_;  ///< a method's node: its attributes' node
  std::unordered_map<uint32_t, uint32_t> caseRunStarts_;     ///< a case after labels only: the first label
  uint32_t functionEnd_ = 0;  ///< where the functions met so far end: nodes before it lie inside one
  std::vector<uint32_t> kindTally_;
  /// Statement lists that are a whole block but no unit: try bodies and finally blocks.
  std::vector<bool> blocksWithoutUnit_;
  std::vector<bool> closuresWithHead_;  ///< closures whose unit starts at their static or attributes
  std::vector<int> touched_;
  KindPlaces kindPlaces_;
  PrefixHashes prefixHashes_;
  std::vector<uint32_t> seenAt_;
  uint32_t stamp_ = 0;
};

uint32_t countLines(const std::string& text) {
  if (text.empty()) return 0;
  uint32_t lines = 0;
  for (size_t i = 0; i < text.size(); i++) {
    // A lone CR ends a line as in PHP; CR LF is one end.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) lines++;
  }
  char last = text.back();
  return last == '\n' || last == '\r' ? lines : lines + 1;
}

}  // namespace

namespace {

/// The units of a parsed tree; the tree is deleted once laid out flat when
/// ownTree says it is ours.
SourceUnits unitsOfTree(const UnitGrammar& grammar, Tree* root, const UnitOptions& options, bool ownTree,
                        const std::vector<IgnoreComment>& ignoreComments) {
  SourceUnits units;
  units.parsed = true;
  std::vector<uint32_t> variableIds;
  FlatTree flat = Flattener(grammar, units).flatten(root, variableIds);
  // The flat tree holds all the units need: the tree can go before they are found.
  if (ownTree) delete root;
  UnitFinder(grammar, options, flat, variableIds, ignoreComments, units).findAll();
  return units;
}

}  // namespace

SourceUnits extractUnits(const UnitGrammar& grammar, Tree* root, const UnitOptions& options,
                         const std::vector<IgnoreComment>& ignoreComments) {
  return unitsOfTree(grammar, root, options, false, ignoreComments);
}

SourceUnits unitsOfFile(const UnitGrammar& grammar, const std::string& path, const UnitOptions& options) {
  std::string text, error;
  Tree* root = grammar.language().parseFile(path, &error, &text);
  if (root == nullptr) {
    SourceUnits failed;
    failed.file = path;
    failed.error = error;
    return failed;
  }
  const Language& language = grammar.language();
  std::vector<IgnoreComment> ignoreComments;
  if (language.takeIgnoreComments != nullptr) ignoreComments = language.takeIgnoreComments();
  SourceUnits units = unitsOfTree(grammar, root, options, true, ignoreComments);
  units.file = path;
  units.lineCount = countLines(text);
  return units;
}
