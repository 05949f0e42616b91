#include "cparse/readings.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace cparse {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void blank(std::string& text, size_t from, size_t to) {
  for (size_t i = from; i < to; i++)
    if (text[i] != '\n') text[i] = ' ';
}

// The directive word of a line ("if", "else"...) and, after it, the rest.
std::string directiveOf(const std::string& line, std::string* rest) {
  size_t at = 0;
  while (at < line.size() && isSpace(line[at])) at++;
  if (at == line.size() || line[at] != '#') return "";
  at++;
  while (at < line.size() && isSpace(line[at])) at++;
  size_t end = at;
  while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) end++;
  size_t restAt = end;
  while (restAt < line.size() && isSpace(line[restAt])) restAt++;
  *rest = line.substr(restAt);
  return line.substr(at, end - at);
}

bool isFalse(const std::string& condition) {
  return condition.compare(0, 1, "0") == 0 && (condition.size() == 1 || !isWordChar(condition[1]));
}

// __cplusplus, defined(__cplusplus), defined __cplusplus: never so in C.
bool namesCPlusPlus(std::string condition) {
  std::erase_if(condition, [](char c) { return isSpace(c) || c == '(' || c == ')'; });
  if (condition.compare(0, 7, "defined") == 0) condition.erase(0, 7);
  size_t end = 0;
  while (end < condition.size() && isWordChar(condition[end])) end++;
  return condition.compare(0, end, "__cplusplus") == 0 && end == 11 &&
         (end == condition.size() || condition.compare(end, 2, "//") == 0 || condition.compare(end, 2, "/*") == 0);
}

// Whether a conditional's first branch is read: all but "#if 0" and
// C++'s own.
bool firstBranchRead(const std::string& word, const std::string& condition) {
  if (word == "ifndef") return true;
  if (word == "ifdef") return !namesCPlusPlus(condition);
  return !isFalse(condition) && !namesCPlusPlus(condition);
}

// ---- a token stream that skips comments, strings and directives

struct Token {
  size_t start, end;
  bool word;
  bool firstOnLine;
  size_t column;
};

/// A directive's bytes, its continued lines included.
struct Directive {
  size_t start, end;
};

std::vector<Token> tokensOf(const std::string& text, std::vector<Directive>* directives = nullptr) {
  std::vector<Token> tokens;
  size_t at = 0, lineStart = 0;
  bool lineHasToken = false;
  while (at < text.size()) {
    char c = text[at];
    if (c == '\n') {
      lineStart = ++at;
      lineHasToken = false;
      continue;
    }
    if (isSpace(c)) {
      at++;
      continue;
    }
    if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
      while (at < text.size() && text[at] != '\n') at++;
      continue;
    }
    if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      size_t end = text.find("*/", at + 2);
      at = end == std::string::npos ? text.size() : end + 2;
      continue;
    }
    if (c == '#' && !lineHasToken) {
      // A directive runs to the end of its line, continued lines included.
      size_t start = at;
      while (at < text.size() && (text[at] != '\n' || text[at - 1] == '\\')) at++;
      if (directives != nullptr) directives->push_back({start, at});
      continue;
    }
    Token token{at, at + 1, false, !lineHasToken, at - lineStart};
    if (c == '"' || c == '\'') {
      size_t end = at + 1;
      while (end < text.size() && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      token.end = std::min(end + 1, text.size());
    } else if (isWordChar(c)) {
      size_t end = at;
      while (end < text.size() && isWordChar(text[end])) end++;
      token.end = end;
      token.word = !std::isdigit(static_cast<unsigned char>(c));
    }
    tokens.push_back(token);
    lineHasToken = true;
    at = token.end;
  }
  return tokens;
}

const char* const kTypeWords[] = {"int", "char", "void", "long", "short", "unsigned", "signed", "float", "double",
                                  "struct", "union", "enum", "const", "volatile", "_Bool", nullptr};

class MacroReader {
 public:
  explicit MacroReader(std::string& text) : text_(text), tokens_(tokensOf(text, &directives_)) {}
  /// Blanks GNU attributes, so that the rules after see the words around
  /// one as neighbours (`NORETURN __attribute__((...)) void f`).
  void blankAttributes();
  void run();

