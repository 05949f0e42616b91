/*
 * Keeps a running total over parse tree nodes: counts per kind, occurrences per variable, and the
 * line and token ranges that enclose what was counted. Counting a node in widens the ranges, but
 * counting it out cannot narrow them, so a caller that shrinks a vector has to clear the ranges
 * and take them anew before output. Unset ranges are 0 for lines and -1 for tokens, and the
 * merging code treats these values as absent. A record is written only once a line is known.
 */
#include "vectors/featcount.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

// A node frees the vector it holds through this; the parse tree itself knows
// nothing of vectors.
struct VectorDeleterSetter {
  VectorDeleterSetter() {
    // The attribute is held as a void pointer, so the cast is what gets the right destructor run.
    // A vector stored under NODE_VECTOR must therefore come from new.
    setAttributeDeleter(NODE_VECTOR, [](void* vector) { delete static_cast<TreeVector*>(vector); });
  }
} vectorDeleterSetter;

}  // namespace

TreeVector::TreeVector(int n, int fileMaxLine, const char* filename)
    : counters(n, 0), filename(filename), fileMaxLine(fileMaxLine) {}

// The tree needs a root, whose max becomes the last line. The name pointer stays valid only while
// pt lives and its filename is unchanged.
TreeVector::TreeVector(ParseTree* pt)
    : TreeVector(pt->typeCount(), pt->getRoot()->max, pt->filename.c_str()) {}

TreeVector& TreeVector::operator=(const TreeVector& o) {
  filename = o.filename;
  fileMaxLine = o.fileMaxLine;
  line = o.line;
  offset = o.offset;
  tbid = o.tbid;
  teid = o.teid;
  node = o.node;
  // The number of counters stays as it is: with 3 here and 5 in o, the last two of o are ignored.
  for (size_t i = 0; i < counters.size() && i < o.counters.size(); i++) counters[i] = o.counters[i];
  variables = o.variables;
  return *this;
}

void TreeVector::takeRangesOf(Tree* n) {
  // The token range must have been attached to the node beforehand.
  auto attr_itr = n->attributes.find(NODE_TOKEN_RANGE);
  assert(attr_itr!=n->attributes.end());
  auto* range = static_cast<std::pair<long, long>*>(attr_itr->second);
  // A first token of 7 becomes 3 when a node starting at 3 comes in; a negative start never
  // replaces one already set.
  if (tbid < 0)
    tbid = range->first;
  else if (range->first >= 0 && range->first < tbid)
    tbid = range->first;
  if (teid < 0 || range->second > teid) teid = range->second;
  if (line <= 0)
    line = n->min;
  else if (n->min > 0 && n->min < line)
    line = n->min;
  if (offset <= 0 || n->max > offset) offset = n->max;
}

bool TreeVector::countKindAndRanges(Tree* n) {
  int kind = n->type;
  // The check comes before any change, so a rejected node leaves counts and ranges alone.
  if (kind < 0 || kind >= static_cast<int>(counters.size())) return false;
  counters[kind]++;
  takeRangesOf(n);
  return true;
}

// The map key is a view of the first string counted with this text, so that string must outlive
// the entry.
void TreeVector::addVariable(const std::string* name) { variables[*name]++; }

void TreeVector::removeVariable(const std::string* name) {
  auto found = variables.find(*name);
  assert(found != variables.end() && "a variable taken back that was never counted");
  // An entry at zero has to go, because the record reports the size of the map as the number of
  // variables.
  if (--found->second == 0) variables.erase(found);
}

void TreeVector::uncountKind(Tree* n) {
  assert(n->type >= 0 && n->type < static_cast<int>(counters.size()));
  counters[n->type]--;
}

bool TreeVector::increaseCounters(Tree* n) {
  if (!countKindAndRanges(n)) return false;
  // Any terminal is recorded, operators and punctuation included, not just those of a variable
  // kind.
  if (n->isTerminal()) addVariable(n->toTerminal()->value);
  return true;
}

void TreeVector::combineRangesWith(const TreeVector& o) {
  if (tbid < 0)
    tbid = o.tbid;
  else if (o.tbid >= 0 && o.tbid < tbid)
    tbid = o.tbid;
  // An unset teid is -1 and loses against a set one, so it needs no test of its own.
  if (o.teid > teid) teid = o.teid;
  // Line numbers can be compared only within one file.
  assert(isFromSameFile(o));
  if (line <= 0)
    line = o.line;
  else if (o.line > 0 && o.line < line)
    line = o.line;
  if (o.offset > offset) offset = o.offset;
}

TreeVector& TreeVector::operator+=(const TreeVector& o) {
  combineRangesWith(o);
  for (size_t i = 0; i < counters.size() && i < o.counters.size(); i++) counters[i] += o.counters[i];
  for (const auto& [name, count] : o.variables) variables[name] += count;
  return *this;
}

TreeVector TreeVector::operator+(const TreeVector& o) const {
  // The sum's node stays null, so its record would give node kind 0 until a caller sets one.
  TreeVector sum(counters.size(), fileMaxLine, filename);
  sum.line = line;
  sum.offset = offset;
  sum.tbid = tbid;
  sum.teid = teid;
  sum.counters = counters;
  sum.variables = variables;
  sum += o;
  return sum;
}

int TreeVector::nNodesContained() const {
  int total = 0;
  for (int count : counters) total += count;
  return total;
}

bool TreeVector::isFromSameFile(const TreeVector& o) const {
  // Equal pointers also cover two null names, which count as the same file.
  if (filename == o.filename) return true;
  if (filename == nullptr || o.filename == nullptr) return false;
  return strcmp(filename, o.filename) == 0;
}

void TreeVector::clearRanges() {
  line = 0;
  offset = 0;
  tbid = -1;
  teid = -1;
}

void TreeVector::clearVector() {
  std::fill(counters.begin(), counters.end(), 0);
  clearRanges();
  variables.clear();
}

namespace {

void appendNumber(std::string& text, long value) {
  // A 64-bit long takes at most 20 characters with its sign, so the conversion always fits.
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Most counts of a fragment are zero; they get the short path.
void appendCounts(std::string& text, const std::vector<int>& counters) {
  for (int count : counters) {
    if (count == 0)
      text.append("0 ", 2);
    else {
      appendNumber(text, count);
      text.push_back(' ');
    }
  }
  text.push_back('\n');
}

}  // namespace

// The vector file is the hot path of a run: one record is formatted into a
// reused buffer and handed to stdio in one piece.
bool TreeVector::output(FILE* f) const {
  if (line <= 0 || filename == nullptr) return false;
  // One buffer per thread keeps its capacity between records, and threads cannot mix their text.
  thread_local std::string text;
  text.assign("# FILE:").append(filename).append(", LINE:");
  appendNumber(text, line);
  text.append(", OFFSET:");
  appendNumber(text, offset);
  text.append(", NODE_KIND:");
  appendNumber(text, node == nullptr ? 0 : node->type);
  text.append(", CONTEXT_KIND:0, NEIGHBOR_KIND:0, NUM_NODE:");
  appendNumber(text, nNodesContained());
  text.append(", NUM_DECL:0, NUM_STMT:0, NUM_EXPR:0, TBID:");
  appendNumber(text, tbid);
  text.append(", TEID:");
  appendNumber(text, teid);
  text.append(", VARs:{}");
  appendNumber(text, static_cast<long>(variables.size()));
  text.append(", \n");
  appendCounts(text, counters);
  fwrite(text.data(), 1, text.size(), f);
  return true;
}
