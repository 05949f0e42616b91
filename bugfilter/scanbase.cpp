#include "bugfilter/scanbase.h"

#include <cassert>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "bugfilter/kindtests.h"
#include "parsetree/printable.h"

// ---------------------------------------------------------------- numbers

namespace {

// Numbers of cluster lines are outside input: sums of them are formed wide
// and clamped, never allowed to overflow.
template <typename T>
T clampTo(__int128 value) {
  if (value < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (value > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

}  // namespace

// ---------------------------------------------------------------- the clone record

// The patterns are compiled as the format defines them; the fields are
// found by the one reader that matches as they do.
bool _ClonePointT::parse(char* line, regex_t*, int) { return read(line); }

bool _ClonePointT::read(const char* line) {
  if (line == nullptr || line[0] == '\0' || line[0] == '\n') return false;
  text = line;
  return readCloneLine(line, *this);
}

std::ostream& operator<<(std::ostream& out, const _ClonePointT& clone) { return out << clone.text; }

namespace {

const size_t kDisplayNameLength = 56;

std::string displayName(const std::string& file) {
  if (file.size() <= kDisplayNameLength) return file;
  return "..." + file.substr(file.size() - kDisplayNameLength);
}

// The file link and the two line links of an HTML row.
void writeFileAndLineLinks(std::ostream& out, const _ClonePointT& clone) {
  std::string link = encodeForLink(clone.file);
  long lastLine = clampTo<long>(static_cast<__int128>(clone.line) + clone.offset - 1);
  out << "FILE <a href=\"" << link << ".html\">" << escapeMarkup(displayName(clone.file)) << "</a> ";
  out << "LINE:<a href=\"" << link << ".html#line" << clone.line << "\">" << clone.line;
  out << "</a>:<a href=\"" << link << ".html#line" << lastLine << "\">" << clone.offset << "</a> ";
}

}  // namespace

// File names and line text come from input; in HTML and XML they stay text.
// Runs of plain text are copied whole (a source page is mostly such runs).
std::string escapeMarkup(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); i++) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    escaped.append(text, plain, i - plain).append(entity);
    plain = i + 1;
  }
  return escaped.append(text, plain, text.size() - plain);
}

// In a link the name is a relative path: everything but the characters of a
// plain path is percent-encoded, so no name can start a scheme (the colon of
// "javascript:" is encoded) or leave the attribute.
std::string encodeForLink(const std::string& file) {
  static const char kPlain[] = "-._~/+,=@";
  std::string encoded;
  for (unsigned char c : file) {
    if (isalnum(c) || (c != '\0' && strchr(kPlain, c) != nullptr)) {
      encoded += static_cast<char>(c);
      continue;
    }
    char code[4];
    snprintf(code, sizeof code, "%%%02X", c);
    encoded += code;
  }
  return encoded;
}

std::ostream& _ClonePointT::out2html(std::ostream& out) {
  out << index << "\t\tdist:" << static_cast<double>(dist) << "\t\t";
  writeFileAndLineLinks(out, *this);
  out << "NODE_KIND:" << node_kind << " nVARs:" << nvars << " NUM_NODE:" << node_num
      << " TBID:" << tbid << " TEID:" << teid << "<br />" << std::endl;
  return out;
}

std::ostream& _ClonePointT::out2html0(std::ostream& out) {
  size_t fileStart = text.find("FILE ");
  if (fileStart != std::string::npos) out << escapeMarkup(text.substr(0, fileStart));
  writeFileAndLineLinks(out, *this);
  size_t kindStart = text.find("NODE_KIND:");
  if (kindStart != std::string::npos) out << escapeMarkup(text.substr(kindStart));
  out << "<br />" << std::endl;
  return out;
}

std::ostream& _ClonePointT::out2xml(std::ostream& out) {
  out << "index=\"" << index << "\" " << "dist=\"" << static_cast<double>(dist) << "\" "
      << "file=\"" << escapeMarkup(file) << "\" " << "lineno=\"" << line << "\" "
      << "lineoffset=\"" << offset << "\" " << "nodekind=\"" << node_kind << "\" "
      << "nvars=\"" << nvars << "\" " << "tbid=\"" << tbid << "\" " << "teid=\"" << teid << "\" ";
  return out;
}