 private:
  char at(size_t i) const { return i < tokens_.size() ? text_[tokens_[i].start] : '\0'; }
  /// The first character of the last token before i that is not blanked;
  /// atStart when none is.
  char previous(size_t i, char atStart) const {
    // A bounded look back keeps the reading linear.
    for (size_t looked = 0; i-- > 0 && looked < 64; looked++)
      if (text_[tokens_[i].start] != ' ') return text_[tokens_[i].start];
    return i == static_cast<size_t>(-1) ? atStart : ' ';
  }
  bool word(size_t i) const { return i < tokens_.size() && tokens_[i].word; }
  bool inCapitals(size_t i) const;
  bool isKeyword(size_t i) const;
  /// The token closing the parenthesis that token i opens; tokens_.size() when none.
  size_t closing(size_t i) const;
  /// Blanks tokens from to to; no rule reads them again.
  void blankTokens(size_t from, size_t to) {
    blank(text_, tokens_[from].start, tokens_[to].end);
    for (size_t i = from; i <= to; i++) tokens_[i].word = false;
  }
  bool prototypeWrapper(size_t i);
  bool wordInCapitals(size_t i);
  bool is(size_t i, const char* const* words) const;
  bool specifierMacro(size_t i);
  bool leadingMacro(size_t i);
  bool attributeMacro(size_t i);
  bool statementMacro(size_t i);
  bool betweenTypeAndName(size_t i);
  bool typeArguments(size_t i);
  bool namesAType(size_t start, size_t end) const;
  bool operatorAlone(size_t start, size_t end) const;
  bool attribute(size_t i);
  bool definingMacro(size_t i);
  bool loopHead(size_t i);
  bool computedGoto(size_t i);
  bool stringMacroRun(size_t i);
  bool platformTest(size_t i);
  bool functionMacro(size_t i);
  bool aloneAtMargin(size_t i) const {
    return tokens_[i].firstOnLine && tokens_[i].column == 0 && (i + 1 == tokens_.size() || tokens_[i + 1].firstOnLine);
  }
  bool qualifierMacro(size_t i);
  bool labelAddress(size_t i);
  bool oldStyleParameters(size_t i);
  /// The token closing the parenthesis token i opens, across semicolons
  /// and balanced braces; tokens_.size() when none.
  size_t closingAcross(size_t i) const;
  bool isString(size_t i) const { return at(i) == '"'; }
  bool macroHoldingStatements(size_t i);
  bool callBesideString(size_t i);
  bool callAfterDeclarator(size_t i);
  bool enumeratorCall(size_t i);
  bool inEnum() const { return !enums_.empty() && enums_.back(); }
  /// Whether the brace token i opens an enumeration's body.
  bool opensEnum(size_t i) const;

  std::string& text_;
  std::vector<Directive> directives_;  ///< before tokens_, which fills it
  std::vector<Token> tokens_;
  size_t nextDirective_ = 0;
  /// Blanks the directives before token i that tree-sitter cannot place:
  /// #define and #undef inside braces, where an enumeration or an
  /// initializer cannot hold them, and null directives ("#  /* x */").
  void blankDefinitionsBefore(size_t i);
  int depth_ = 0;        ///< of braces
  std::vector<bool> enums_;  ///< of each open brace, whether an enumeration's
  int parentheses_ = 0;  ///< open ones
};

bool MacroReader::inCapitals(size_t i) const {
  if (!word(i) || tokens_[i].end - tokens_[i].start < 2) return false;
  bool letter = false;
  for (size_t c = tokens_[i].start; c < tokens_[i].end; c++) {
    if (std::islower(static_cast<unsigned char>(text_[c]))) return false;
    letter = letter || std::isupper(static_cast<unsigned char>(text_[c]));
  }
  return letter;
}

size_t MacroReader::closing(size_t i) const {
  int open = 0;
  for (size_t j = i; j < tokens_.size(); j++) {
    char c = at(j);
    if (c == '(') open++;
    if (c == ')' && --open == 0) return j;
    if (c == ';' || c == '{' || c == '}') break;
  }
  return tokens_.size();
}

// OF((int a, char *b)) as (int a, char *b).
bool MacroReader::prototypeWrapper(size_t i) {
  if (depth_ != 0 || !word(i) || isKeyword(i) || at(i + 1) != '(' || at(i + 2) != '(') return false;
  size_t outer = closing(i + 1), inner = closing(i + 2);
  if (outer >= tokens_.size() || inner + 1 != outer) return false;
  blankTokens(i, i + 1);
  blankTokens(outer, outer);
  return true;
}

