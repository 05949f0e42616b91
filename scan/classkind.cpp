#include "scan/classkind.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "scan/copycontext.h"

namespace {

// Of a data copy's words (the tokens that are neither separators nor what
// is assigned to), at least this share are literals: `'key' =>
// __('Label', 'domain'),` has 3 of 4, `const A = 1;` 1 of 1, markup
// printed (`echo '<p>' . __('Help') . '</p>';`) 3 of 4, a call on
// variables none.
constexpr double DATA_LITERAL_SHARE = 0.5;
// A one-statement body of at most this many tokens is a delegation or an
// accessor (`return $this->inner->find($id, $options);` has 14).
constexpr size_t DELEGATION_TOKENS = 24;
// What a constructor or setter assigns is a parameter or a constant: at
// most this many tokens after the `=` (`$a`, `[]`, `$a ?? null`).
constexpr size_t SIMPLE_VALUE_TOKENS = 4;
// A run of assignments without functions is boilerplate from this many on.
constexpr size_t FEWEST_ASSIGNMENTS = 3;
// A run of statements of one shape, names, variables and literals aside, is
// boilerplate from this many on, when three in four of them are of it.
constexpr size_t FEWEST_ALIKE = 4;

const char* const kNoNames[] = {nullptr};

KindSet setOf(const NodeKinds& kinds, const char* const* names) {
  return KindSet(kinds, names != nullptr ? names : kNoNames);
}

int idOf(const NodeKinds& kinds, const char* name) { return name != nullptr ? kinds.id(name) : -1; }

// The language's tokens, looked up once per class.
struct Tokens {
  const Language& language;
  KindSet control, typeParents, separators, literals, names, variables, opens, declarations, functionNodes;
  int function, close, end, assign;

  explicit Tokens(const Language& language)
      : language(language),
        control(setOf(language.kinds(), language.codeKinds.control)),
        typeParents(setOf(language.kinds(), language.codeKinds.typeParents)),
        separators(setOf(language.kinds(), language.codeKinds.separators)),
        literals(setOf(language.kinds(), language.folding.literals)),
        names(setOf(language.kinds(), language.folding.names)),
        variables(setOf(language.kinds(), language.folding.variables)),
        opens(setOf(language.kinds(), language.codeKinds.opens)),
        declarations(setOf(language.kinds(), language.codeKinds.declarations)),
        functionNodes(setOf(language.kinds(), language.codeKinds.functions)),
        function(idOf(language.kinds(), language.codeKinds.function)),
        close(idOf(language.kinds(), language.codeKinds.close)),
        end(idOf(language.kinds(), language.codeKinds.end)),
        assign(idOf(language.kinds(), language.codeKinds.assign)) {}