// ---------------------------------------------------------------- set-up

regex_t TokenTreeMap::clone_patterns[CLONE_PATTERN_COUNT];

bool TokenTreeMap::init_shared_data() {
  static bool compiled = false;
  if (compiled) return true;
  compiled = true;
  int status = regcomp(&clone_patterns[ENUM_CLONE_INDEX], "^([0-9]+)", REG_EXTENDED | REG_NEWLINE);
  if (status != 0) {
    char message[100];
    regerror(status, &clone_patterns[ENUM_CLONE_INDEX], message, sizeof message);
    std::cerr << "error code: " << status << '\n' << message << '\n';
  }
  static const char* const kFieldPatterns[] = {
      "dist:([0-9\\.]+)",   "FILE (.*) LINE",      "LINE:([0-9]+):",
      "LINE:[0-9]+:([0-9]+)", "TBID:([-]?[0-9]+)", "TEID:([-]?[0-9]+)",
      "NODE_KIND:([0-9]+)", "NUM_NODE:([0-9]+)",   "nVARs:([0-9]+)"};
  for (int field = ENUM_CLONE_DIST; field < CLONE_PATTERN_COUNT; field++) {
    status = regcomp(&clone_patterns[field], kFieldPatterns[field - 1], REG_EXTENDED);
    assert(0 == status);
  }
  return true;
}

TokenTreeMap::TokenTreeMap(const Language& language) : TokenTreeMap(language.kinds(), &language) {}

TokenTreeMap::TokenTreeMap(const NodeKinds& kinds, const Language* language)
    : fn2tree([this](const std::string& file) { return parseFile(file.c_str()); }),
      contextual_kinds(kinds.id2name.size(), false),
      language_(language),
      kinds_(kinds) {}

TokenTreeMap::~TokenTreeMap() = default;

bool TokenTreeMap::initNodes(const char* const* names) {
  assert(kinds_.name2id.size() > 0);
  contextual_kinds.assign(kinds_.id2name.size(), false);
  bool unknown = false;
  for (const char* const* name = names; *name != nullptr; name++) {
    auto found = kinds_.name2id.find(*name);
    if (found == kinds_.name2id.end()) {
      std::cerr << "unknown node type: " << *name << std::endl;
      unknown = true;
      continue;
    }
    contextual_kinds[found->second] = true;
  }
  return unknown;
}

bool TokenTreeMap::isContextual(Tree* node) {
  assert(node->type >= 0 && static_cast<size_t>(node->type) < kinds_.id2name.size());
  return static_cast<size_t>(node->type) < contextual_kinds.size() && contextual_kinds[node->type];
}

// ---------------------------------------------------------------- the parse cache

// Each message is written whole, so that threads parsing side by side do not
// mix their lines.
ParseTree* parseAndNumber(const Language& language, const char* path) {
  std::string error;
  bool unreadable = false;
  ParseTree* tree = language.load(path, &error, &unreadable);
  if (tree == nullptr)
    std::cerr << (unreadable ? "Can't open file: " + printable(path) + "\n"
                             : printable(error) + "\nfailed to parse file: " + printable(path) + "\n")
              << std::flush;
  return tree;
}

ParseTree* TokenTreeMap::parseFile(const char* path) {
  if (language_ != nullptr) return parseAndNumber(*language_, path);
  std::cerr << "no front end reads: " + printable(path) + "\n" << std::flush;
  return nullptr;
}

void TokenTreeMap::clearMap() {
  fn2tree.clear();
  found_contexts.clear();
  context_above.clear();
}

// ---------------------------------------------------------------- token ranges onto trees

namespace {

const std::pair<long, long>& tokenRangeOf(Tree* node) {
  auto attr_itr = node->attributes.find(NODE_TOKEN_RANGE);
  assert(attr_itr!=node->attributes.end());
  return *static_cast<std::pair<long, long>*>(attr_itr->second);
}

}  // namespace

// The walk is the parse tree's own; it needs no tree of its own, so a holder
// that owns nothing lends it.
bool TokenTreeMap::root2TokenAux(long token, Tree* node, std::list<Tree*>& path) {
  ParseTree lender(nullptr, 0, nullptr, nullptr);  // the walk reads token ranges only
  return lender.root2TokenAux(token, node, path);
}

