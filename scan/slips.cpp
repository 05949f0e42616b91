#include "scan/slips.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "bugfilter/kindtests.h"
#include "scan/copycontext.h"

namespace {

enum class SlipKind { Operator, Literal, ExtraNegation, MissingNegation, Rename };

// One slip-like difference of copy a from copy b, at a's token `at`.
struct Difference {
  SlipKind kind;
  size_t at;
  std::string other;  ///< what b has there (for a rename: the name a uses elsewhere)
  std::string renamed;  ///< for a rename: b's variable
};

// Operators a copy-paste error turns round: each with the ones it becomes.
const std::pair<const char*, const char*> kFlips[] = {
    {"==", "!="}, {"===", "!=="}, {"==", "==="}, {"!=", "!=="}, {"<", "<="}, {">", ">="},
    {"<", ">"},   {"<=", ">="},   {"&&", "||"},  {"and", "or"},
};

bool flipped(const std::string& a, const std::string& b) {
  return std::any_of(std::begin(kFlips), std::end(kFlips), [&](const auto& flip) {
    return (a == flip.first && b == flip.second) || (a == flip.second && b == flip.first);
  });
}

bool isInteger(const std::string& text) {
  return !text.empty() && text.size() < 10 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

const std::string& textOf(Tree* token) { return *token->toTerminal()->value; }

// The kinds of variables and of literals, looked up once.
struct Tests {
  std::vector<int> variables, literals;
  const char* self = nullptr;  ///< the variable every method has (`$this`), which no copy renames

  explicit Tests(const Language& language) : self(language.copies.selfVariable) {
    const NodeKinds& kinds = language.kinds();
    for (const char* const* name = language.folding.variables; name != nullptr && *name != nullptr; name++)
      variables.push_back(kinds.id(*name));
    for (const char* const* name = language.folding.literals; name != nullptr && *name != nullptr; name++)
      literals.push_back(kinds.id(*name));
  }
  static bool among(Tree* token, const std::vector<int>& ids) {
    return std::find(ids.begin(), ids.end(), token->type) != ids.end();
  }
  bool isVariable(Tree* token) const { return among(token, variables) && (self == nullptr || textOf(token) != self); }
  bool isLiteral(Tree* token) const { return among(token, literals); }
};

// Where one variable of b stands for several in a: a name a uses once where
// it uses another at least twice for the same variable of b is a rename it
// missed.
void addMissedRenames(const std::map<std::string, std::map<std::string, std::vector<size_t>>>& renames,
                      std::vector<Difference>& found) {
  for (const auto& [variable, names] : renames) {
    if (names.size() != 2) continue;
    auto once = names.begin(), often = std::next(once);
    if (once->second.size() != 1) std::swap(once, often);
    if (once->second.size() == 1 && often->second.size() >= 2)
      found.push_back({SlipKind::Rename, once->second[0], often->first, variable});
  }
}

// Copies that differ in this many other tokens (names, strings, numbers)
// were edited on purpose: what else differs is meant too.
constexpr size_t EDITED = 2;

// Tokens a slip may stand between: of one kind, or an operator turned round.
bool comparable(Tree* x, Tree* y) { return x->type == y->type || flipped(textOf(x), textOf(y)); }

// The tokens of two copies that stand side by side, with the one `!` one of
// them adds (the `!` at `negation` of a, or before `negation` of a when b
// has it; none: a.size()).
struct Alignment {
  std::vector<std::pair<size_t, size_t>> pairs;
  size_t negation = SIZE_MAX;
  bool extraInA = false;
};

// The run of comparable tokens from the front (step 1) or the back (-1) of
// both copies, over at most one `!` one copy adds.
Alignment lockStep(const std::vector<Tree*>& a, const std::vector<Tree*>& b, int step) {
  Alignment run;
  auto at = [step](const std::vector<Tree*>& tokens, size_t k) { return step > 0 ? k : tokens.size() - 1 - k; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Tree* x = a[at(a, i)];
    Tree* y = b[at(b, j)];
    if (comparable(x, y)) {
      run.pairs.emplace_back(at(a, i++), at(b, j++));
      continue;
    }
    bool skipA = textOf(x) == "!" && i + 1 < a.size() && comparable(a[at(a, i + 1)], y);
    bool skipB = textOf(y) == "!" && j + 1 < b.size() && comparable(x, b[at(b, j + 1)]);
    if (run.negation != SIZE_MAX || (!skipA && !skipB)) break;
    run.extraInA = skipA;
    // The `!` a adds stands at its own place; the one b adds, before the
    // token of a that follows it in source order.
    if (skipA) run.negation = at(a, i++);
    else run.negation = step > 0 ? at(a, i) : at(a, i) + 1, j++;
  }
  if (step < 0) std::reverse(run.pairs.begin(), run.pairs.end());
  return run;
}

bool endsStatement(Tree* token) { return textOf(token) == ";" || textOf(token) == "}"; }

// A run that stops short of a copy's end ends at the end of a statement
// (one from the back begins after one): tokens that align up to where the
// copies part (`$arr [` against `$j ;`) are not yet one piece of code.
void trimToStatements(const std::vector<Tree*>& a, Alignment& run, int step) {
  std::vector<std::pair<size_t, size_t>>& pairs = run.pairs;
  if (step > 0) {
    while (!pairs.empty() && !endsStatement(a[pairs.back().first])) pairs.pop_back();
  } else {
    size_t first = 0;
    while (first < pairs.size() && !endsStatement(a[pairs[first].first]) && textOf(a[pairs[first].first]) != "{") first++;
    pairs.erase(pairs.begin(), pairs.begin() + long(std::min(first + 1, pairs.size())));
  }
  bool kept = !pairs.empty() && run.negation >= pairs.front().first && run.negation <= pairs.back().first;
  if (!kept) run.negation = SIZE_MAX;
}

// The copies compared where they stand side by side: the whole of both, or
// where one ends (or begins) in code of its host the other lacks, the run
// from the front (or the back) when it holds most of the shorter copy: a
// region cut a few statements wide of the copied block still shows the
// block's slips.
constexpr size_t CORE_SHARE_PERCENT = 80;
constexpr size_t FEWEST_CORE_TOKENS = 40;

std::optional<Alignment> alignedCore(const std::vector<Tree*>& a, const std::vector<Tree*>& b) {
  Alignment front = lockStep(a, b, 1);
  size_t whole = front.pairs.size() + (front.negation != SIZE_MAX ? 1 : 0);
  if (front.pairs.size() == std::min(a.size(), b.size()) && whole == std::max(a.size(), b.size())) return front;
  Alignment back = lockStep(a, b, -1);
  trimToStatements(a, front, 1);
  trimToStatements(a, back, -1);
  Alignment& core = back.pairs.size() > front.pairs.size() ? back : front;
  size_t shorter = std::min(a.size(), b.size());
  if (core.pairs.size() < FEWEST_CORE_TOKENS || 100 * core.pairs.size() < CORE_SHARE_PERCENT * shorter)
    return std::nullopt;
  return core;
}

// The slip-like differences of copy a from copy b, or none at all when the
// copies do not align token by token (a single `!` aside). A number one off
// is a slip only where nothing else but variables differs: beside other
// strings or numbers it is data (`substr($p, $at + 4)` after `'alt='`).
std::optional<std::vector<Difference>> slipsBetween(const Tests& t, const std::vector<Tree*>& a,
                                                    const std::vector<Tree*>& b) {
  std::optional<Alignment> core = alignedCore(a, b);
  if (!core) return std::nullopt;
  std::vector<Difference> found;
  if (core->negation != SIZE_MAX)
    found.push_back(core->extraInA ? Difference{SlipKind::ExtraNegation, core->negation, "", ""}
                                   : Difference{SlipKind::MissingNegation, core->negation, "!", ""});
  size_t others = 0;
  std::map<std::string, std::map<std::string, std::vector<size_t>>> renames;  // b's variable -> a's names
  for (auto [i, j] : core->pairs) {
    const std::string &x = textOf(a[i]), &y = textOf(b[j]);
    if (t.isVariable(a[i]) && t.isVariable(b[j])) {
      renames[y][x].push_back(i);
      continue;
    }
    if (x == y) continue;
    if (flipped(x, y)) found.push_back({SlipKind::Operator, i, y, ""});
    else if (t.isLiteral(a[i]) && isInteger(x) && isInteger(y) && (std::stol(x) - std::stol(y) == 1 || std::stol(y) - std::stol(x) == 1))
      found.push_back({SlipKind::Literal, i, y, ""});
    else
      others++;
  }
  addMissedRenames(renames, found);
  bool numbersAreData = others > 0 || std::count_if(found.begin(), found.end(), [](const Difference& d) {
                                        return d.kind == SlipKind::Literal;
                                      }) > 1;
  if (numbersAreData)
    found.erase(std::remove_if(found.begin(), found.end(), [](const Difference& d) { return d.kind == SlipKind::Literal; }),
                found.end());
  // A variable renamed everywhere but once is a slip in code that is
  // otherwise the same: beside another name or string the copies are other
  // statements (`parse_url($details` against `is_main_site($id`).
  if (others > 0)
    found.erase(std::remove_if(found.begin(), found.end(), [](const Difference& d) { return d.kind == SlipKind::Rename; }),
                found.end());
  if (others >= EDITED) found.clear();
  return found;
}

// A few tokens around a copy's token (before it: `before` of them), as the
// copy writes them.
std::string around(const std::vector<Tree*>& tokens, size_t at, size_t before = 2) {
  constexpr size_t WIDTH = 5;
  std::string text;
  for (size_t k = at > before ? at - before : 0; k < tokens.size() && k < at + WIDTH - before; k++)
    text += (text.empty() ? "" : " ") + textOf(tokens[k]);
  return text;
}

std::string quoted(const std::string& code) { return "`" + code + "`"; }

std::string differenceText(const std::vector<Tree*>& tokens, const Difference& d, size_t like) {
  std::string copy = "copy " + std::to_string(like + 1);
  switch (d.kind) {
    case SlipKind::Operator:
    case SlipKind::Literal:
      return "has " + quoted(around(tokens, d.at)) + " where " + copy + " has " + quoted(d.other);
    case SlipKind::ExtraNegation:
      return "has " + quoted(around(tokens, d.at)) + " where " + copy + " has no `!`";
    case SlipKind::MissingNegation:
      return "lacks the `!` that " + copy + " has before " + quoted(around(tokens, d.at, 0));
    case SlipKind::Rename:
      return "has " + quoted(textOf(tokens[d.at])) + " in " + quoted(around(tokens, d.at)) + " where it has " +
             quoted(d.other) + " everywhere else that " + copy + " has " + quoted(d.renamed);
  }
  return "";
}

Slip slipOf(const std::vector<std::vector<Tree*>>& copies, size_t copy, size_t like, const Difference& d) {
  return {copy, like, copies[copy][d.at]->min, differenceText(copies[copy], d, like)};
}

// The one slip of copy c from copy d, if that is all they differ by.
std::optional<Difference> onlySlip(const Tests& t, const std::vector<Tree*>& c, const std::vector<Tree*>& d) {
  std::optional<std::vector<Difference>> found = slipsBetween(t, c, d);
  if (!found || found->size() != 1) return std::nullopt;
  return found->front();
}

}  // namespace

std::optional<Slip> slipAmong(const Language& language, const std::vector<std::vector<Tree*>>& copies) {
  Tests t(language);
  if (copies.size() < 2) return std::nullopt;
  if (copies.size() == 2) {
    if (auto d = onlySlip(t, copies[1], copies[0])) return slipOf(copies, 1, 0, *d);
    if (auto d = onlySlip(t, copies[0], copies[1])) return slipOf(copies, 0, 1, *d);
    return std::nullopt;
  }
  for (size_t c = 0; c < copies.size(); c++) {
    size_t like = c == 0 ? 1 : 0;
    std::optional<Difference> slip = onlySlip(t, copies[c], copies[like]);
    if (!slip) continue;
    bool othersAgree = true;
    for (size_t d = 0; d < copies.size() && othersAgree; d++) {
      if (d == c) continue;
      // The others write the slipped token as the copy it departs from does.
      if (copies[d].size() == copies[like].size() && slip->at < copies[d].size() &&
          textOf(copies[d][slip->at]) != textOf(copies[like][slip->at]) && slip->kind != SlipKind::Rename)
        othersAgree = false;
      if (d != like && !onlySlip(t, copies[c], copies[d])) othersAgree = false;
      for (size_t e = d + 1; e < copies.size() && othersAgree; e++) {
        if (e == c) continue;
        std::optional<std::vector<Difference>> between = slipsBetween(t, copies[d], copies[e]);
        othersAgree = between && between->empty();
      }
    }
    if (othersAgree) return slipOf(copies, c, like, *slip);
  }
  return std::nullopt;
}

std::vector<CopySpan> widenedOverLikeTokensAfter(const Language& language, std::vector<CopySpan> copies, size_t most) {
  Tests t(language);
  if (copies.size() < 2) return copies;
  auto alike = [&](Tree* x, Tree* y) {
    if (x->type != y->type) return flipped(textOf(x), textOf(y));
    return t.isVariable(x) || textOf(x) == textOf(y);
  };
  // Whether every copy has a token `at` past its last, written as the first
  // copy writes its own.
  auto allAlike = [&](size_t at) {
    Tree* model = nullptr;
    for (const CopySpan& copy : copies) {
      if (copy.last + at >= copy.tokens->size()) return false;
      Tree* token = (*copy.tokens)[copy.last + at];
      if (model == nullptr) model = token;
      else if (!alike(model, token)) return false;
    }
    return true;
  };
  size_t after = 0;
  while (after < most && allAlike(after + 1)) after++;
  // Whole statements only: a condition the copies begin alike and go on
  // to write otherwise (`if ($lock` after `if ($sort`) is no slip.
  while (after > 0 && !endsStatement((*copies[0].tokens)[copies[0].last + after])) after--;
  for (CopySpan& copy : copies) copy.last += after;
  return copies;
}

namespace {

// The header whose condition decides whether the copy's block runs: its
// keyword's place among the copy's tokens and its condition's tokens.
struct LeadingHeader {
  size_t keyword = 0;
  std::vector<Tree*> condition;
};

bool isConditionKeyword(const std::string& word) {
  std::string lower = word;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "if" || lower == "elseif" || lower == "while";
}

// At most this many tokens before the header: a method's signature.
constexpr size_t MOST_TOKENS_BEFORE_HEADER = 24;

std::optional<LeadingHeader> leadingHeader(const std::vector<Tree*>& copy) {
  for (size_t k = 0; k + 1 < copy.size() && k <= MOST_TOKENS_BEFORE_HEADER; k++) {
    if (!isConditionKeyword(textOf(copy[k]))) continue;
    if (textOf(copy[k + 1]) != "(") return std::nullopt;
    int depth = 0;
    for (size_t e = k + 1; e < copy.size(); e++) {
      depth += textOf(copy[e]) == "(" ? 1 : textOf(copy[e]) == ")" ? -1 : 0;
      if (depth == 0) return LeadingHeader{k, std::vector<Tree*>(copy.begin() + long(k) + 2, copy.begin() + long(e))};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Whether two copies begin alike up to their headers: the same kinds of
// tokens, and the same keyword.
bool alikeUpToHeader(const std::vector<Tree*>& a, const LeadingHeader& ha, const std::vector<Tree*>& b,
                     const LeadingHeader& hb) {
  if (ha.keyword != hb.keyword) return false;
  for (size_t k = 0; k <= ha.keyword; k++)
    if (a[k]->type != b[k]->type) return false;
  return true;
}

// The parts' shapes, each as often as it is tested: `$a && $b` folds to two
// parts `$`, not one.
std::multiset<std::string> shapesOf(const std::vector<Conjunct>& parts) {
  std::multiset<std::string> shapes;
  for (const Conjunct& part : parts) shapes.insert(part.shape);
  return shapes;
}

// The one part `more` tests that `fewer` does not, when `fewer` is all the
// rest of it.
std::optional<std::string> onePartMore(const std::multiset<std::string>& more, const std::multiset<std::string>& fewer) {
  if (more.size() != fewer.size() + 1 || !std::includes(more.begin(), more.end(), fewer.begin(), fewer.end()))
    return std::nullopt;
  std::vector<std::string> extra;
  std::set_difference(more.begin(), more.end(), fewer.begin(), fewer.end(), std::back_inserter(extra));
  return extra.size() == 1 ? std::optional<std::string>(extra.front()) : std::nullopt;
}

// Whether the parts of two conditions that fold alike are written alike
// once their variables are folded.
bool sameNamedParts(const std::vector<Conjunct>& a, const std::vector<Conjunct>& b) {
  std::multiset<std::string> aShapes = shapesOf(a), bShapes = shapesOf(b), aNamed, bNamed;
  for (const Conjunct& part : a)
    if (bShapes.count(part.shape) != 0) aNamed.insert(part.named);
  for (const Conjunct& part : b)
    if (aShapes.count(part.shape) != 0) bNamed.insert(part.named);
  const std::multiset<std::string>& fewer = aNamed.size() <= bNamed.size() ? aNamed : bNamed;
  const std::multiset<std::string>& more = aNamed.size() <= bNamed.size() ? bNamed : aNamed;
  return std::includes(more.begin(), more.end(), fewer.begin(), fewer.end());
}

std::string writtenPart(const std::vector<Conjunct>& parts, const std::string& shape) {
  for (const Conjunct& part : parts)
    if (part.shape == shape) return part.text;
  return shape;
}

std::string headerText(const std::vector<Tree*>& copy, const LeadingHeader& header) {
  std::string condition;
  for (Tree* token : header.condition) condition += (condition.empty() ? "" : " ") + textOf(token);
  return textOf(copy[header.keyword]) + " (" + condition + ")";
}

}  // namespace

std::optional<HeaderCheck> headerCheckAmong(const Language& language, const std::vector<std::vector<Tree*>>& copies) {
  if (copies.size() < 2) return std::nullopt;
  std::vector<LeadingHeader> headers;
  std::vector<std::vector<Conjunct>> parts;
  std::vector<std::multiset<std::string>> shapes;
  for (const std::vector<Tree*>& copy : copies) {
    std::optional<LeadingHeader> header = leadingHeader(copy);
    if (!header || header->condition.empty()) return std::nullopt;
    if (!headers.empty() && !alikeUpToHeader(copies[0], headers[0], copy, *header)) return std::nullopt;
    headers.push_back(*header);
    parts.push_back(conjunctsOf(language, header->condition));
  }
  // Conditions that are no conjunctions may be disjunctions: the parts of
  // `if (!$a || !$b) return;` are the checks an exit makes.
  bool conjunctions = std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p.size() > 1; });
  for (size_t c = 0; c < copies.size(); c++) {
    if (!conjunctions) parts[c] = conjunctsOf(language, headers[c].condition, true);
    shapes.push_back(shapesOf(parts[c]));
  }
  for (size_t c = 0; c < copies.size(); c++) {
    size_t like = c == 0 ? 1 : 0;
    bool othersAgree = true;
    for (size_t d = 0; d < copies.size(); d++)
      if (d != c && shapes[d] != shapes[like]) othersAgree = false;
    if (!othersAgree || shapes[c] == shapes[like]) continue;
    std::optional<std::string> lacked = onePartMore(shapes[like], shapes[c]);
    std::optional<std::string> added = onePartMore(shapes[c], shapes[like]);
    // Of two copies, the one that lacks the part is named.
    if (copies.size() == 2 && !lacked) continue;
    if (!lacked && !added) return std::nullopt;
    // The parts both test write their strings and constants alike: where
    // they differ (`'erase_others'` against `'export_others'`) the copies
    // were adapted on purpose, and so was the part one adds.
    if (!sameNamedParts(parts[c], parts[like])) return std::nullopt;
    size_t others = copies.size() - 1;
    std::string rest = others == 1 ? "copy " + std::to_string(like + 1) : "the other " + std::to_string(others) + " copies";
    std::string header = quoted(headerText(copies[like], headers[like]));
    HeaderCheck check;
    check.copy = c;
    check.line = copies[c][headers[c].keyword]->min;
    check.lacks = lacked.has_value();
    check.shape = lacked ? *lacked : *added;
    if (lacked)
      check.difference = "has " + quoted(headerText(copies[c], headers[c])) + " without " +
                         quoted(writtenPart(parts[like], *lacked)) + ", which " + rest + " test" +
                         (others == 1 ? "s" : "") + " in " + header;
    else
      check.difference = "adds " + quoted(writtenPart(parts[c], *added)) + " to " + header + ", which " + rest +
                         (others == 1 ? " does" : " do") + " not test";
    return check;
  }
  return std::nullopt;
}
