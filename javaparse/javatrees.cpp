// From tree-sitter's Java tree to kindred's: one node per visible tree-sitter
// node (comments dropped, a literal one token), control statements and
// operators reshaped into the child positions the Java rules read.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "javaparse/javatables.h"
#include "parsetree/nodepool.h"
#include "parsetree/tokennumbers.h"
#include "treesitter/childstack.h"

namespace {

using Tables = JavaGrammar::Tables;

/// Deeper nesting than this is refused rather than risk the thread's stack:
/// each level is one frame of the translation.
constexpr int kMaxDepth = 3000;

void append(Tree* parent, Tree* child) {
  parent->children.push_back(child);
  child->parent = parent;
}

NonTerminal* make(int kind, std::initializer_list<Tree*> children) {
  auto* node = new NonTerminal(kind);
  for (Tree* child : children) append(node, child);
  return node;
}

class Builder {
 public:
  /// invocations: the start bytes of `super(...)` and `this(...)` calls that
  /// were parsed as plain calls (parseText says why).
  Builder(const Tables& tables, const std::string& source, const std::vector<uint32_t>& invocations)
      : t_(tables), source_(source), invocations_(invocations) {}

  /// noShortIf: the statement stands where an if without else may not (the
  /// then-branch of an if with else, and what such a statement holds).
  Tree* build(TSNode node, bool noShortIf = false, bool inInterface = false);
  /// Whether the input nested deeper than the translation goes; where.
  bool tooDeep(TSNode* where) const {
    *where = tooDeepAt_;
    return !ts_node_is_null(tooDeepAt_);
  }

 private:
  /// A node's children without comments, on the one stack.
  using Kids = ChildStack::Span;
  Kids kidsOf(TSNode node) { return kids_.push(node); }
  TSNode kid(Kids kids, size_t i) const { return kids_.at(kids, i); }
  int kindOf(TSNode node) const { return t_.kindOf[ts_node_symbol(node)]; }
  Tree* token(TSNode node, int kind) const;
  Tree* token(TSNode node) const { return token(node, kindOf(node)); }
  Tree* expression(TSNode node) { return make(t_.expression, {build(node)}); }
  /// "( expression )": false when the node is not that shape.
  bool inParentheses(TSNode node, TSNode parts[3]);

  Tree* plain(TSNode node, int kind, Kids kids, bool innerNoShortIf = false, bool inInterface = false);
  Tree* shaped(TSNode node, Shape shape, Kids kids, bool noShortIf);
  Tree* ifStatement(Kids kids, bool noShortIf);
  Tree* whileStatement(int kind, Kids kids, bool noShortIf);
  Tree* doStatement(Kids kids);
  Tree* forStatement(Kids kids, bool noShortIf);
  Tree* enhancedFor(Kids kids, bool noShortIf);
  Tree* declarationWithoutSemicolon(TSNode declaration, NonTerminal* init);
  /// Its head: the keyword, then "( expression )".
  Tree* keywordAndCondition(int kind, TSNode keyword, TSNode condition);
  Tree* switchStatement(int kind, Kids kids);
  Tree* synchronizedStatement(int kind, Kids kids);
  Tree* catchClause(Kids kids);
  Tree* binary(Kids kids);
  Tree* unary(Kids kids);
  Tree* update(Kids kids);
  Tree* assignment(Kids kids);
  /// A call statement that stands for `super(...);` or `this(...);`, as
  /// the explicit_constructor_invocation it is; null for any other node.
  Tree* constructorInvocation(TSNode node, Kids kids);