  // A branch, loop or catch: a control token outside a type.
  bool isControl(Tree* token) const {
    return control.contains(token) && (token->parent == nullptr || !typeParents.contains(token->parent));
  }
  bool known() const {
    return (function >= 0 || language.codeKinds.functions != nullptr) && close >= 0 && end >= 0 && assign >= 0;
  }
  bool isLiteral(Tree* token) const {
    if (literals.contains(token)) return true;
    // Constant words are short: the others are not worth a copy in lower case.
    constexpr size_t LONGEST_CONSTANT_WORD = 8;
    if (!names.contains(token) || token->toTerminal() == nullptr) return false;
    if (token->toTerminal()->value->size() > LONGEST_CONSTANT_WORD) return false;
    std::string word = *token->toTerminal()->value;
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    return namedIn(language.folding.constantWords, word);
  }
};

// A copy's tokens, [from, to) of its file's.
struct Span {
  const std::vector<Tree*>& tokens;
  size_t from, to;
  Tree* at(size_t i) const { return tokens[i]; }
};

bool holdsControl(const Tokens& t, const Span& span, size_t from, size_t to) {
  for (size_t i = from; i < to; i++)
    if (t.isControl(span.at(i))) return true;
  return false;
}

bool isData(const Tokens& t, const Span& span) {
  if (holdsControl(t, span, span.from, span.to)) return false;
  size_t words = 0, literals = 0;
  for (size_t i = span.from; i < span.to; i++) {
    // What is assigned to names an entry (`const A = 1;`, `$x = 'text';`): the value is the word.
    bool assignedTo = i + 1 < span.to && span.at(i + 1)->type == t.assign;
    if (t.separators.contains(span.at(i)) || assignedTo) continue;
    words++;
    literals += t.isLiteral(span.at(i));
  }
  return words > 0 && double(literals) >= DATA_LITERAL_SHARE * double(words);
}

// The statements of [from, to), split at the statement ends, each as its
// [first, end) token range; false when a brace opens among them or
// tokens are left after the last end.
bool flatStatements(const Tokens& t, const Span& span, size_t from, size_t to,
                    std::vector<std::pair<size_t, size_t>>& statements) {
  size_t first = from;
  for (size_t i = from; i < to; i++) {
    if (t.opens.contains(span.at(i)) || span.at(i)->type == t.close) return false;
    if (span.at(i)->type == t.end) statements.emplace_back(first, i), first = i + 1;
  }
  return first == to;
}

// `$this->a = $a`: a target, `=`, and a value of a few tokens.
bool isSimpleAssignment(const Tokens& t, const Span& span, std::pair<size_t, size_t> statement) {
  for (size_t i = statement.first; i < statement.second; i++)
    if (span.at(i)->type == t.assign) return i > statement.first && statement.second - i - 1 <= SIMPLE_VALUE_TOKENS;
  return false;
}

// A body that only assigns simple values, with at most one other short
// statement (a parent constructor's call, a `return $this`, a delegation).
bool isTrivialBody(const Tokens& t, const Span& span, size_t from, size_t to) {
  std::vector<std::pair<size_t, size_t>> statements;
  if (holdsControl(t, span, from, to) || !flatStatements(t, span, from, to, statements)) return false;
  size_t others = 0;
  for (auto statement : statements)
    if (!isSimpleAssignment(t, span, statement))
      if (++others > 1 || statement.second - statement.first > DELEGATION_TOKENS) return false;
  return true;
}

// Past the function whose token is at `at`: the index after its body (or
// its `;` when it has none); 0 when its body is not trivial or does not end
// in the span.
size_t pastTrivialFunction(const Tokens& t, const Span& span, size_t at) {
  int parentheses = 0;
  for (size_t i = at + 1; i < span.to; i++) {
    const std::string* text = span.at(i)->toTerminal() != nullptr ? span.at(i)->toTerminal()->value : nullptr;
    if (text != nullptr && *text == "(") parentheses++;
    if (text != nullptr && *text == ")") parentheses--;
    if (parentheses != 0) continue;
    if (span.at(i)->type == t.end) return i + 1;  // abstract: no body
    if (!t.opens.contains(span.at(i))) continue;
    int depth = 0;
    for (size_t j = i; j < span.to; j++) {
      depth += t.opens.contains(span.at(j)) ? 1 : span.at(j)->type == t.close ? -1 : 0;
      if (depth == 0) return isTrivialBody(t, span, i + 1, j) ? j + 1 : 0;
    }
    return 0;
  }
  return 0;
}

// A function with a name: a closure is part of the statement around it.
bool isNamedFunction(const Tokens& t, const Span& span, size_t at) {
  for (size_t i = at + 1; i < span.to && i <= at + 2; i++)
    if (t.names.contains(span.at(i))) return true;
  return false;
}

// The statement's token kinds, names, variables and literals each folded into one.
std::vector<int> shapeOf(const Tokens& t, const Span& span, std::pair<size_t, size_t> statement) {
  std::vector<int> shape;
  for (size_t i = statement.first; i < statement.second; i++) {
    Tree* token = span.at(i);
    shape.push_back(t.names.contains(token) ? -1 : t.variables.contains(token) ? -2 : t.isLiteral(token) ? -3 : token->type);
  }
  return shape;
}

// Three in four or more of the statements, FEWEST_ALIKE at least, of one
// shape: `$REV = $INPUT->int('rev');`, `$DATE = $INPUT->str('at');`, ...
bool isOneShapeList(const Tokens& t, const Span& span, const std::vector<std::pair<size_t, size_t>>& statements) {
  if (statements.size() < FEWEST_ALIKE) return false;
  std::map<std::vector<int>, size_t> shapes;
  size_t most = 0;
  for (auto statement : statements) most = std::max(most, ++shapes[shapeOf(t, span, statement)]);
  return 4 * most >= 3 * statements.size();
}

// Whether a function or method begins at the token: the language's
// function token with a name after it, or the first token of a node of a
// function kind.
bool beginsFunction(const Tokens& t, const Span& span, size_t at) {
  Tree* token = span.at(at);
  if (token->type == t.function) return isNamedFunction(t, span, at);
  for (Tree* node = token->parent; node != nullptr && node->getLeftMostChild() == token; node = node->parent)
    if (t.functionNodes.contains(node)) return true;
  return false;
}

bool isBoilerplate(const Tokens& t, const Span& span, const CopyTokens& copy) {
  size_t functions = 0;
  bool statementsOutside = false;  // other than declarations
  for (size_t i = span.from; i < span.to;) {
    Tree* token = span.at(i);
    if (beginsFunction(t, span, i)) {
      size_t past = pastTrivialFunction(t, span, i);
      if (past == 0) return false;
      functions++;
      i = past;
      continue;
    }
    if (t.isControl(token)) return false;
    if (token->type == t.end && (token->parent == nullptr || !t.declarations.contains(token->parent)))
      statementsOutside = true;
    i++;
  }
  if (functions > 0 && !statementsOutside) return true;
  if (isUniformList(t.language, span.tokens, copy.range)) return true;
  std::vector<std::pair<size_t, size_t>> statements;
  if (!flatStatements(t, span, span.from, span.to, statements)) return false;
  if (isOneShapeList(t, span, statements)) return true;
  return statements.size() >= FEWEST_ASSIGNMENTS &&
         std::all_of(statements.begin(), statements.end(),
                     [&](auto statement) { return isSimpleAssignment(t, span, statement); });
}

CodeKind kindOf(const Tokens& t, const CopyTokens& copy) {
  if (copy.tokens == nullptr || !t.known() || copy.range.first < 1 || copy.range.second < copy.range.first) return CodeKind::CODE;
  size_t to = std::min(size_t(copy.range.second), copy.tokens->size());
  Span span{*copy.tokens, size_t(copy.range.first - 1), to};
  if (span.from >= span.to) return CodeKind::CODE;
  if (isData(t, span) || hasGeneratedNotice(copy.file)) return CodeKind::DATA;
  if (isBoilerplate(t, span, copy)) return CodeKind::BOILERPLATE;
  return CodeKind::CODE;
}

}  // namespace

