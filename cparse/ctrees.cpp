// From tree-sitter's C tree to kindred's: one node per visible tree-sitter
// node (comments dropped, a literal one token), control statements and
// expressions reshaped into the child positions the C rules read. A
// top-level part with a syntax error is left out and named on standard
// error; a part that does not parse as written is read again in the other
// readings (macros read as code, each conditional's first branch), and
// the reading that loses least is kept.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cparse/cfile.h"
#include "cparse/ctables.h"
#include "cparse/readings.h"
#include "parsetree/nodepool.h"
#include "parsetree/sourcefile.h"
#include "parsetree/tokennumbers.h"
#include "treesitter/childstack.h"

namespace cparse {
namespace {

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

int lineOf(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
int lastLineOf(TSNode node) { return static_cast<int>(ts_node_end_point(node).row) + 1; }

bool isBroken(TSNode node) {
  return ts_node_is_missing(node) || ts_node_symbol(node) >= tables().kindOf.size();
}

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

/// One top-level part of a reading; lost when it does not parse or is no
/// whole item (a fragment of a function tree-sitter recovered around).
struct Part {
  TSNode node;
  bool lost;
};

/// One reading of the text: its tree and its top-level parts in source
/// order, an #if or an extern "C" block with an error taken apart into
/// its own parts (its directives dropped).
struct Reading {
  TreePtr tree;
  std::vector<Part> parts;
  /// The text read; a sign it overwrote (the braces of a macro read as a
  /// function's head) takes its text from here.
  const std::string* text = nullptr;
  /// The text this reading read its macros as code from: a token of it
  /// the reading blanked is kept in the tree as a macro token. Null for a
  /// reading that reads no macros.
  const std::string* macrosFrom = nullptr;
};

// `#include <stdio.h> `: tree-sitter wants the line's end right after the
// path and reads a blank before it as the end missing, a token no child
// shows; the directive is whole all the same.
bool missesOnlyItsLineEnd(TSNode part) {
  if (std::strcmp(ts_node_type(part), "preproc_include") != 0 || ts_node_is_missing(part)) return false;
  uint32_t count = ts_node_child_count(part);
  for (uint32_t i = 0; i < count; i++)
    if (ts_node_has_error(ts_node_child(part, i)) || ts_node_is_missing(ts_node_child(part, i))) return false;
  return true;
}

bool isErrorNode(TSNode node) {
  return !ts_node_is_missing(node) && ts_node_symbol(node) >= tables().kindOf.size() && ts_node_child_count(node) > 0;
}

bool isItem(TSNode part) {
  static const char* const items[] = {"function_definition", "declaration", "type_definition",
                                      "expression_statement", "linkage_specification", "preproc_include",
                                      "preproc_def", "preproc_function_def", "preproc_call", "preproc_if",
                                      "preproc_ifdef", "preproc_else", "preproc_elif", "preproc_elifdef",
                                      // `struct s { ... };` declares no name: its specifier, then ';'
                                      "struct_specifier", "union_specifier", "enum_specifier", ";"};
  if (isBroken(part)) return false;
  const char* type = ts_node_type(part);
  for (const char* item : items)
    if (std::strcmp(type, item) == 0) return true;
  return false;
}

void collectFunctions(TSNode error, uint32_t from, Reading& reading) {
  uint32_t count = ts_node_child_count(error);
  for (uint32_t i = from; i < count; i++) {
    TSNode part = ts_node_child(error, i);
    bool whole = !ts_node_has_error(part) && !isBroken(part) &&
                 std::strcmp(ts_node_type(part), "function_definition") == 0;
    if (whole || !ts_node_is_extra(part) || ts_node_has_error(part)) reading.parts.push_back({part, !whole});
  }
}

/// The parts of container (a translation unit, or a holder of items) up to
/// the child before `until`.
void collectParts(TSNode container, bool holder, Reading& reading, uint32_t until = UINT32_MAX) {
  uint32_t count = std::min(ts_node_child_count(container), until);
  for (uint32_t i = 0; i < count; i++) {
    TSNode part = ts_node_child(container, i);
    bool error = (ts_node_has_error(part) || isBroken(part)) && !missesOnlyItsLineEnd(part);
    if (ts_node_is_extra(part) && !error) continue;
    if (isErrorNode(part)) {
      // tree-sitter's recovery wraps what follows an error, whole functions
      // among it: those are parts of their own, the rest (declarations and
      // statements of a broken function among it) is lost.
      collectFunctions(part, 0, reading);
    } else if (!isItem(part)) {
      // An #if's condition, extern "C"'s braces: dropped with their holder.
      if (!(holder && !error)) reading.parts.push_back({part, true});
    } else if (!error) {
      reading.parts.push_back({part, false});
    } else if (tables().holdsItems[ts_node_symbol(part)]) {
      collectParts(part, true, reading);
    } else {
      reading.parts.push_back({part, true});
    }
  }
}

/// A part left out: the first line with an error and the lines it covers.
struct LostPart {
  int errorLine, first, last;
};

// The innermost node at the first error: an ERROR node or a missing token.
TSNode firstError(TSNode node) {
  for (;;) {
    if (isBroken(node)) return node;
    uint32_t count = ts_node_child_count(node);
    uint32_t i = 0;
    while (i < count && !ts_node_has_error(ts_node_child(node, i))) i++;
    if (i == count) return node;
    node = ts_node_child(node, i);
  }
}

class Builder {
 public:
  /// alternatives: the other readings whose parts stand in for a part of
  /// the tree's own reading that does not parse, the first that loses least.
  Builder(const std::string& source, const std::vector<Reading>& alternatives)
      : t_(tables()), source_(source), alternatives_(alternatives) {}

  /// The root: every part of the text as written that parses, and in place
  /// of those that do not, the parts of the alternative that loses least.
  Tree* unit(const Reading& asWritten);
  /// What the tree leaves out.
  const std::vector<LostPart>& lost() const { return lost_; }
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
  /// A token; a number tree-sitter reads with its sign (`-1`) as the sign
  /// applied to the number, as `- 1` reads.
  Tree* leaf(TSNode node) const;
  Tree* build(TSNode node);
  /// Places part's tree (of reading) after those placed, or notes part as
  /// lost when an error lies in it.
  void keep(TSNode part, const Reading& reading);
  /// Takes back the trees placed from byte start on.
  void unplaceFrom(uint32_t start);
  Tree* shaped(TSNode node, Shape shape, Kids kids);
  Tree* plain(int kind, Kids kids);
  /// Appends to into, as macro tokens, the tokens of the text the macros
  /// were read from that the reading blanked between bytes from and to.
  void keepBlanked(std::vector<Tree*>& into, uint32_t from, uint32_t to, const Reading& reading);
  int lineAt(size_t byte);
  /// Puts first into function the tokens the reading blanked on the lines
  /// right above it (`FORMAT_PRINTF(1, 2)` before `void f(...)`), after limit.
  void keepBlankedAbove(Tree* function, uint32_t limit, uint32_t start, const Reading& reading);
  uint32_t previousEnd_ = 0;  ///< the end of the last part placed
  /// The root's children to be, with the bytes each was built from.
  struct Placed {
    uint32_t start, end;
    Tree* tree;
  };
  std::vector<Placed> placed_;
  /// "( e )" as '(' expr [e] ')' appended to into; false when node is not that shape.
  bool condition(TSNode node, NonTerminal* into);
  Tree* ifStatement(Kids kids);
  Tree* whileOrSwitch(Kids kids);
  Tree* doStatement(Kids kids);
  Tree* forStatement(Kids kids);
  Tree* parenthesized(Kids kids);
  Tree* unary(Kids kids, bool star);
  Tree* update(Kids kids);

  const Tables& t_;
  const std::string& source_;
  const std::string* readingText_ = nullptr;  ///< of the part being built
  const Reading* reading_ = nullptr;          ///< of the part being built
  /// The reading that read the text between the last part placed and the
  /// next (where a part that did not parse as written was), when not the
  /// next part's own.
  const Reading* readBefore_ = nullptr;
  std::vector<size_t> lineStarts_;  ///< of the source, made when a blanked token is first kept
  ChildStack kids_;  ///< each level's children above its callers'
  int depth_ = 0;
  TSNode tooDeepAt_{};
  bool broken_ = false;
  const std::vector<Reading>& alternatives_;
  std::vector<LostPart> lost_;
};

Tree* Builder::token(TSNode node, int kind) const {
  uint32_t start = ts_node_start_byte(node);
  uint32_t end = ts_node_end_byte(node);
  // A macro's name read as a keyword ("while" over "list_for_each") keeps
  // its whole name; as written, a word token never runs on.
  auto isWordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  bool overwritten = readingText_ != nullptr && end > start && (*readingText_)[start] != source_[start];
  if (overwritten && ts_node_is_named(node)) {
    // A name the reading wrote (a definition's placeholder) is the reading's.
    return new Terminal(kind, readingText_->data() + start, end - start, lineOf(node));
  }
  const std::string& read = readingText_ != nullptr ? *readingText_ : source_;
  if (end > start && !isWordByte(read[end - 1])) {
    // A sign keeps the text read: the reading's where it wrote over a macro's name.
    return new Terminal(kind, read.data() + start, end - start, lineOf(node));
  }
  if (end > start)
    while (end < source_.size() && isWordByte(source_[end])) end++;
  return new Terminal(kind, source_.data() + start, end - start, lineOf(node));
}

Tree* Builder::leaf(TSNode node) const {
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  char sign = source_[start];
  if (kindOf(node) != t_.constant || (sign != '-' && sign != '+') || end - start < 2) return token(node);
  Tree* op = new Terminal(sign == '-' ? t_.minus : t_.plus, source_.data() + start, 1, lineOf(node));
  Tree* number = new Terminal(t_.constant, source_.data() + start + 1, end - start - 1, lineOf(node));
  return make(t_.unaryExpr, {make(t_.unop, {op}), number});
}

// An interval of the text that two readings take apart alike: every part
// of either that reaches into it lies inside it.
struct Span {
  uint32_t start, end;
};

bool reachesInto(TSNode part, Span span) {
  return ts_node_start_byte(part) < span.end && ts_node_end_byte(part) > span.start;
}

// Widens span until no part of a or b straddles its ends.
Span closed(Span span, const Reading& a, const Reading& b) {
  for (bool widened = true; widened;) {
    widened = false;
    for (const Reading* reading : {&a, &b})
      for (const Part& part : reading->parts)
        if (reachesInto(part.node, span) &&
            (ts_node_start_byte(part.node) < span.start || ts_node_end_byte(part.node) > span.end)) {
          span.start = std::min(span.start, ts_node_start_byte(part.node));
          span.end = std::max(span.end, ts_node_end_byte(part.node));
          widened = true;
        }
  }
  return span;
}

// The bytes of reading's parts inside span that do not parse.
uint32_t lostBytes(const Reading& reading, Span span) {
  uint32_t lost = 0;
  for (const Part& part : reading.parts)
    if (part.lost && reachesInto(part.node, span))
      lost += ts_node_end_byte(part.node) - ts_node_start_byte(part.node);
  return lost;
}

// Whether each part of the text as written that does not parse is read
// whole by one of the alternatives, over the span the two divide alike.
bool allMended(const Reading& asWritten, const std::vector<Reading>& alternatives) {
  for (const Part& part : asWritten.parts) {
    if (!part.lost) continue;
    Span lost{ts_node_start_byte(part.node), ts_node_end_byte(part.node)};
    if (std::none_of(alternatives.begin(), alternatives.end(), [&](const Reading& reading) {
          return lostBytes(reading, closed(lost, asWritten, reading)) == 0;
        }))
      return false;
  }
  return true;
}

Tree* Builder::unit(const Reading& asWritten) {
  // tree-sitter's root is an ERROR node when nothing parses: the unit is
  // a translation unit all the same.
  auto* root = new NonTerminal(t_.translationUnit);
  const std::vector<Part>& parts = asWritten.parts;
  for (size_t i = 0; i < parts.size(); i++) {
    if (!parts[i].lost) {
      keep(parts[i].node, asWritten);
      continue;
    }
    // The alternative that loses least over the span it and the text as
    // written take apart alike; none when none loses less.
    Span lost{ts_node_start_byte(parts[i].node), ts_node_end_byte(parts[i].node)};
    const Reading* best = &asWritten;
    Span bestSpan = lost;
    long bestGain = 0;
    for (const Reading& reading : alternatives_) {
      Span span = closed(lost, asWritten, reading);
      long gain = static_cast<long>(lostBytes(asWritten, span)) - static_cast<long>(lostBytes(reading, span));
      if (gain > bestGain) {
        best = &reading;
        bestSpan = span;
        bestGain = gain;
      }
    }
    // The span may reach back over parts placed already (an #if taken
    // apart as written, read whole in the other reading): the other
    // reading's parts stand for them.
    unplaceFrom(bestSpan.start);
    for (const Part& part : best->parts) {
      if (!reachesInto(part.node, bestSpan)) continue;
      if (!part.lost)
        keep(part.node, *best);
      else
        lost_.push_back({lineOf(firstError(part.node)), lineOf(part.node), lastLineOf(part.node)});
      previousEnd_ = std::max(previousEnd_, ts_node_end_byte(part.node));
    }
    if (best != &asWritten) {
      readBefore_ = best;
      previousEnd_ = std::max(previousEnd_, bestSpan.start);
    }
    while (i + 1 < parts.size() && reachesInto(parts[i + 1].node, bestSpan)) i++;
  }
  for (const Placed& placed : placed_) append(root, placed.tree);
  placed_.clear();
  return root;
}

void Builder::unplaceFrom(uint32_t start) {
  while (!placed_.empty() && placed_.back().start >= start) {
    delete placed_.back().tree;
    placed_.pop_back();
    previousEnd_ = placed_.empty() ? 0 : placed_.back().end;
  }
}

void Builder::keep(TSNode part, const Reading& reading) {
  broken_ = false;
  readingText_ = reading.text;
  reading_ = &reading;
  Tree* built = build(part);
  uint32_t before = previousEnd_;
  const Reading& readBefore = readBefore_ != nullptr ? *readBefore_ : reading;
  previousEnd_ = std::max(previousEnd_, ts_node_end_byte(part));
  readBefore_ = nullptr;
  if (broken_) {
    delete built;
    lost_.push_back({lineOf(part), lineOf(part), lastLineOf(part)});
    return;
  }
  if (readBefore.macrosFrom != nullptr && built->type == t_.fndef)
    keepBlankedAbove(built, before, ts_node_start_byte(part), readBefore);
  placed_.push_back({ts_node_start_byte(part), ts_node_end_byte(part), built});
}

// The start of the line holding byte at.
size_t lineStart(const std::string& text, size_t at) {
  while (at > 0 && text[at - 1] != '\n') at--;
  return at;
}

// The start of the lines right above byte at that hold something, back to
// a blank line or to limit.
size_t unbrokenAbove(const std::string& text, size_t at, size_t limit) {
  size_t from = lineStart(text, at);
  while (from > limit) {
    size_t above = lineStart(text, from - 1);
    if (text.find_first_not_of(" \t\r\f\v", above) >= from - 1) break;  // a blank line
    from = above;
  }
  return std::max(from, limit);
}

void Builder::keepBlankedAbove(Tree* function, uint32_t limit, uint32_t start, const Reading& reading) {
  std::vector<Tree*> children;
  keepBlanked(children, static_cast<uint32_t>(unbrokenAbove(*reading.macrosFrom, start, limit)), start, reading);
  if (children.empty()) return;
  children.insert(children.end(), function->children.begin(), function->children.end());
  for (Tree* child : children) child->parent = function;
  function->children.assign(children.data(), children.data() + children.size());
}

Tree* Builder::build(TSNode node) {
  if (isBroken(node)) {
    // An error node tree-sitter does not count as one: the part is lost.
    broken_ = true;
    return token(node, t_.translationUnit);
  }
  Shape shape = t_.shapeOf[ts_node_symbol(node)];
  if (shape == Shape::Token || ts_node_child_count(node) == 0) return leaf(node);
  if (depth_ >= kMaxDepth) {
    // Stands in for the subtree: the caller discards the tree.
    if (ts_node_is_null(tooDeepAt_)) tooDeepAt_ = node;
    return token(node);
  }
  depth_++;
  size_t mark = kids_.mark();
  Kids kids = kidsOf(node);
  Tree* built = shaped(node, shape, kids);
  kids_.popTo(mark);
  depth_--;
  return built;
}

Tree* Builder::shaped(TSNode node, Shape shape, Kids kids) {
  Tree* built = nullptr;
  switch (shape) {
    case Shape::If: built = ifStatement(kids); break;
    case Shape::While:
    case Shape::Switch: built = whileOrSwitch(kids); break;
    case Shape::Do: built = doStatement(kids); break;
    case Shape::For: built = forStatement(kids); break;
    case Shape::Paren: built = parenthesized(kids); break;
    case Shape::Unary: built = unary(kids, false); break;
    case Shape::Pointer: built = unary(kids, kids.count == 2 && kindOf(kid(kids, 0)) != t_.ampersand); break;
    case Shape::Update: built = update(kids); break;
    case Shape::Extension:
      if (kids.count == 2)
        built = make(t_.unaryExpr, {make(t_.extension, {token(kid(kids, 0))}), build(kid(kids, 1))});
      break;
    default: break;
  }
  // A node not in the shape its kind promises keeps tree-sitter's.
  return built != nullptr ? built : plain(kindOf(node), kids);
}

Tree* Builder::plain(int kind, Kids kids) {
  auto* built = new NonTerminal(kind);
  // Between the children of a node the rules read by position nothing is
  // kept: a token there would move the children.
  bool keepsBlanked = reading_->macrosFrom != nullptr && !t_.positional[kind];
  for (size_t i = 0; i < kids.count; i++) {
    if (keepsBlanked && i > 0) {
      std::vector<Tree*> blanked;
      keepBlanked(blanked, ts_node_end_byte(kid(kids, i - 1)), ts_node_start_byte(kid(kids, i)), *reading_);
      for (Tree* token : blanked) append(built, token);
    }
    append(built, build(kid(kids, i)));
  }
  return built;
}

bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The next token of text in [at, to): its start in *start, its end
// returned; comments and blanks are passed over. to when none is left.
size_t nextToken(const std::string& text, size_t at, size_t to, size_t* start) {
  while (at < to) {
    char c = text[at];
    if (std::isspace(static_cast<unsigned char>(c)) || (c == '\\' && at + 1 < to && text[at + 1] == '\n')) {
      at++;
      continue;
    }
    if (text.compare(at, 2, "//") == 0 || text.compare(at, 2, "/*") == 0) {
      size_t end = text[at + 1] == '/' ? text.find('\n', at) : text.find("*/", at + 2);
      at = end == std::string::npos ? to : std::min(to, end + (text[at + 1] == '/' ? 0 : 2));
      continue;
    }
    *start = at;
    if (isWordByte(c)) {
      while (at < to && isWordByte(text[at])) at++;
      return at;
    }
    if (c == '"' || c == '\'') {
      for (at++; at < to && text[at] != c && text[at] != '\n';) at += text[at] == '\\' ? 2 : 1;
      return std::min(at + 1, to);
    }
    return at + 1;
  }
  *start = to;
  return to;
}

int Builder::lineAt(size_t byte) {
  if (lineStarts_.empty()) {
    lineStarts_.push_back(0);
    for (size_t i = 0; i < source_.size(); i++)
      if (source_[i] == '\n') lineStarts_.push_back(i + 1);
  }
  return static_cast<int>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), byte) - lineStarts_.begin());
}