std::list<Tree*>* TokenTreeMap::root2Token(long token, ParseTree* tree) {
  assert(tree != nullptr);
  return tree->root2Token(token);
}

namespace {

bool holdsToken(Tree* node, long token) {
  auto [first, last] = tokenRangeOf(node);
  return token >= first && token <= last;
}

// The node the descent from the root finds: every node that holds the first
// token lies on its terminal's chain of parents, so the deepest one that
// also holds the last token is the first such on the way up. Null when the
// numbering does not fit the tree.
Tree* climbFromFirstToken(const std::vector<Tree*>& tokens, Tree* root, std::pair<long, long> range) {
  if (!holdsToken(root, range.first) || !holdsToken(root, range.second)) return root;
  if (range.first < 1 || static_cast<size_t>(range.first) > tokens.size()) return nullptr;
  Tree* node = tokens[range.first - 1];
  if (!holdsToken(node, range.first)) return nullptr;
  while (node != nullptr && !holdsToken(node, range.second)) node = node->parent;
  return node;
}

}  // namespace

Tree* TokenTreeMap::tokenRange2Tree2(std::pair<long, long> range, ParseTree* tree) {
  if (tree == nullptr || tree->getRoot() == nullptr) return nullptr;
  const std::vector<Tree*>* tokens = fn2tree.tokensOf(tree);
  Tree* found = nullptr;
  if (tokens != nullptr) found = climbFromFirstToken(*tokens, tree->getRoot(), range);
  return found != nullptr ? found : tree->tokenRange2Tree(range.first, range.second);
}

namespace {

// What tokenRange2TreeAux1 answers for node without looking at its children;
// descend is set when the node strictly contains the range.
Tree* answerWithoutChildren(std::pair<long, long> range, Tree* node, bool& descend) {
  descend = false;
  if (node == nullptr) return nullptr;
  auto [begin, end] = tokenRangeOf(node);
  if (begin >= range.first) return range.second >= begin ? node : nullptr;
  if (end < range.first) return nullptr;
  if (range.second >= end) return node;
  descend = true;
  return nullptr;
}

// A node that strictly contains the range, with how far its children have
// answered: the one non-null answer so far.
struct PendingContainer {
  Tree* node;
  size_t nextChild;
  Tree* found;
};

}  // namespace

// Iterative form of the recursion over the children of every node that
// strictly contains the range: a second non-null answer among its children
// makes that node the answer at once; otherwise its one non-null answer (or
// null) goes up when its children are done.
Tree* TokenTreeMap::tokenRange2TreeAux1(std::pair<long, long> range, Tree* node) {
  bool descend = false;
  Tree* answer = answerWithoutChildren(range, node, descend);
  if (!descend) return answer;
  std::vector<PendingContainer> stack{{node, 0, nullptr}};
  for (;;) {
    PendingContainer& top = stack.back();
    if (top.nextChild == top.node->children.size()) {
      answer = top.found;
    } else {
      Tree* child = top.node->children[top.nextChild++];
      answer = answerWithoutChildren(range, child, descend);
      if (descend) {
        stack.push_back({child, 0, nullptr});
        continue;
      }
      if (answer == nullptr) continue;
      if (top.found == nullptr) {
        top.found = answer;
        continue;
      }
      answer = top.node;
    }
    // The top frame is done with answer; each frame below that already holds
    // an answer is done with its own node.
    stack.pop_back();
    while (!stack.empty() && answer != nullptr && stack.back().found != nullptr) {
      answer = stack.back().node;
      stack.pop_back();
    }
    if (stack.empty()) return answer;
    if (answer != nullptr) stack.back().found = answer;
  }
}

Tree* TokenTreeMap::tokenRange2Tree1(std::pair<long, long> range, ParseTree* tree) {
  if (tree == nullptr || tree->getRoot() == nullptr) return nullptr;
  return tokenRange2TreeAux1(range, tree->getRoot());
}

// ---------------------------------------------------------------- contexts