CodeKind kindOfCopy(const Language& language, const CopyTokens& copy) { return kindOf(Tokens(language), copy); }

CodeKind kindOfClass(const Language& language, const std::vector<CopyTokens>& copies) {
  Tokens t(language);
  size_t data = 0, boilerplate = 0;
  for (const CopyTokens& copy : copies) {
    CodeKind kind = kindOf(t, copy);
    if (kind == CodeKind::CODE) return CodeKind::CODE;
    (kind == CodeKind::DATA ? data : boilerplate)++;
  }
  if (copies.empty()) return CodeKind::CODE;
  return data > boilerplate ? CodeKind::DATA : CodeKind::BOILERPLATE;
}

bool headHoldsAny(const std::string& file, std::initializer_list<const char*> phrases) {
  std::ifstream in(file);
  std::string head(2048, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* phrase : phrases)
    if (head.find(phrase) != std::string::npos) return true;
  return false;
}

bool hasGeneratedNotice(const std::string& file) {
  // "generated by" alone names what code makes as often as who made the
  // file ("archives generated by PclZip"), and "do not edit" stands in
  // configuration stubs: bench/judged-kinds-tuning.md.
  return headHoldsAny(file, {"@generated", "autogenerated", "auto-generated", "automatically generated",
                             "this file was generated", "this file is generated", "code generated by"});
}