void Builder::keepBlanked(std::vector<Tree*>& into, uint32_t from, uint32_t to, const Reading& reading) {
  const std::string& original = *reading.macrosFrom;
  const std::string& read = *reading.text;
  size_t at = from;
  // The rest of a word the reading overwrote from its start (`while` over
  // a loop macro's name) belongs to the token before.
  while (at < to && at > 0 && isWordByte(original[at - 1]) && isWordByte(original[at])) at++;
  for (;;) {
    size_t start;
    size_t end = nextToken(original, at, to, &start);
    if (end == start) return;
    if (read[start] == ' ') into.push_back(new Terminal(t_.macroToken, source_.data() + start, end - start, lineAt(start)));
    at = end;
  }
}

bool Builder::condition(TSNode node, NonTerminal* into) {
  size_t mark = kids_.mark();
  Kids kids = kidsOf(node);
  bool shaped = kids.count == 3 && kindOf(kid(kids, 0)) == t_.openParenthesis &&
                kindOf(kid(kids, 2)) == t_.closeParenthesis;
  if (shaped) {
    append(into, token(kid(kids, 0)));
    append(into, make(t_.expr, {build(kid(kids, 1))}));
    append(into, token(kid(kids, 2)));
  }
  kids_.popTo(mark);
  return shaped;
}