// ZEXTERN int ZEXPORT f: a word in capitals between the specifiers, before
// another word; before a star only after a type (`unsigned char FAR *p`),
// since `static FILE *f` names a type.
bool MacroReader::wordInCapitals(size_t i) {
  static const char* const notTypes[] = {"static", "extern", "inline", "const", "volatile", "register",
                                         "struct", "union", "enum", "typedef", "return", "sizeof", nullptr};
  static const char* const qualifiers[] = {"const", "volatile", nullptr};
  // code const FAR *p, and outside functions code FAR * FAR *t.
  bool afterTypeWord = i > 0 && word(i - 1) && !is(i - 1, notTypes) && !isKeyword(i - 1);
  bool afterQualifiedType = i > 1 && is(i - 1, qualifiers) && word(i - 2) && !is(i - 2, notTypes) && !isKeyword(i - 2);
  bool afterType = afterTypeWord || afterQualifiedType || (i > 0 && depth_ == 0 && at(i - 1) == '*');
  // typedef BOOL (WINAPI *fn)(void): a calling convention's macro.
  bool convention = depth_ == 0 && i > 0 && at(i - 1) == '(' && at(i + 1) == '*' && word(i + 2) &&
                    at(i + 3) == ')' && at(i + 4) == '(';
  if (!inCapitals(i) || !(word(i + 1) || (at(i + 1) == '*' && (afterType || convention)))) return false;
  // An enumerator, or the type of `typedef SOCKET sock_t;` and `HANDLE h;`.
  static const char* const typedefWord[] = {"typedef", nullptr};
  // Not `Obj *CONST objv[]`, nor `} FAR ct_data;` after a structure's body.
  bool startsDeclaration =
      i == 0 || !(at(i - 1) == '*' || afterTypeWord || (at(i - 1) == '}' && !tokens_[i].firstOnLine));
  bool namesTheDeclarator = startsDeclaration && word(i + 1) && !is(i + 1, kTypeWords) &&
                            std::strchr(";,=[)", at(i + 2)) != nullptr;
  if (inEnum() || (i > 0 && is(i - 1, typedefWord)) || namesTheDeclarator) return false;
  char before = i == 0 ? ';' : at(i - 1);
  if (!(i == 0 || word(i - 1) || before == ';' || before == '}' || before == '{' || before == '*' ||
        (parentheses_ > 0 && (before == '(' || before == ',')) || convention))
    return false;
  blankTokens(i, i);
  return true;
}

bool MacroReader::is(size_t i, const char* const* words) const {
  if (!word(i)) return false;
  size_t length = tokens_[i].end - tokens_[i].start;
  for (const char* const* at = words; *at != nullptr; at++)
    if (std::strlen(*at) == length && text_.compare(tokens_[i].start, length, *at) == 0) return true;
  return false;
}

// l_sinline int f, static redisAtomic size_t n: a lower-case word that
// stands where a declaration starts, before a type's keyword.
bool MacroReader::specifierMacro(size_t i) {
  static const char* const types[] = {"int", "char", "void", "long", "short", "unsigned", "signed", "float",
                                      "double", "struct", "union", "enum", "_Bool", "bool", "size_t",
                                      "ssize_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "int64_t",
                                      "int32_t", nullptr};
  static const char* const storage[] = {"static", "extern", "inline", "__inline", "__inline__", nullptr};
  // Not a qualifier: `const struct s *p` is a declaration as written.
  if (isKeyword(i) || is(i, types) || is(i, kTypeWords) || is(i, storage) || !is(i + 1, types)) return false;
  char before = i == 0 ? ';' : at(i - 1);
  if (!(i == 0 || is(i - 1, storage) || before == ';' || before == '}' || before == '{')) return false;
  blankTokens(i, i);
  return true;
}

// local block_state deflate_stored(...), local inline size_t map(...): a
// lower-case word heading a line outside functions that opens a declaration
// of more names than a type and a declarator take.
bool MacroReader::leadingMacro(size_t i) {
  static const char* const qualifiers[] = {"static", "extern", "inline", "__inline", "__inline__", "const",
                                           "volatile", "register", "unsigned", "signed", "long", "short",
                                           nullptr};
  if (depth_ != 0 || parentheses_ != 0 || !tokens_[i].firstOnLine || isKeyword(i) || is(i, kTypeWords) ||
      is(i, qualifiers) || inCapitals(i))
    return false;
  int names = 0;
  bool typeKeyword = false;
  for (size_t j = i; j < tokens_.size() && (word(j) || at(j) == '*'); j++) {
    if (!word(j) || (at(j + 1) == '(' && at(j + 2) == '(')) continue;
    if (is(j, kTypeWords)) typeKeyword = true;
    else if (!is(j, qualifiers) && !isKeyword(j)) names++;
  }
  if (names <= (typeKeyword ? 1 : 2)) return false;
  blankTokens(i, i);
  return true;
}

// int flag UNUSED, and f(void) REDISMODULE_ATTR; and f(a) internal_function;
// a word after a declarator: after a parameter's name (in capitals), or
// after a parameter list before its end.
bool MacroReader::attributeMacro(size_t i) {
  char before = i == 0 ? '\0' : at(i - 1), after = at(i + 1);
  bool closes = after == ';' || after == ',' || after == ')' || after == '{';
  // Only outside functions: inside, `(Vdbe *)p;` is a cast's operand.
  if (depth_ != 0 || isKeyword(i) || !closes || i == 0) return false;
  bool afterName = parentheses_ > 0 && inCapitals(i) && word(i - 1) && !isKeyword(i - 1) &&
                   (after == ',' || after == ')');
  bool afterParameters = before == ')' && (after == ';' || after == '{');
  if (!afterName && !afterParameters) return false;
  blankTokens(i, i);
  return true;
}