namespace {

// Where the search for a context begins: above the mapped node when that
// node lies inside the clone (it is the clone itself), else at it.
Tree* searchStart(_CloneContextT& rsl, std::pair<long, long> range) {
  auto attr_itr = rsl.context_node_begin->attributes.find(NODE_TOKEN_RANGE);
  assert(attr_itr!=rsl.context_node_begin->attributes.end());
  auto* mapped = static_cast<std::pair<long, long>*>(attr_itr->second);
  bool insideClone = mapped->first >= range.first && mapped->second <= range.second;
  return insideClone ? rsl.context_node_begin->parent : rsl.context_node_begin;
}

}  // namespace

// A clone that covers its whole file maps to the root, whose null parent is
// then the start: the walk finds nothing and answers with the root.
// The filters ask for each clone's context once per group they compare it
// with, and the climb from a statement deep in a long statement list passes
// every list level above it; a cached tree never changes, and an engine
// searches with the one rule of its getContext2, so each answer is kept.
_CloneContextT TokenTreeMap::searchContext(std::pair<long, long> range, std::string& file,
                                           const std::function<bool(Tree*)>& isContext) {
  ParseTree* tree = fn2tree.treeOf(file);
  if (tree == nullptr) return {nullptr, nullptr};
  auto [found, isNew] = found_contexts.try_emplace(std::make_tuple(tree, range.first, range.second), nullptr);
  if (isNew) found->second = climbToContext(tree, range, isContext);
  return {found->second, nullptr};
}

Tree* TokenTreeMap::climbToContext(ParseTree* tree, std::pair<long, long> range,
                                   const std::function<bool(Tree*)>& isContext) {
  _CloneContextT rsl{tokenRange2Tree2(range, tree), nullptr};
  if (rsl.context_node_begin == nullptr) return tree->getRoot();
  std::vector<Tree*> passed;
  Tree* context = tree->getRoot();
  for (Tree* node = searchStart(rsl, range); node != nullptr; node = node->parent) {
    auto known = context_above.find(node);
    if (known != context_above.end()) {
      context = known->second;
      break;
    }
    if (isContext(node)) {
      context = node;
      break;
    }
    passed.push_back(node);
  }
  for (Tree* node : passed) context_above.emplace(node, context);
  return context;
}

_CloneContextT TokenTreeMap::getContext2(std::pair<long, long> range, std::string& file) {
  return searchContext(range, file, [this](Tree* node) { return isContextual(node); });
}

_CloneContextT TokenTreeMap::getContext1(std::pair<long, long> range, std::string& file) {
  ParseTree* tree = fn2tree.treeOf(file);
  if (tree == nullptr) return {nullptr, nullptr};
  Tree* mapped = tokenRange2Tree2(range, tree);
  if (mapped == nullptr) return {tree->getRoot(), nullptr};
  return {mapped, mapped->parent};
}

_CloneContextT TokenTreeMap::contextOf(_ClonePointT& clone) {
  return getContext2({clone.tbid, clone.teid}, clone.file);
}

Tree* TokenTreeMap::getContextParent(Tree* n) {
  return enclosingContext(n, [this](Tree* node) { return isContextual(node); });
}

// A context node lifted past the root (a leading part or a declaration at
// the top of a hand-made tree) has nothing above it.
Tree* TokenTreeMap::enclosingContext(Tree* n, const std::function<bool(Tree*)>& isContext) {
  if (n == nullptr) return nullptr;
  Tree* context = getContextNode(n);
  if (context == nullptr) return nullptr;
  for (Tree* node = context->parent; node != nullptr; node = node->parent)
    if (isContext(node)) return node;
  return nullptr;
}

// ---------------------------------------------------------------- filters

namespace {

bool sameKindOrBothNull(Tree* a, Tree* b) {
  bool decided = false;
  bool same = bothOrNeitherNull(a, b, decided);
  return decided ? same : a->type == b->type;
}

}  // namespace

bool TokenTreeMap::compareConditionalOperators(_CloneContextT& a, _CloneContextT& b) {
  bool decided = false;
  bool same = bothOrNeitherNull(a.context_node_begin, b.context_node_begin, decided);
  if (decided) return same;
  Tree* conditionA = get_condition_within(a.context_node_begin);
  Tree* conditionB = get_condition_within(b.context_node_begin);
  Tree* operatorA = get_conditional_operator(conditionA);
  Tree* operatorB = get_conditional_operator(conditionB);
  same = bothOrNeitherNull(operatorA, operatorB, decided);
  if (decided) return same;
  if (operatorA->type != operatorB->type) return false;
  return !isMainOperator(operatorA) || compareTree(conditionA, conditionB);
}