// if ( e ) stmt [else stmt]: select_or_iter_stmt [simple_if [if_prefix [IF
// '(' expr ')'] stmt] [ELSE stmt]].
Tree* Builder::ifStatement(Kids kids) {
  if (kids.count != 3 && kids.count != 4) return nullptr;
  NonTerminal* prefix = make(t_.ifPrefix, {token(kid(kids, 0))});
  if (!condition(kid(kids, 1), prefix)) {
    delete prefix;
    return nullptr;
  }
  NonTerminal* built = make(t_.selectOrIter, {make(t_.simpleIf, {prefix, build(kid(kids, 2))})});
  if (kids.count == 4) {
    // The else clause: ELSE and its statement, flattened into the statement.
    size_t mark = kids_.mark();
    Kids clause = kidsOf(kid(kids, 3));
    for (size_t i = 0; i < clause.count; i++) append(built, build(kid(clause, i)));
    kids_.popTo(mark);
  }
  return built;
}

// while ( e ) stmt and switch ( e ) stmt: select_or_iter_stmt [WHILE '('
// expr ')' stmt].
Tree* Builder::whileOrSwitch(Kids kids) {
  if (kids.count != 3) return nullptr;
  NonTerminal* built = make(t_.selectOrIter, {token(kid(kids, 0))});
  if (!condition(kid(kids, 1), built)) {
    delete built;
    return nullptr;
  }
  append(built, build(kid(kids, 2)));
  return built;
}