// static reg_errcode_t internal_function f (: a word between a type and a
// function's name.
bool MacroReader::betweenTypeAndName(size_t i) {
  static const char* const notTypes[] = {"static", "extern", "inline", "const", "volatile", "register",
                                         "struct", "union", "enum", "typedef", "return", nullptr};
  // Not `size_t n INIT(0)`: a call in capitals after the name is a macro's.
  if (depth_ != 0 || i == 0 || isKeyword(i) || is(i, kTypeWords) || !word(i - 1) || is(i - 1, notTypes) ||
      isKeyword(i - 1) || !word(i + 1) || inCapitals(i + 1) || is(i + 1, kTypeWords) || isKeyword(i + 1) || at(i + 2) != '(' || at(i + 3) == '(')
    return false;
  blankTokens(i, i);
  return true;
}

// size_t, uint64_t *, Proto *, const char *: a word ending in _t alone, or
// words before one or more stars and nothing else (no expression ends in a
// star).
bool MacroReader::namesAType(size_t start, size_t end) const {
  if (!word(start)) return false;
  size_t stars = start;
  while (stars < end && word(stars)) stars++;
  for (size_t i = stars; i < end; i++)
    if (at(i) != '*') return false;
  if (stars < end) return true;
  return stars == start + 1 && tokens_[start].end - tokens_[start].start >= 3 &&
         text_.compare(tokens_[start].end - 2, 2, "_t") == 0;
}

// The `+` of intop(+, a, b): an operator alone as an argument.
bool MacroReader::operatorAlone(size_t start, size_t end) const {
  auto sign = [this](size_t k) { return at(k) != '\0' && std::strchr("+-*/%&|^<>=!", at(k)) != nullptr; };
  bool twoSigns = end == start + 2 && sign(start + 1) && tokens_[start + 1].start == tokens_[start].end;  // <<
  return (end == start + 1 || twoSigns) && sign(start);
}

// __attribute__((aligned(8))): blanked whole, wherever it stands; so are
// the calling conventions of Windows' compilers (`struct tm *__cdecl f`).
bool MacroReader::attribute(size_t i) {
  static const char* const conventions[] = {"__cdecl", "_cdecl", "_Cdecl", "__stdcall", "_stdcall", "__fastcall",
                                            "__pascal", "_pascal", nullptr};
  if (is(i, conventions)) {
    blankTokens(i, i);
    return true;
  }
  static const char* const attributeWords[] = {"__attribute__", "__attribute", nullptr};
  if (!is(i, attributeWords) || at(i + 1) != '(') return false;
  size_t close = closing(i + 1);
  if (close >= tokens_.size()) return false;
  blankTokens(i, close);
  return true;
}

// va_arg(ap, int *), list_entry(p, struct item, list): an argument that is
// a type, which only a macro takes; blanked with its comma.
bool MacroReader::typeArguments(size_t i) {
  // Outside functions the parentheses are a declarator's parameters, but
  // for a call at the margin ending in a semicolon (`define_slab(name,
  // struct item *);`), which no declaration is.
  bool definesAtMargin = depth_ == 0 && tokens_[i].firstOnLine && tokens_[i].column == 0;
  // GNU's builtins that take a type, which tree-sitter reads as calls.
  static const char* const takesAType[] = {"__builtin_va_arg", "__builtin_offsetof", "__builtin_types_compatible_p",
                                           nullptr};
  if ((depth_ == 0 && !definesAtMargin) || (isKeyword(i) && !is(i, takesAType)) || at(i + 1) != '(') return false;
  size_t close = closing(i + 1);
  if (close >= tokens_.size() || (definesAtMargin && at(close + 1) != ';')) return false;
  static const char* const storage[] = {"static", "extern", "inline", nullptr};
  struct Argument {
    size_t start, end;  ///< tokens; end is the comma or the closing parenthesis
    bool blanked;
  };
  std::vector<Argument> arguments;
  size_t start = i + 2;
  int nested = 0;
  for (size_t j = i + 2; j <= close; j++) {
    char c = at(j);
    if (c == '(' || c == '[') nested++;
    if ((c == ')' || c == ']') && j < close) nested--;
    if (nested > 0 || (c != ',' && j != close)) continue;
    bool type = start < j && (is(start, kTypeWords) || is(start, storage) || namesAType(start, j) ||
                              operatorAlone(start, j));
    arguments.push_back({start, j, type});
    start = j + 1;
  }
  bool any = false;
  for (size_t a = 0; a < arguments.size(); a++) {
    // A comma stays only between a kept argument and a kept one after it.
    bool keptAfter = false;
    for (size_t b = a + 1; b < arguments.size() && !keptAfter; b++) keptAfter = !arguments[b].blanked;
    if (arguments[a].blanked) {
      blankTokens(arguments[a].start, arguments[a].end - 1);
      any = true;
    }
    if (arguments[a].end != close && (arguments[a].blanked || !keptAfter))
      blankTokens(arguments[a].end, arguments[a].end);
  }
  return any;
}