bool TokenTreeMap::compareConditions(_CloneContextT& a, _CloneContextT& b) {
  bool decided = false;
  bool same = bothOrNeitherNull(a.context_node_begin, b.context_node_begin, decided);
  if (decided) return same;
  return compareTree(get_condition_within(a.context_node_begin), get_condition_within(b.context_node_begin));
}

bool TokenTreeMap::compareContext1(_CloneContextT& a, _CloneContextT& b) {
  if (!sameKindOrBothNull(a.context_node_begin, b.context_node_begin)) return false;
  return sameKindOrBothNull(a.context_node_end, b.context_node_end);
}

bool TokenTreeMap::fallsIntoOneGroup(
    const std::function<bool(_CloneContextT&, _CloneContextT&)>& same) {
  std::vector<size_t> representatives;
  for (size_t clone = 0; clone < clone_buffer.size(); clone++) {
    bool joined = false;
    for (size_t representative : representatives) {
      _CloneContextT first = contextOf(clone_buffer[representative]);
      _CloneContextT second = contextOf(clone_buffer[clone]);
      if (same(first, second)) {
        joined = true;
        break;
      }
    }
    if (!joined) representatives.push_back(clone);
  }
  return representatives.size() <= 1;
}

// ---------------------------------------------------------------- ranking

namespace {

void countContext(const NodeKinds& k, ContextCounts& counts, const ContextClasses& classes, Tree* context,
                  Tree* enclosing) {
  if (classes.ifLike(k, context)) {
    counts.ifLike++;
    if (classes.isSwitch(k, context))
      counts.switches++;
    else if (classes.control(k, enclosing))
      counts.nestedIfs++;
    if (classes.loop(k, enclosing)) counts.ifsInLoops++;
  } else if (classes.loop(k, context)) {
    counts.loops++;
  } else if (classes.synchronized != nullptr && classes.synchronized(k, context)) {
    counts.synchronized++;
  } else if (classes.exception != nullptr && classes.exception(k, context)) {
    counts.exceptions++;
  } else {
    counts.others++;
  }
}

// Some but not all of the clones.
bool someButNotAll(int count, int clones) { return count != 0 && count != clones; }

}  // namespace

int rankingCode(const ContextCounts& counts, int clones) {
  const int a = counts.ifLike, h = counts.loops, g = counts.others;
  if (someButNotAll(counts.synchronized, clones)) return 3;
  if (someButNotAll(counts.exceptions, clones)) return 2;
  if (h == 0 && a > 0) {
    if (g == 0) return 4;
    bool ifsAccountedFor = a == counts.switches || counts.nestedIfs == a - counts.switches;
    return ifsAccountedFor ? -5 : 6;
  }
  if (h > 0 && a > 0) return g == 0 ? 1 : 0;
  if (h > 0) return g == 0 ? -2 : -4;
  return -8;
}

int TokenTreeMap::rankContexts(const ContextClasses& classes) {
  ContextCounts counts;
  for (_ClonePointT& clone : clone_buffer) {
    Tree* context = contextOf(clone).context_node_begin;
    if (context != nullptr) countContext(kinds(), counts, classes, context, getContextParent(context));
  }
  if (counts.loops > 0 && counts.ifLike > 0) buggy_scores[3] = counts.ifsInLoops;
  return rankingCode(counts, static_cast<int>(clone_buffer.size()));
}

namespace {

bool reportEmptyBuffer(const std::vector<_ClonePointT>& buffer) {
  if (!buffer.empty()) return false;
  std::cerr << "No clone cluster is in the buffer..." << std::endl;
  return true;
}

}  // namespace

bool TokenTreeMap::isAnyFiltered() {
  if (reportEmptyBuffer(clone_buffer)) return true;
  return filter1() || filter2();
}

bool TokenTreeMap::isAllFiltered() {
  if (reportEmptyBuffer(clone_buffer)) return true;
  return filter1() && filter2();
}