// do stmt while ( e ) ;: select_or_iter_stmt [do_stmt_start [DO stmt
// WHILE] '(' expr ')' ';'].
Tree* Builder::doStatement(Kids kids) {
  if (kids.count != 5) return nullptr;
  auto* head = new NonTerminal(t_.selectOrIter);
  if (!condition(kid(kids, 3), head)) {
    delete head;
    return nullptr;
  }
  NonTerminal* built =
      make(t_.selectOrIter, {make(t_.doStmtStart, {token(kid(kids, 0)), build(kid(kids, 1)), token(kid(kids, 2))})});
  for (Tree* part : head->children) append(built, part);
  head->children.clear();
  delete head;
  append(built, token(kid(kids, 4)));
  return built;
}

// for ( init ; cond ; step ) stmt: select_or_iter_stmt [FOR '('
// for_init_stmt xexpr ';' xexpr ')' stmt], the init with its semicolon,
// each xexpr holding an expr or nothing.
Tree* Builder::forStatement(Kids kids) {
  size_t i = 2;
  if (kids.count < 6 || kindOf(kid(kids, 1)) != t_.openParenthesis) return nullptr;
  auto* init = new NonTerminal(t_.forInitStmt);
  for (bool done = false; i < kids.count && !done; i++) {
    int kind = kindOf(kid(kids, i));
    done = kind == t_.semicolon || kind == t_.declaration;
    append(init, build(kid(kids, i)));
  }
  auto* test = new NonTerminal(t_.xexpr);
  if (i < kids.count && kindOf(kid(kids, i)) != t_.semicolon) append(test, make(t_.expr, {build(kid(kids, i++))}));
  if (i + 3 > kids.count || kindOf(kid(kids, i)) != t_.semicolon) {
    delete init;
    delete test;
    return nullptr;
  }
  Tree* secondSemicolon = token(kid(kids, i++));
  auto* step = new NonTerminal(t_.xexpr);
  if (kindOf(kid(kids, i)) != t_.closeParenthesis) append(step, make(t_.expr, {build(kid(kids, i++))}));
  if (i + 2 != kids.count) {
    delete init;
    delete test;
    delete secondSemicolon;
    delete step;
    return nullptr;
  }
  return make(t_.selectOrIter, {token(kid(kids, 0)), token(kid(kids, 1)), init, test, secondSemicolon, step,
                                token(kid(kids, i)), build(kid(kids, i + 1))});
}