// ParseCTX_FETCH alone on its line in a function: a statement's macro
// written without a semicolon.
bool MacroReader::statementMacro(size_t i) {
  if (depth_ == 0 || isKeyword(i) || !tokens_[i].firstOnLine || i + 1 >= tokens_.size() ||
      !tokens_[i + 1].firstOnLine)
    return false;
  char before = previous(i, '\0');
  if (before != ';' && before != '{' && before != '}') return false;
  blankTokens(i, i);
  return true;
}

// A call or a word in capitals alone at the margin, outside any function,
// not followed by what would make it a declaration's head.
bool MacroReader::definingMacro(size_t i) {
  if (depth_ != 0 || !word(i) || isKeyword(i) || !tokens_[i].firstOnLine || tokens_[i].column != 0) return false;
  // static DEFINE_PATH(name, "x"): the storage class goes with the macro.
  static const char* const storage[] = {"static", "extern", nullptr};
  size_t head = i;
  if (is(i, storage) && inCapitals(i + 1) && at(i + 2) == '(' && !tokens_[i + 1].firstOnLine) i++;
  size_t last = i;
  if (at(i + 1) == '(') last = closing(i + 1);
  else if (!inCapitals(i)) return false;
  if (last >= tokens_.size()) return false;
  size_t next = last + 1;
  if (next < tokens_.size() && !tokens_[next].firstOnLine) return false;
  char c = at(next);
  if (c == '{' || c == ';' || c == ',' || c == '=' || c == '(' || c == ')') return false;
  if (last == i && word(next) && !tokens_[next].firstOnLine) return false;
  blankTokens(head, last);
  return true;
}

size_t MacroReader::closingAcross(size_t i) const {
  int parentheses = 0, braces = 0;
  for (size_t j = i; j < tokens_.size(); j++) {
    char c = at(j);
    if (c == '(') parentheses++;
    if (c == '{') braces++;
    if ((c == '}' && --braces < 0) || (c == ';' && parentheses == 0)) break;
    if (c == ')' && --parentheses == 0) return braces == 0 ? j : tokens_.size();
  }
  return tokens_.size();
}

// MUTEX_LOGIC( sqlite3_mutex *m; ), IGNORE_DEPRECATION( f(); g(); ): a
// macro heading a statement inside a function whose argument holds whole
// statements or an assignment's start, read as what it holds;
// IOTRACE(("%d", n)) ending its block without a semicolon, blanked.
bool MacroReader::macroHoldingStatements(size_t i) {
  // At the margin, one holding a declaration: DECLARE(const int t[N];).
  bool atMargin = depth_ == 0 && tokens_[i].firstOnLine && tokens_[i].column == 0;
  if ((depth_ == 0 && !atMargin) || isKeyword(i) || at(i + 1) != '(') return false;
  char before = previous(i, '\0');
  if (before != '\0' && before != ';' && before != '{' && before != '}' && before != ':') return false;
  size_t close = closingAcross(i + 1);
  if (close >= tokens_.size()) return false;
  if (!atMargin && at(close + 1) == '}' && closing(i + 1) == close) {
    blankTokens(i, close);
    return true;
  }
  bool statements = false;
  int nested = 0;
  for (size_t j = i + 2; j < close && !statements; j++) {
    char c = at(j);
    if (c == '(') nested++;
    if (c == ')') nested--;
    statements = c == '{' || (c == ';' && nested == 0);
  }
  // TESTONLY( rc = ) f(x);: the start of an assignment.
  statements = statements || (close > i + 2 && at(close - 1) == '=' && at(close - 2) != '=');
  if (!statements) return false;
  blankTokens(i, i + 1);
  blankTokens(close, close);
  return true;
}

// "must be " LUA_QL("x") " here": a macro's call in capitals beside a
// string literal, which expands to one.
bool MacroReader::callBesideString(size_t i) {
  if (!inCapitals(i) || at(i + 1) != '(') return false;
  size_t close = closing(i + 1);
  if (close >= tokens_.size() || !((i > 0 && isString(i - 1)) || isString(close + 1))) return false;
  blankTokens(i, close);
  return true;
}