bool TokenTreeMap::filter2() {
  return fallsIntoOneGroup(
      [this](_CloneContextT& a, _CloneContextT& b) { return compareConditionalOperators(a, b); });
}

namespace {

// Lines between the end of one clone and the start of the other, plus one,
// from whichever comes first.
__int128 lineGap(const _ClonePointT& first, const _ClonePointT& other) {
  if (other.line >= first.line) return static_cast<__int128>(other.line) - first.line - first.offset + 1;
  return static_cast<__int128>(first.line) + 1 - other.line - other.offset;
}

}  // namespace

bool TokenTreeMap::filter3() {
  if (clone_buffer.size() < 2) {
    buggy_scores[1] = 0;
    buggy_scores[2] = -10000;
    return true;
  }
  const _ClonePointT& first = clone_buffer[0];
  long long fewestDiffering = 10000;
  int gap = -10000;
  bool same = true;
  for (size_t i = 1; i < clone_buffer.size(); i++) {
    const _ClonePointT& clone = clone_buffer[i];
    if (clone.nvars != first.nvars) {
      same = false;
      fewestDiffering = std::min(fewestDiffering, std::llabs(static_cast<long long>(clone.nvars) - first.nvars));
    }
    if (clone.file != first.file)
      gap = 10000;
    else
      gap = std::max(gap, clampTo<int>(lineGap(first, clone)));
  }
  buggy_scores[1] = same ? 0 : static_cast<int>(fewestDiffering);
  buggy_scores[2] = gap;
  return same;
}

// ---------------------------------------------------------------- the pipeline

bool TokenTreeMap::parseClonePoint(char* line, _ClonePointT* p) {
  return p->read(line);
}

void TokenTreeMap::clearBuffer() { clone_buffer.clear(); }

void TokenTreeMap::readCluster(std::istream& in) {
  clearBuffer();
  std::string line;
  long count = 0;
  while (std::getline(in, line) && !line.empty()) {
    count++;
    _ClonePointT clone;
    if (parseClonePoint(line.data(), &clone))
      clone_buffer.push_back(std::move(clone));
    else
      std::cerr << "Warning: error line " << count << ": " << printable(line) << std::endl;
  }
}

void TokenTreeMap::runRules() {
  filter_mask = 0;
  std::fill(std::begin(buggy_scores), std::end(buggy_scores), 0);
  if (!filter1()) filter_mask |= 1;
  if (!filter2()) filter_mask |= 2;
  if (!filter3()) filter_mask |= 4;
  buggy_scores[0] = buggy1();
}

void TokenTreeMap::createFN2Tree() {
  readCluster(std::cin);
  runRules();
}

void TokenTreeMap::setResults(unsigned int filterMask, const int (&buggyScores)[5]) {
  filter_mask = filterMask;
  std::copy(std::begin(buggyScores), std::end(buggyScores), buggy_scores);
}

std::ostream& TokenTreeMap::outputCluster(std::ostream& out) {
  size_t clones = clone_buffer.size();
  out << "Rank score: " << filter_mask << " * " << clones << " =" << filter_mask * clones << "  buggy score: ";
  for (int score : buggy_scores) out << score << " ";
  out << std::endl;
  for (const _ClonePointT& clone : clone_buffer) out << clone << '\n';
  return out;
}

bool isClusterReported(unsigned int filterMask, const int* buggyScores) {
  int code = buggyScores[0];
  bool rejectingCode = code == -8 || code == -5 || code == -4;
  bool mixedWithoutNesting = (code == 0 || code == 1) && buggyScores[3] <= 0;
  return filterMask != 0 && !rejectingCode && !mixedWithoutNesting && buggyScores[1] <= 2 &&
         buggyScores[2] > 9;
}

// ---------------------------------------------------------------- the C rules