// ( e ): primary ['(' expr [e] ')'], so the rules look through it.
Tree* Builder::parenthesized(Kids kids) {
  if (kids.count != 3) return nullptr;
  return make(t_.primary, {token(kid(kids, 0)), make(t_.expr, {build(kid(kids, 1))}), token(kid(kids, 2))});
}

// op e: unary_expr [unop [op] e]; a dereference keeps its star bare.
Tree* Builder::unary(Kids kids, bool star) {
  if (kids.count != 2) return nullptr;
  Tree* op = token(kid(kids, 0));
  return make(t_.unaryExpr, {star ? op : make(t_.unop, {op}), build(kid(kids, 1))});
}

// ++e: unary_expr [unop ['++'] e]; e++: primary [e '++'].
Tree* Builder::update(Kids kids) {
  if (kids.count != 2) return nullptr;
  bool prefix = !ts_node_is_named(kid(kids, 0));
  if (prefix) return make(t_.unaryExpr, {make(t_.unop, {token(kid(kids, 0))}), build(kid(kids, 1))});
  return make(t_.primary, {build(kid(kids, 0)), token(kid(kids, 1))});
}

// ---- the parse

TreePtr parse(const std::string& text) {
  struct ParserHolder {
    TSParser* parser = ts_parser_new();
    ParserHolder() { ts_parser_set_language(parser, tables().language); }
    ~ParserHolder() { ts_parser_delete(parser); }
  };
  thread_local ParserHolder holder;
  return TreePtr(ts_parser_parse_string(holder.parser, nullptr, text.data(), static_cast<uint32_t>(text.size())));
}