// size_t n SILENCE_INIT(0);, void f(int) FORMAT_PRINTF(1, 2);: a call in
// capitals after a declarator, before what ends it.
bool MacroReader::callAfterDeclarator(size_t i) {
  if (!inCapitals(i) || at(i + 1) != '(' || i == 0) return false;
  char before = at(i - 1);
  // Inside a function `(T) MAX(a, b)` is a cast's operand.
  bool afterDeclarator = (word(i - 1) && !isKeyword(i - 1)) || before == ']' || (before == ')' && depth_ == 0);
  if (!afterDeclarator && !(depth_ == 0 && before == '*')) return false;
  size_t close = closing(i + 1);
  if (close >= tokens_.size()) return false;
  char after = at(close + 1);
  // int DEPRECATED(1) f(void), char *FORMAT_ARG(3)\nf(void), static inline
  // PRESERVING(1) const char *f(void): among a definition's specifiers.
  static const char* const specifiers[] = {"static", "inline", "extern", "__inline", "__inline__", nullptr};
  bool beforeName = depth_ == 0 && word(close + 1) && (at(close + 2) == '(' || is(i - 1, specifiers));
  if (after != ';' && after != ',' && after != '=' && after != '{' && after != ')' && !beforeName) return false;
  blankTokens(i, close);
  return true;
}

// __builtin_available(macOS 10.12, *): clang's test of the platform,
// whose arguments are no expressions, read as a call without them.
bool MacroReader::platformTest(size_t i) {
  static const char* const tests[] = {"__builtin_available", nullptr};
  if (!is(i, tests) || at(i + 1) != '(') return false;
  size_t close = closing(i + 1);
  if (close >= tokens_.size() || close == i + 2) return false;
  blankTokens(i + 2, close - 1);
  return true;
}

// x = VERSION BUILD_ID SHA1;, f(path, SEP SEP): words in capitals side by
// side where an expression stands, macros for strings that join; all but
// the first blanked.
bool MacroReader::stringMacroRun(size_t i) {
  if (depth_ == 0 || !inCapitals(i) || !inCapitals(i + 1) || i == 0 || std::strchr("(,=", at(i - 1)) == nullptr)
    return false;
  size_t end = i + 1;
  while (inCapitals(end)) end++;
  if (std::strchr("),;", at(end)) == nullptr || at(end) == '\0') return false;
  blankTokens(i + 1, end - 1);
  return true;
}

// goto *table[op]; and &&label: GNU's labels as values, read as the
// expression alone and the label's name.
bool MacroReader::computedGoto(size_t i) {
  static const char* const gotoWord[] = {"goto", nullptr};
  if (depth_ == 0 || !is(i, gotoWord) || at(i + 1) != '*') return false;
  blankTokens(i, i + 1);
  return true;
}

bool MacroReader::labelAddress(size_t i) {
  if (depth_ == 0 || i == 0 || at(i) != '&' || at(i + 1) != '&' || tokens_[i + 1].start != tokens_[i].end ||
      !word(i + 2) || std::strchr("{,(=", at(i - 1)) == nullptr || at(i - 1) == '\0')
    return false;
  blankTokens(i, i + 1);
  return true;
}

// UNITTEST_START { ... } or UNITTEST_START ...statements... UNITTEST_STOP:
// a word in capitals alone at the margin that opens a function's body,
// and (without braces of its own) one that closes it. The opening word's
// end is overwritten with "(_)" or "(_){", the closing one with "}": the
// word reads as the type of a definition whose declarator is the
// placeholder `_`, as tree-sitter reads `TEST_BEGIN(name) {`.
bool MacroReader::functionMacro(size_t i) {
  size_t length = tokens_[i].end - tokens_[i].start;
  if (depth_ != 0 || !inCapitals(i) || length < 5 || !aloneAtMargin(i) || i + 1 >= tokens_.size()) return false;
  if (at(i + 1) == '{' && tokens_[i + 1].column == 0) {
    text_.replace(tokens_[i].end - 3, 3, "(_)");
    return true;
  }
  if (tokens_[i + 1].column == 0) return false;
  // The closing word: the next token at the margin, with the braces between balanced.
  int braces = 0;
  size_t j = i + 1;
  for (; j < tokens_.size() && !(tokens_[j].firstOnLine && tokens_[j].column == 0); j++) {
    if (at(j) == '{') braces++;
    if (at(j) == '}' && --braces < 0) return false;
  }
  if (j >= tokens_.size() || braces != 0 || !inCapitals(j) || !aloneAtMargin(j)) return false;
  text_.replace(tokens_[i].end - 4, 4, "(_){");
  blankTokens(j, j);
  text_[tokens_[j].start] = '}';
  return true;
}