namespace {

// Function definitions, and every if, loop and switch: their leading parts
// (a keyword token, or a header that holds only the then-branch or the
// do-body) never lie above a clone in the other parts of the statement.
const char* cContextualKinds[] = {"select_or_iter_stmt", "fndef", nullptr};

const std::initializer_list<const char*> kCLeadingParts = {"simple_if", "do_stmt_start", "WHILE", "FOR",
                                                           "SWITCH"};

// A statement stands for its leading part in comparisons and the ranking.
Tree* leadingPartOf(const NodeKinds& k, Tree* context) {
  Tree* leading = isKind(k, context, "select_or_iter_stmt") ? childAt(context, 0) : nullptr;
  return leading == nullptr ? context : leading;
}

bool isCIfLike(const NodeKinds& k, Tree* context) { return isKindOf(k, leadingPartOf(k, context), {"simple_if", "SWITCH"}); }
bool isCSwitch(const NodeKinds& k, Tree* context) { return isKind(k, leadingPartOf(k, context), "SWITCH"); }
bool isCLoop(const NodeKinds& k, Tree* context) { return isKindOf(k, leadingPartOf(k, context), {"WHILE", "FOR", "do_stmt_start"}); }
bool isCControl(const NodeKinds& k, Tree* context) { return isCIfLike(k, context) || isCLoop(k, context); }

const ContextClasses kCClasses = {isCIfLike, isCSwitch, isCControl, isCLoop, nullptr, nullptr};

// One step down an expression towards its operator.
OperatorStep cOperatorStep(const NodeKinds& k, Tree* n) {
  size_t size = n->children.size();
  if (isKind(k, n, "expr")) return descend(childAt(n, 0));
  if (isKind(k, n, "nonnull_exprlist")) return size == 3 ? found(childAt(n, 1)) : descend(childAt(n, 0));
  if (isKind(k, n, "expr_no_commas")) return size == 1 ? descend(childAt(n, 0)) : found(childAt(n, 1));
  if (isKind(k, n, "cast_expr")) return descend(childAt(n, size == 1 ? 0 : 3));
  if (isKind(k, n, "unary_expr")) {
    if (size == 1) return descend(childAt(n, 0));
    Tree* first = childAt(n, 0);
    if (isKind(k, first, "unop")) return found(childAt(first, 0));
    return isKind(k, first, "extension") ? descend(childAt(n, 1)) : found(first);
  }
  if (isKind(k, n, "primary") && size >= 2 && isKind(k, childAt(n, 1), "expr")) return descend(childAt(n, 1));
  return found(n);
}

}  // namespace

const char** const cCxtNodes = cContextualKinds;

Tree* TokenTreeMap::getContextNode(Tree* n) {
  const NodeKinds& k = kinds();
  if (n != nullptr && isContextual(n) && isKindOf(k, n, kCLeadingParts)) return n->parent;
  return n;
}

// n is a statement or one of its leading parts; the condition's place
// depends on the leading part.
Tree* TokenTreeMap::get_condition_within(Tree* n) {
  const NodeKinds& k = kinds();
  Tree* statement = n;
  Tree* leading = childAt(n, 0);
  if (!isKind(k, n, "select_or_iter_stmt")) {
    if (!isKindOf(k, n, kCLeadingParts)) return nullptr;
    statement = parentOf(n);
    leading = n;
  }
  if (isKind(k, leading, "simple_if")) return childAt(childAt(leading, 0), 2);
  if (isKindOf(k, leading, {"WHILE", "SWITCH", "do_stmt_start"})) return childAt(statement, 2);
  if (isKind(k, leading, "FOR")) return childAt(childAt(statement, 3), 0);
  return nullptr;
}

Tree* TokenTreeMap::get_conditional_operator(Tree* n) {
  const NodeKinds& k = kinds();
  return operatorBelow(n, [&k](Tree* node) { return cOperatorStep(k, node); });
}

bool TokenTreeMap::isMainOperator(Tree*) { return false; }

bool TokenTreeMap::compareCContext2(_CloneContextT& a, _CloneContextT& b) {
  const NodeKinds& k = kinds();
  return sameContextByTable(k, a.context_node_begin, b.context_node_begin, leadingPartOf,
                            {{"simple_if", "SWITCH"}, {"WHILE", "FOR"}});
}

bool TokenTreeMap::compareCConditions(_CloneContextT& a, _CloneContextT& b) { return compareConditions(a, b); }

bool TokenTreeMap::filter1() {
  return fallsIntoOneGroup([this](_CloneContextT& a, _CloneContextT& b) { return compareCContext2(a, b); });
}

int TokenTreeMap::buggy1() { return rankContexts(kCClasses); }