// Parts left out on the same or adjacent lines are named in one line.
std::vector<LostPart> merged(const std::vector<LostPart>& parts) {
  std::vector<LostPart> runs;
  for (const LostPart& part : parts) {
    if (!runs.empty() && part.first <= runs.back().last + 1 && part.last >= runs.back().first)
      runs.back().last = std::max(runs.back().last, part.last);
    else
      runs.push_back(part);
  }
  return runs;
}

void reportLeftOut(const std::vector<LostPart>& parts, const std::string& name, std::vector<std::string>* lines) {
  for (const LostPart& part : merged(parts)) {
    std::string line = "kindred: " + name + ":" + std::to_string(part.errorLine) + ": syntax error; lines " +
                       std::to_string(part.first) + "-" + std::to_string(part.last) + " skipped";
    if (lines != nullptr)
      lines->push_back(line);
    else
      std::fputs((line + "\n").c_str(), stderr);
  }
}

// What follows a part that does not parse, indented, up to the next part
// at the margin, is the rest of the same broken function (its declarations
// and statements read as if they stood outside any function): lost too.
void loseIndentedRest(Reading& reading) {
  bool afterLoss = false;
  for (Part& part : reading.parts) {
    bool indented = ts_node_start_point(part.node).column > 0;
    bool whole = std::strcmp(ts_node_type(part.node), "function_definition") == 0 ||
                 std::strncmp(ts_node_type(part.node), "preproc_", 8) == 0;
    if (part.lost)
      afterLoss = true;
    else if (afterLoss && indented && !whole)
      part.lost = true;
    else
      afterLoss = false;
  }
}