// char *alloc(q, n) void *q; unsigned n; {: a definition with its
// parameters declared after the list, which tree-sitter reads only after a
// plain declarator; the declarations are blanked, the names kept.
bool MacroReader::oldStyleParameters(size_t i) {
  if (depth_ != 0 || at(i + 1) != '(' || !word(i + 2) || previous(i, '\0') != '*') return false;
  size_t close = closing(i + 1);
  if (close >= tokens_.size()) return false;
  for (size_t j = i + 2; j < close; j++)
    if (!((j - i) % 2 == 0 ? word(j) : at(j) == ',')) return false;
  size_t body = close + 1;
  while (body < tokens_.size() && at(body) != '{' && at(body) != '(' && at(body) != '}') body++;
  if (body >= tokens_.size() || at(body) != '{' || body == close + 1 || at(body - 1) != ';') return false;
  blankTokens(close + 1, body - 1);
  return true;
}

// (z_const Bytef *)p, z_const char *const names[], f(z_const char *s): a
// lower-case word before a type, where two names cannot stand: a macro
// for a qualifier.
bool MacroReader::qualifierMacro(size_t i) {
  static const char* const notMacros[] = {"static", "extern", "inline", "const", "volatile", "register", "restrict",
                                          "__restrict", "__const", "_Atomic", "_Thread_local", "__thread",
                                          "__inline", "__inline__", "__extension__", nullptr};
  auto plainName = [this](size_t k) { return word(k) && !isKeyword(k) && !is(k, kTypeWords) && !is(k, notMacros); };
  if (!plainName(i) || !word(i + 1) || isKeyword(i + 1) || is(i + 1, notMacros)) return false;
  char before = i == 0 ? ';' : at(i - 1);
  if (std::strchr("(,;{}", before) == nullptr && !is(i - 1, notMacros)) return false;
  size_t after = i + 2;
  bool star = false;
  for (; at(after) == '*' || is(after, notMacros) || is(after, kTypeWords); after++) star = star || at(after) == '*';
  bool cast = star && at(after) == ')';
  bool declarator = word(after) && std::strchr(";,=[)", at(after + 1)) != nullptr;
  if (!cast && !declarator) return false;
  blankTokens(i, i);
  return true;
}

bool MacroReader::opensEnum(size_t i) const {
  static const char* const enumWord[] = {"enum", nullptr};
  return (i > 0 && is(i - 1, enumWord)) || (i > 1 && word(i - 1) && is(i - 2, enumWord));
}

// enum { OPTION(WRITEDATA, POINTER, 1), ... }: a macro's call standing for
// an enumerator, read as its first argument.
bool MacroReader::enumeratorCall(size_t i) {
  if (!inEnum() || at(i + 1) != '(' || (at(i - 1) != '{' && at(i - 1) != ',')) return false;
  size_t close = closing(i + 1);
  if (close >= tokens_.size() || (at(close + 1) != ',' && at(close + 1) != '}') || !word(i + 2)) return false;
  blankTokens(i, i + 1);
  blankTokens(i + 3, close);
  return true;
}

bool MacroReader::isKeyword(size_t i) const {
  static const char* const keywords[] = {"if", "while", "for", "switch", "do", "return", "sizeof", "case",
                                         "else", "goto", "typedef", "_Alignof", "_Generic", "__attribute__",
                                         "__asm__", "asm", "__asm", "_Static_assert", "alignof",
                                         "__alignof__", "typeof", "__typeof__", "__typeof", "defined", "offsetof",
                                         "__builtin_offsetof", "__builtin_va_arg", "_Alignas"};
  size_t length = tokens_[i].end - tokens_[i].start;
  for (const char* keyword : keywords)
    if (std::strlen(keyword) == length && text_.compare(tokens_[i].start, length, keyword) == 0) return true;
  return false;
}

// name(args) heading a statement inside a function, as while (args).
bool MacroReader::loopHead(size_t i) {
  if (depth_ == 0 || !word(i) || at(i + 1) != '(' || isKeyword(i)) return false;
  static const char* const elseWord[] = {"else", nullptr};
  char before = previous(i, '\0');
  if (before != ';' && before != '{' && before != '}' && before != ':' && before != ')' && !is(i - 1, elseWord))
    return false;
  size_t last = closing(i + 1);
  if (last + 1 >= tokens_.size()) return false;
  size_t next = last + 1;
  bool nextLine = tokens_[next].firstOnLine;
  if (!(at(next) == '{' || (nextLine && (word(next) || at(next) == '{')))) return false;
  size_t length = tokens_[i].end - tokens_[i].start;
  const char* keyword = length >= 5 ? "while" : "if";
  if (length < 2) return false;
  blankTokens(i, i);
  text_.replace(tokens_[i].start, std::strlen(keyword), keyword);
  return true;
}

void MacroReader::blankAttributes() {
  for (size_t i = 0; i < tokens_.size(); i++) attribute(i);
}