  const Tables& t_;
  const std::string& source_;
  const std::vector<uint32_t>& invocations_;
  ChildStack kids_;  ///< each level's children above its callers'
  std::vector<Tree*> children_;  ///< the built children of each level of plain(), above its callers'
  int depth_ = 0;
  TSNode tooDeepAt_{};
};

Tree* Builder::token(TSNode node, int kind) const {
  uint32_t start = ts_node_start_byte(node);
  uint32_t end = ts_node_end_byte(node);
  return new Terminal(kind, source_.data() + start, end - start, static_cast<int>(ts_node_start_point(node).row) + 1);
}

bool Builder::inParentheses(TSNode node, TSNode parts[3]) {
  size_t mark = kids_.mark();
  Kids kids = kidsOf(node);
  bool shaped = kids.count == 3 && kindOf(kid(kids, 0)) == t_.openParenthesis;
  if (shaped)
    for (size_t i = 0; i < 3; i++) parts[i] = kid(kids, i);
  kids_.popTo(mark);
  return shaped;
}

Tree* Builder::build(TSNode node, bool noShortIf, bool inInterface) {
  TSSymbol symbol = ts_node_symbol(node);
  Shape shape = t_.shapeOf[symbol];
  if (shape == Shape::Token || ts_node_child_count(node) == 0) return token(node);
  if (depth_ >= kMaxDepth) {
    // Stands in for the subtree: the caller discards the tree.
    if (ts_node_is_null(tooDeepAt_)) tooDeepAt_ = node;
    return token(node);
  }
  depth_++;
  size_t mark = kids_.mark();
  Kids kids = kidsOf(node);
  Tree* built = !invocations_.empty() && kindOf(node) == t_.expressionStatement ? constructorInvocation(node, kids)
                                                                                 : nullptr;
  if (built == nullptr && shape == Shape::Method && inInterface) {
    bool hasBody = false;
    for (size_t i = 0; i < kids.count; i++) hasBody = hasBody || kindOf(kid(kids, i)) == t_.block;
    built = plain(node, hasBody ? kindOf(node) : t_.abstractMethod, kids);
  } else if (built == nullptr) {
    built = shaped(node, shape, kids, noShortIf);
  }
  kids_.popTo(mark);
  depth_--;
  return built;
}

Tree* Builder::shaped(TSNode node, Shape shape, Kids kids, bool noShortIf) {
  Tree* built = nullptr;
  switch (shape) {
    case Shape::If: built = ifStatement(kids, noShortIf); break;
    case Shape::While: built = whileStatement(kindOf(node), kids, noShortIf); break;
    case Shape::Do: built = doStatement(kids); break;
    case Shape::For: built = forStatement(kids, noShortIf); break;
    case Shape::EnhancedFor: built = enhancedFor(kids, noShortIf); break;
    case Shape::Switch: built = switchStatement(kindOf(node), kids); break;
    case Shape::Synchronized: built = synchronizedStatement(kindOf(node), kids); break;
    case Shape::Throw:
      if (kids.count == 3)
        built = make(kindOf(node), {token(kid(kids, 0)), expression(kid(kids, 1)), token(kid(kids, 2))});
      break;
    case Shape::Catch: built = catchClause(kids); break;
    case Shape::Binary: built = binary(kids); break;
    case Shape::Unary: built = unary(kids); break;
    case Shape::Update: built = update(kids); break;
    case Shape::Assignment: built = assignment(kids); break;
    case Shape::InterfaceBody: return plain(node, kindOf(node), kids, false, true);
    case Shape::Labeled: return plain(node, kindOf(node), kids, noShortIf);
    default: break;
  }
  // A node not in the shape its kind promises keeps tree-sitter's.
  return built != nullptr ? built : plain(node, kindOf(node), kids);
}

// The children are gathered on one stack and given to the node at once, in
// an array just as long as they are.
Tree* Builder::plain(TSNode, int kind, Kids kids, bool innerNoShortIf, bool inInterface) {
  auto* built = new NonTerminal(kind);
  size_t mark = children_.size();
  for (size_t i = 0; i < kids.count; i++) children_.push_back(build(kid(kids, i), innerNoShortIf, inInterface));
  built->children.assign(children_.data() + mark, children_.data() + children_.size());
  for (Tree* child : built->children) child->parent = built;
  children_.resize(mark);
  return built;
}

Tree* Builder::ifStatement(Kids kids, bool noShortIf) {
  TSNode head[3];
  if ((kids.count != 3 && kids.count != 5) || !inParentheses(kid(kids, 1), head)) return nullptr;
  bool hasElse = kids.count == 5;
  int kind = !hasElse ? t_.ifThen : noShortIf ? t_.ifThenElseNsi : t_.ifThenElse;
  NonTerminal* built = make(kind, {token(kid(kids, 0)), token(head[0]), expression(head[1]), token(head[2]),
                                   build(kid(kids, 2), hasElse)});
  if (hasElse) {
    append(built, token(kid(kids, 3)));
    append(built, build(kid(kids, 4), noShortIf));
  }
  return built;
}

Tree* Builder::keywordAndCondition(int kind, TSNode keyword, TSNode condition) {
  TSNode head[3];
  if (!inParentheses(condition, head)) return nullptr;
  return make(kind, {token(keyword), token(head[0]), expression(head[1]), token(head[2])});
}

Tree* Builder::whileStatement(int kind, Kids kids, bool noShortIf) {
  if (kids.count != 3) return nullptr;
  Tree* built = keywordAndCondition(noShortIf ? t_.whileNsi : kind, kid(kids, 0), kid(kids, 1));
  if (built != nullptr) append(built, build(kid(kids, 2), noShortIf));
  return built;
}

Tree* Builder::doStatement(Kids kids) {
  TSNode head[3];
  if (kids.count != 5 || !inParentheses(kid(kids, 3), head)) return nullptr;
  return make(t_.doStatement, {token(kid(kids, 0)), build(kid(kids, 1)), token(kid(kids, 2)), token(head[0]),
                               expression(head[1]), token(head[2]), token(kid(kids, 4))});
}

Tree* Builder::switchStatement(int kind, Kids kids) {
  if (kids.count != 3) return nullptr;
  Tree* head = keywordAndCondition(t_.switchHead, kid(kids, 0), kid(kids, 1));
  return head == nullptr ? nullptr : make(kind, {head, build(kid(kids, 2))});
}

Tree* Builder::synchronizedStatement(int kind, Kids kids) {
  if (kids.count != 3) return nullptr;
  Tree* built = keywordAndCondition(kind, kid(kids, 0), kid(kids, 1));
  if (built != nullptr) append(built, build(kid(kids, 2)));
  return built;
}

// for ( init ; condition ; update ) body, where a declared init holds the
// first semicolon itself: for_begin [FOR_TK OP_TK for_init], that semicolon,
// the condition if any, the second semicolon, for_update, CP_TK, the body.
Tree* Builder::forStatement(Kids kids, bool noShortIf) {
  if (kids.count < 5 || kindOf(kid(kids, 1)) != t_.openParenthesis) return nullptr;
  auto* init = new NonTerminal(t_.forInit);
  Tree* begin = make(t_.forBegin, {token(kid(kids, 0)), token(kid(kids, 1)), init});
  Tree* firstSemicolon = nullptr;
  size_t i = 2;
  for (bool initDone = false; i < kids.count && !initDone; i++) {
    TSNode part = kid(kids, i);
    initDone = kindOf(part) == t_.semicolon || kindOf(part) == t_.localVariableDeclaration;
    if (kindOf(part) == t_.semicolon) {
      firstSemicolon = token(part);
    } else if (kindOf(part) == t_.localVariableDeclaration) {
      firstSemicolon = declarationWithoutSemicolon(part, init);
    } else {
      append(init, build(part));
    }
  }
  Tree* condition = nullptr;
  if (i < kids.count && kindOf(kid(kids, i)) != t_.semicolon) condition = expression(kid(kids, i++));
  if (firstSemicolon == nullptr || i + 3 > kids.count || kindOf(kid(kids, i)) != t_.semicolon) {
    delete begin;
    delete firstSemicolon;
    delete condition;
    return nullptr;
  }
  Tree* secondSemicolon = token(kid(kids, i++));
  auto* updates = new NonTerminal(t_.forUpdate);
  for (; i + 2 < kids.count; i++) append(updates, build(kid(kids, i)));
  NonTerminal* built = make(noShortIf ? t_.forNsi : t_.forStatement, {begin, firstSemicolon});
  if (condition != nullptr) append(built, condition);
  for (Tree* rest : {secondSemicolon, static_cast<Tree*>(updates), token(kid(kids, i)), build(kid(kids, i + 1), noShortIf)})
    append(built, rest);
  return built;
}

// A declaration in a for's init, built into init without its closing
// semicolon, which is returned (null when it has none).
Tree* Builder::declarationWithoutSemicolon(TSNode declaration, NonTerminal* init) {
  size_t mark = kids_.mark();
  Kids kids = kidsOf(declaration);
  auto* built = new NonTerminal(kindOf(declaration));
  Tree* semicolon = nullptr;
  for (size_t i = 0; i < kids.count; i++) {
    TSNode part = kid(kids, i);
    if (i + 1 == kids.count && kindOf(part) == t_.semicolon)
      semicolon = token(part);
    else
      append(built, build(part));
  }
  kids_.popTo(mark);
  append(init, built);
  return semicolon;
}

// for ( [modifiers] type name [dimensions] : value ) body, as for_each_begin
// [FOR_TK OP_TK formal_parameter], REL_CL_TK, the value, CP_TK, the body: five
// children, the third what the loop runs over.
Tree* Builder::enhancedFor(Kids kids, bool noShortIf) {
  size_t colon = 2;
  while (colon < kids.count && kindOf(kid(kids, colon)) != t_.colon) colon++;
  if (kids.count < 6 || colon + 4 != kids.count || kindOf(kid(kids, 1)) != t_.openParenthesis) return nullptr;
  auto* parameter = new NonTerminal(t_.formalParameter);
  for (size_t i = 2; i < colon; i++) append(parameter, build(kid(kids, i)));
  Tree* begin = make(t_.forEachBegin, {token(kid(kids, 0)), token(kid(kids, 1)), parameter});
  return make(noShortIf ? t_.forNsi : t_.forStatement, {begin, token(kid(kids, colon)), expression(kid(kids, colon + 1)),
                                                       token(kid(kids, colon + 2)), build(kid(kids, colon + 3), noShortIf)});
}

// catch ( parameter ) block as catch_clause_parameter [CATCH_TK OP_TK
// formal_parameter CP_TK] and the block.
Tree* Builder::catchClause(Kids kids) {
  if (kids.count != 5) return nullptr;
  Tree* head = make(t_.catchParameter,
                    {token(kid(kids, 0)), token(kid(kids, 1)), build(kid(kids, 2)), token(kid(kids, 3))});
  return make(t_.catchClause, {head, build(kid(kids, 4))});
}

Tree* Builder::binary(Kids kids) {
  if (kids.count != 3) return nullptr;
  int kind = t_.binaryKindOf[ts_node_symbol(kid(kids, 1))];
  if (kind < 0) return nullptr;
  return make(kind, {build(kid(kids, 0)), token(kid(kids, 1)), build(kid(kids, 2))});
}

Tree* Builder::unary(Kids kids) {
  if (kids.count != 2) return nullptr;
  int op = kindOf(kid(kids, 0));
  int kind = op == t_.plus || op == t_.minus ? t_.unaryPlusMinus : t_.unaryNot;
  return make(kind, {token(kid(kids, 0)), build(kid(kids, 1))});
}

Tree* Builder::update(Kids kids) {
  if (kids.count != 2) return nullptr;
  bool prefix = ts_node_child_count(kid(kids, 0)) == 0 && !ts_node_is_named(kid(kids, 0));
  TSNode op = kid(kids, prefix ? 0 : 1);
  bool increment = kindOf(op) == t_.increment;
  if (prefix) return make(increment ? t_.preIncrement : t_.preDecrement, {token(op), build(kid(kids, 1))});
  return make(increment ? t_.postIncrement : t_.postDecrement, {build(kid(kids, 0)), token(op)});
}

// lhs op rhs as assignment [lhs, assignment_operator, rhs]; a compound
// operator sits in an assign_any.
Tree* Builder::assignment(Kids kids) {
  if (kids.count != 3) return nullptr;
  TSNode op = kid(kids, 1);
  Tree* opToken = token(op);
  Tree* operatorNode = make(t_.assignmentOperator, {kindOf(op) == t_.assign ? opToken : make(t_.assignAny, {opToken})});
  return make(t_.assignment, {build(kid(kids, 0)), operatorNode, build(kid(kids, 2))});
}

// expression_statement [method_invocation [identifier argument_list] SC_TK]
// whose identifier is a patched keyword, as explicit_constructor_invocation
// [SUPER_TK or THIS_TK, argument_list, SC_TK].
Tree* Builder::constructorInvocation(TSNode node, Kids kids) {
  uint32_t start = ts_node_start_byte(node);
  if (!std::binary_search(invocations_.begin(), invocations_.end(), start) || kids.count != 2) return nullptr;
  TSNode call = kid(kids, 0);
  if (kindOf(call) != t_.methodInvocation || ts_node_named_child_count(call) != 2) return nullptr;
  TSNode name = ts_node_named_child(call, 0), arguments = ts_node_named_child(call, 1);
  if (ts_node_start_byte(name) != start || kindOf(arguments) != t_.argumentList) return nullptr;
  int keyword = source_.compare(start, 5, "super") == 0 ? t_.superToken : t_.thisToken;
  return make(t_.constructorInvocation, {token(name, keyword), build(arguments), token(kid(kids, 1))});
}

// The innermost node at the first error: an ERROR node or a missing token.
TSNode firstError(TSNode node) {
  for (;;) {
    if (ts_node_is_missing(node) || strcmp(ts_node_type(node), "ERROR") == 0) return node;
    uint32_t count = ts_node_child_count(node);
    uint32_t i = 0;
    while (i < count && !ts_node_has_error(ts_node_child(node, i)) && !ts_node_is_missing(ts_node_child(node, i))) i++;
    if (i == count) return node;
    node = ts_node_child(node, i);
  }
}

std::string errorAt(TSNode node, const std::string& name, const char* what) {
  std::string line = std::to_string(ts_node_start_point(node).row + 1);
  return name + ":" + line + ": " + what;
}

bool isComment(TSNode node) {
  const char* type = ts_node_type(node);
  return ts_node_is_extra(node) || strcmp(type, "line_comment") == 0 || strcmp(type, "block_comment") == 0;
}

// The first token of node that is no comment, or node itself when it has none.
TSNode firstToken(TSNode node) {
  while (ts_node_child_count(node) > 0) {
    uint32_t i = 0, count = ts_node_child_count(node);
    while (i < count && isComment(ts_node_child(node, i))) i++;
    if (i == count) break;
    node = ts_node_child(node, i);
  }
  return node;
}

std::string syntaxError(TSNode root, const std::string& source, const std::string& name) {
  TSNode error = firstError(root);
  if (!ts_node_is_missing(error)) error = firstToken(error);
  if (ts_node_is_missing(error))
    return errorAt(error, name, (std::string("syntax error, missing ") + ts_node_type(error)).c_str());
  size_t start = ts_node_start_byte(error);
  size_t length = 0;
  while (length < 20 && start + length < source.size() && source[start + length] != '\n') length++;
  std::string unexpected = start < source.size() ? "syntax error, unexpected '" + source.substr(start, length) + "'"
                                                 : std::string("syntax error, unexpected end of file");
  return errorAt(error, name, unexpected.c_str());
}

TSParser* threadParser(const TSLanguage* language) {
  struct Owned {
    TSParser* parser = ts_parser_new();
    ~Owned() { ts_parser_delete(parser); }
  };
  thread_local Owned owned;
  if (ts_parser_language(owned.parser) != language) ts_parser_set_language(owned.parser, language);
  return owned.parser;
}

bool readSource(const std::string& path, std::string& source, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  // In chunks straight into the text: a string stream would copy it once more.
  source.clear();
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) source.append(chunk, static_cast<size_t>(in.gcount()));
  if (in.bad()) {
    if (error != nullptr) *error = std::string("cannot read: ") + strerror(errno);
    return false;
  }
  return true;
}