Reading read(const std::string& text) {
  Reading reading{parse(text), {}, &text};
  TSNode root = ts_tree_root_node(reading.tree.get());
  if (!isErrorNode(root)) {
    collectParts(root, false, reading);
    loseIndentedRest(reading);
    return reading;
  }
  // Nothing parsed as a whole: the items before the first error stand, and
  // after it only whole functions.
  uint32_t firstError = 0;
  while (firstError < ts_node_child_count(root) && !ts_node_has_error(ts_node_child(root, firstError)) &&
         !isBroken(ts_node_child(root, firstError)))
    firstError++;
  collectParts(root, false, reading, firstError);
  collectFunctions(root, firstError, reading);
  loseIndentedRest(reading);
  return reading;
}


}  // namespace
}  // namespace cparse

Tree* parseCText(const std::string& text, const std::string& name, std::string* error) {
  return parseCText(text, name, error, nullptr);
}

Tree* parseCText(const std::string& text, const std::string& name, std::string* error,
                 std::vector<std::string>* leftOut) {
  using namespace cparse;
  if (text.size() > UINT32_MAX) {
    if (error != nullptr) *error = name + ": too large to parse";
    return nullptr;
  }
  Reading asWritten = read(text);
  // The other readings only blank or overwrite: every token they keep lies
  // where it lay, and a word takes its text from the source itself. Each
  // is parsed only while a part of the text as written is mended by none
  // before it; a text without conditionals is its own first branches.
  std::vector<Reading> alternatives;
  std::vector<std::string> texts;
  texts.reserve(3);  // the readings point into it
  auto mends = [&](std::string other, const std::string* macrosFrom) {
    texts.push_back(std::move(other));
    alternatives.push_back(read(texts.back()));
    alternatives.back().macrosFrom = macrosFrom;
    return allMended(asWritten, alternatives);
  };
  // The macros read as code come first: they keep every #if branch.
  if (!allMended(asWritten, alternatives) && !mends(macrosAsCode(text), &text)) {
    std::string branches = firstBranches(text);
    if (branches != text && !mends(std::move(branches), nullptr)) mends(macrosAsCode(texts.back()), &texts.back());
  }
  Builder builder(text, alternatives);
  // The tree is built in an arena of its own, which goes with its root.
  nodepool::ArenaForTree arena;
  Tree* root;
  {
    nodepool::ArenaScope building(arena.get());
    root = builder.unit(asWritten);
  }
  TSNode deep;
  if (builder.tooDeep(&deep)) {
    delete root;
    if (error != nullptr) *error = name + ":" + std::to_string(lineOf(deep)) + ": nested too deeply";
    return nullptr;
  }
  reportLeftOut(builder.lost(), name, leftOut);
  numberTokensAndLines(arena.adopt(root));
  return root;
}

Tree* parseCFile(const std::string& path, std::string* error, std::string* text) {
  std::string source;
  if (!readSourceFile(path, source, error)) return nullptr;
  Tree* tree = parseCText(source, path, error);
  if (text != nullptr) *text = std::move(source);
  return tree;
}

ParseTree* loadCFile(const std::string& path, std::string* error, bool* unreadable) {
  std::string source;
  bool read = readSourceFile(path, source, error);
  if (unreadable != nullptr) *unreadable = !read;
  Tree* root = read ? parseCText(source, path, error) : nullptr;
  if (root == nullptr) return nullptr;
  auto* tree = new ParseTree(root, cKinds());
  tree->filename = path;
  return tree;
}