void MacroReader::blankDefinitionsBefore(size_t i) {
  for (; nextDirective_ < directives_.size() && directives_[nextDirective_].start < tokens_[i].start;
       nextDirective_++) {
    const Directive& directive = directives_[nextDirective_];
    size_t word = text_.find_first_not_of(" \t\f\v\r#", directive.start);
    bool null = word >= directive.end || !std::isalpha(static_cast<unsigned char>(text_[word]));  // "# /* x */"
    bool definition = !null && (text_.compare(word, 6, "define") == 0 || text_.compare(word, 5, "undef") == 0);
    if (null || (depth_ > 0 && definition)) blank(text_, directive.start, directive.end);
  }
}

void MacroReader::run() {
  for (size_t i = 0; i < tokens_.size(); i++) {
    blankDefinitionsBefore(i);
    char c = at(i);
    if (c == '{') {
      depth_++;
      enums_.push_back(opensEnum(i));
    }
    if (c == '}' && depth_ > 0) {
      depth_--;
      enums_.pop_back();
    }
    if (c == '(') parentheses_++;
    if (c == ')' && parentheses_ > 0) parentheses_--;
    if (c == ';' || c == '{' || c == '}') parentheses_ = 0;
    if (labelAddress(i) || !word(i)) continue;
    if (functionMacro(i) || prototypeWrapper(i) || definingMacro(i)) continue;
    if (enumeratorCall(i) || computedGoto(i) || oldStyleParameters(i) || platformTest(i) || stringMacroRun(i)) continue;
    if (callBesideString(i) || callAfterDeclarator(i) || macroHoldingStatements(i)) continue;
    typeArguments(i);
    if (loopHead(i) || attributeMacro(i) || statementMacro(i) || betweenTypeAndName(i)) continue;
    if (!wordInCapitals(i) && !leadingMacro(i) && !qualifierMacro(i)) specifierMacro(i);
  }
}

}  // namespace

std::string firstBranches(const std::string& source) {
  struct Conditional {
    bool keeping;  ///< this branch is kept
    bool kept;     ///< a branch was kept
  };
  std::string text = source;
  std::vector<Conditional> open;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && (text[end] != '\n' || (end > at && text[end - 1] == '\\'))) end++;
    std::string rest;
    std::string word = directiveOf(text.substr(at, end - at), &rest);
    bool directive = true;
    if (word == "if" || word == "ifdef" || word == "ifndef") {
      bool keeping = firstBranchRead(word, rest);
      open.push_back({keeping, keeping});
    } else if (!open.empty() && (word == "elif" || word == "else" || word == "elifdef" || word == "elifndef")) {
      open.back().keeping = !open.back().kept;
      open.back().kept = true;
    } else if (!open.empty() && word == "endif") {
      open.pop_back();
    } else {
      directive = false;
    }
    bool active = true;
    for (const Conditional& conditional : open) active = active && conditional.keeping;
    if (directive || !active) {
      // A comment the directive opens runs on: blanked to its end.
      size_t open = text.rfind("/*", end);
      if (directive && open != std::string::npos && open >= at && text.find("*/", open + 2) > end) {
        size_t close = text.find("*/", open + 2);
        end = close == std::string::npos ? text.size() : close + 2;
      }
      blank(text, at, end);
    }
    at = end < text.size() && text[end] != '\n' ? end : end + 1;
  }
  return text;
}

namespace {

// #define LOG(args...) f(args): GNU's named variadic parameter, which
// tree-sitter does not read, as a plain one.
void blankNamedVariadic(std::string& text, size_t at, size_t end) {
  size_t open = text.find('(', at);
  if (open >= end || open == 0 || !isWordChar(text[open - 1])) return;
  size_t close = text.find(')', open);
  size_t dots = text.find("...", open);
  if (close >= end || dots >= close || dots == open + 1 || !isWordChar(text[dots - 1])) return;
  blank(text, dots, dots + 3);
}

// A comment inside a directive ("#define LIST(F) \ /* errors */ \") ends
// tree-sitter's reading of the directive; blanked, the directive reads whole.
void blankCommentsInDirectives(std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && (text[end] != '\n' || (end > at && text[end - 1] == '\\'))) end++;
    std::string rest;
    std::string word = directiveOf(text.substr(at, end - at), &rest);
    if (word == "define") blankNamedVariadic(text, at, end);
    if (!word.empty()) {
      for (size_t open = text.find("/*", at); open < end; open = text.find("/*", open)) {
        size_t close = text.find("*/", open + 2);
        if (close == std::string::npos || close >= end) break;
        // The comment's continued lines stay continued.
        for (size_t i = open; i < close + 2; i++)
          if (text[i] != '\n' && !(text[i] == '\\' && text[i + 1] == '\n')) text[i] = ' ';
        open = close + 2;
      }
    }
    at = end + 1;
  }
}

}  // namespace

std::string macrosAsCode(const std::string& source) {
  std::string text = source;
  blankCommentsInDirectives(text);
  MacroReader(text).blankAttributes();
  MacroReader(text).run();
  return text;
}

}  // namespace cparse