// The length of a comment, string, character or text block at `at`, 0 for
// any other text.
size_t quotedOrCommentAt(const std::string& text, size_t at) {
  auto endOf = [&](const char* close, size_t from) {
    size_t end = text.find(close, from);
    return end == std::string::npos ? text.size() - at : end + strlen(close) - at;
  };
  if (text.compare(at, 2, "//") == 0) return endOf("\n", at + 2);
  if (text.compare(at, 2, "/*") == 0) return endOf("*/", at + 2);
  if (text.compare(at, 3, "\"\"\"") == 0) {
    size_t end = at + 3;
    while (end < text.size() && text.compare(end, 3, "\"\"\"") != 0) end += text[end] == '\\' ? 2 : 1;
    return std::min(end + 3, text.size()) - at;
  }
  if (text[at] != '"' && text[at] != '\'') return 0;
  size_t end = at + 1;
  while (end < text.size() && text[end] != text[at] && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
  return std::min(end + 1, text.size()) - at;
}

bool isNamePart(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// tree-sitter's grammar takes `super(...)` and `this(...)` as the first
// statement of a constructor only, as Java did before 22; javac's parser
// reads them after other statements too (its later passes decide). Each
// such call that begins a statement (after `;`, `{` or `}`) gets its
// keyword read as a name of the same length (`_uper`, `_his`): the text so
// patched parses, and the translation builds the call back as what it is.
// The calls' start bytes go into invocations; an empty text when none.
std::string withConstructorCallsAsNames(const std::string& text, std::vector<uint32_t>& invocations) {
  std::string patched;
  char lastSignificant = ';';
  for (size_t at = 0; at < text.size();) {
    if (size_t skipped = quotedOrCommentAt(text, at); skipped > 0) {
      lastSignificant = text[at] == '/' ? lastSignificant : '"';
      at += skipped;
      continue;
    }
    char c = text[at];
    if (isspace(static_cast<unsigned char>(c))) {
      at++;
      continue;
    }
    if (!isNamePart(c)) {
      lastSignificant = c;
      at++;
      continue;
    }
    size_t end = at;
    while (end < text.size() && isNamePart(text[end])) end++;
    size_t open = end;
    while (open < text.size() && isspace(static_cast<unsigned char>(text[open]))) open++;
    bool keyword = text.compare(at, end - at, "super") == 0 || text.compare(at, end - at, "this") == 0;
    if (keyword && open < text.size() && text[open] == '(' && strchr(";{}", lastSignificant) != nullptr) {
      if (patched.empty()) patched = text;
      patched[at] = '_';
      invocations.push_back(static_cast<uint32_t>(at));
    }
    lastSignificant = 'a';
    at = end;
  }
  return patched;
}

// The parse of text, or where it fails, of its constructor calls read as
// names when that parses (invocations then hold their start bytes).
TSTree* parseJava(TSParser* parser, const std::string& text, std::vector<uint32_t>& invocations) {
  TSTree* parsed = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  if (parsed == nullptr || !ts_node_has_error(ts_tree_root_node(parsed))) return parsed;
  std::string patched = withConstructorCallsAsNames(text, invocations);
  if (invocations.empty()) return parsed;
  TSTree* reread = ts_parser_parse_string(parser, nullptr, patched.data(), static_cast<uint32_t>(patched.size()));
  if (reread != nullptr && !ts_node_has_error(ts_tree_root_node(reread))) {
    ts_tree_delete(parsed);
    return reread;
  }
  if (reread != nullptr) ts_tree_delete(reread);
  invocations.clear();
  return parsed;
}

}  // namespace

Tree* JavaGrammar::parseText(const std::string& text, const std::string& name, std::string* error) const {
  if (text.size() > UINT32_MAX) {
    if (error != nullptr) *error = name + ": too large to parse";
    return nullptr;
  }
  TSParser* parser = threadParser(tables_->language);
  std::vector<uint32_t> invocations;
  TSTree* parsed = parseJava(parser, text, invocations);
  if (parsed == nullptr) {
    if (error != nullptr) *error = name + ": the parser gave up";
    return nullptr;
  }
  TSNode top = ts_tree_root_node(parsed);
  Tree* root = nullptr;
  if (ts_node_has_error(top)) {
    if (error != nullptr) *error = syntaxError(top, text, name);
  } else {
    Builder builder(*tables_, text, invocations);
    // The tree is built in an arena of its own, which goes with its root.
    nodepool::ArenaForTree arena;
    {
      nodepool::ArenaScope building(arena.get());
      // An empty file is a compilation unit without children, not a token.
      root = ts_node_child_count(top) == 0 ? new NonTerminal(tables_->kindOf[ts_node_symbol(top)]) : builder.build(top);
    }
    TSNode deepest;
    if (builder.tooDeep(&deepest)) {
      delete root;
      root = nullptr;
      if (error != nullptr) *error = errorAt(deepest, name, "nested too deeply");
    }
    arena.adopt(root);
  }
  ts_tree_delete(parsed);
  if (root != nullptr) numberTokensAndLines(root);
  return root;
}

Tree* JavaGrammar::parseFile(const std::string& path, std::string* error, std::string* text) const {
  std::string source;
  if (!readSource(path, source, error)) return nullptr;
  Tree* root = parseText(source, path, error);
  if (text != nullptr) *text = std::move(source);
  return root;
}

ParseTree* JavaGrammar::load(const std::string& path, std::string* error, bool* unreadable) const {
  std::string source;
  bool read = readSource(path, source, error);
  if (unreadable != nullptr) *unreadable = !read;
  Tree* root = read ? parseText(source, path, error) : nullptr;
  if (root == nullptr) return nullptr;
  auto* tree = new ParseTree(root, kinds_);
  tree->filename = path;
  return tree;
}

ParseTree* loadJavaFile(const std::string& path, std::string* error, bool* unreadable) {
  return javaGrammar().load(path, error, unreadable);
}

Tree* parseJavaFile(const std::string& path, std::string* error, std::string* text) {
  return javaGrammar().parseFile(path, error, text);
}

Tree* parseJavaText(const std::string& text, const std::string& name, std::string* error) {
  return javaGrammar().parseText(text, name, error);
}
