#include "scan/disagreement.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "scan/classkind.h"

namespace {

// The constructs with no condition of their own: PHP's functions and
// methods are all "function", Java's are "method" and "constructor".
bool isPlain(const std::string& kind) {
  return kind == "function" || kind == "method" || kind == "constructor" || kind == "class" ||
         kind == "interface" || kind == "file" || kind.empty();
}

// An elseif is an if, and so is a case of `switch (true)`: its value is a
// condition like an if's.
std::string constructOf(const CloneFinding& copy) {
  if (copy.contextKind == "elseif") return "if";
  if (copy.contextKind == "switch" && copy.conditionShape == "true") return "if";
  return copy.contextKind;
}

// The conditions a copy runs under, as the scan compares them.
std::set<std::string> guardsOf(const CloneFinding& copy) {
  return std::set<std::string>(copy.guardShapes.begin(), copy.guardShapes.end());
}

bool guardable(const CloneFinding& copy) { return constructOf(copy) == "if" || isPlain(constructOf(copy)); }

// Whether two copies sit in the same context, as the scan compares them:
// under the same guards and, for a loop, a switch, a try or a catch, in
// the same construct on the same condition.
bool agree(const CloneFinding& a, const CloneFinding& b) {
  if (guardsOf(a) != guardsOf(b)) return false;
  if (guardable(a) && guardable(b)) return true;
  return constructOf(a) == constructOf(b) && a.conditionShape == b.conditionShape;
}

// Agreement in construct and condition, early exits aside.
bool agreeButForExits(const CloneFinding& a, const CloneFinding& b) {
  return constructOf(a) == constructOf(b) && a.conditionShape == b.conditionShape;
}

// The compared copies in groups that agree, each group's first copy its
// representative; the largest group first, ties in copy order.
std::vector<std::vector<size_t>> agreeingGroups(const ClusterFinding& cluster) {
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < cluster.clones.size(); i++) {
    if (!cluster.clones[i].compared) continue;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<size_t>& g) {
      return agree(cluster.clones[g[0]], cluster.clones[i]);
    });
    if (group == groups.end())
      groups.push_back({i});
    else
      group->push_back(i);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return groups;
}

std::string inBackticks(const std::string& code) { return "`" + code + "`"; }

std::string placeOf(const ClusterFinding& cluster, size_t copy) {
  const CloneFinding& clone = cluster.clones[copy];
  return "copy " + std::to_string(copy + 1) + " (" + clone.file + ":" + std::to_string(clone.firstLine) + ")";
}

std::string copies(size_t count) { return std::to_string(count) + (count == 1 ? " copy" : " copies"); }

// The guards `has` runs under that `lacks` does not, named as `has` writes
// them: "`if ($x)`", "`if ($x)` and the early exit on `$y`".
std::string guardsLacking(const CloneFinding& has, const CloneFinding& lacks) {
  std::set<std::string> lacked = guardsOf(lacks);
  std::vector<std::string> phrases;
  for (size_t i = 0; i < has.guardShapes.size(); i++) {
    if (lacked.count(has.guardShapes[i]) != 0) continue;
    std::string phrase = i < has.guardPhrases.size() ? has.guardPhrases[i] : inBackticks(has.guardShapes[i]);
    if (std::find(phrases.begin(), phrases.end(), phrase) == phrases.end()) phrases.push_back(phrase);
  }
  constexpr size_t NAMED = 3;
  std::string text;
  for (size_t i = 0; i < phrases.size() && i < NAMED; i++)
    text += (i == 0 ? "" : i + 1 == std::min(phrases.size(), NAMED) && phrases.size() <= NAMED ? " and " : ", ") +
            phrases[i];
  if (phrases.size() > NAMED) text += " and " + std::to_string(phrases.size() - NAMED) + " more";
  return text;
}

// The verb for what the guards do to the copies under them.
std::string guardVerb(const std::string& phrases) { return phrases.rfind("`if", 0) == 0 ? "encloses" : "guards"; }

// Where a copy sits, as a phrase after "is".
std::string placement(const CloneFinding& copy) {
  const std::string kind = constructOf(copy);
  if (kind == "if" && !copy.guardShapes.empty()) return "under " + guardsLacking(copy, CloneFinding{});
  if (kind == "if") return "inside " + inBackticks("if (" + copy.condition + ")");
  if (isPlain(kind) && !copy.exitCondition.empty())
    return "after the early exit on " + inBackticks(copy.exitCondition);
  if (kind == "switch") return "in a case of " + inBackticks("switch (" + copy.condition + ")");
  if (kind == "try") return "inside a `try` block";
  if (kind == "catch") return "inside a `catch` block";
  if (kind == "function" || kind == "method" || kind == "constructor" || kind == "class" || kind == "interface")
    return "directly in its " + kind;
  if (kind == "file") return "at the top level of its file";
  if (kind.empty()) return "in a file that did not parse";
  std::string loop = "in a " + inBackticks(kind) + " loop";
  return copy.condition.empty() ? loop : loop + " on " + inBackticks(copy.condition);
}

// Whether the copies of a group write their conditions and exits alike (they
// may agree only once folded, as `'page' === $type` and `'post' === $type`).
bool writtenAlike(const ClusterFinding& cluster, const std::vector<size_t>& group) {
  for (size_t i : group)
    if (cluster.clones[i].condition != cluster.clones[group[0]].condition ||
        cluster.clones[i].exitCondition != cluster.clones[group[0]].exitCondition)
      return false;
  return true;
}

// One copy against a majority that agrees.
std::string oddAgainstMajority(const ClusterFinding& cluster, size_t odd, const std::vector<size_t>& majorityGroup) {
  size_t majority = majorityGroup[0], others = majorityGroup.size();
  const CloneFinding &o = cluster.clones[odd], &m = cluster.clones[majority];
  std::string place = placeOf(cluster, odd);
  std::string rest = others == 1 ? "copy " + std::to_string(majority + 1) : "the other " + copies(others);
  // Quoted as copy N writes it when the others write theirs otherwise.
  std::string inFirst = writtenAlike(cluster, majorityGroup) ? "" : " (as copy " + std::to_string(majority + 1) + " writes it)";
  std::string lacking = guardsLacking(m, o), extra = guardsLacking(o, m);
  bool sameConstruct = (guardable(o) && guardable(m)) ||
                       (constructOf(o) == constructOf(m) && o.conditionShape == m.conditionShape);
  std::string are = others == 1 ? " is" : " are";
  if (sameConstruct && !lacking.empty() && extra.empty())
    return place + " is not under " + lacking + inFirst + ", which " + guardVerb(lacking) + " " + rest;
  if (sameConstruct && lacking.empty() && !extra.empty())
    return place + " is under " + extra + ", which " + rest + are + " not under";
  if (sameConstruct && !lacking.empty())
    return place + " is under " + extra + " where " + rest + are + " under " + lacking + inFirst;
  if (constructOf(o) == constructOf(m) && !o.condition.empty() && !m.condition.empty())
    return "the condition is " + inBackticks(m.condition) + inFirst + " in " +
           (others == 1 ? "copy " + std::to_string(majority + 1) : copies(others)) + " and " + inBackticks(o.condition) +
           " in " + place;
  if (constructOf(m) == "try") return place + " is not inside the `try` block that encloses " + rest;
  return place + " is " + placement(o) + ", " + rest + " " + (others == 1 ? "is " : "are ") + placement(m) + inFirst;
}

// Of two disagreeing copies, the one that lacks the guard the other has.
int unguardedOfTwo(const ClusterFinding& cluster, const std::vector<std::vector<size_t>>& groups) {
  size_t a = groups[0][0], b = groups[1][0];
  const CloneFinding &x = cluster.clones[a], &y = cluster.clones[b];
  std::set<std::string> xGuards = guardsOf(x), yGuards = guardsOf(y);
  auto within = [](const std::set<std::string>& inner, const std::set<std::string>& outer) {
    return inner.size() < outer.size() && std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
  };
  if (within(xGuards, yGuards)) return static_cast<int>(a);
  if (within(yGuards, xGuards)) return static_cast<int>(b);
  bool xTry = constructOf(x) == "try", yTry = constructOf(y) == "try";
  if (xGuards != yGuards || xTry == yTry) return -1;
  return static_cast<int>(xTry ? b : a);
}

// Copies in several groups, none alone against the rest.
std::string mixedGroups(const ClusterFinding& cluster, const std::vector<std::vector<size_t>>& groups) {
  std::string text = "the copies sit in " + std::to_string(groups.size()) + " different contexts: ";
  for (size_t g = 0; g < groups.size() && g < 3; g++) {
    const std::vector<size_t>& group = groups[g];
    text += g == 0 ? "" : (g + 1 == groups.size() || g == 2 ? " and " : ", ");
    text += group.size() == 1 ? placeOf(cluster, group[0]) + " is " : copies(group.size()) + " are ";
    text += placement(cluster.clones[group[0]]);
  }
  if (groups.size() > 3) text += ", and more";
  return text;
}

// Whether `has` runs under a defensive check that `lacks` does not, or in
// a `try` that `lacks` is not in.
bool lacksDefensiveCheck(const CloneFinding& lacks, const CloneFinding& has) {
  std::set<std::string> lacked = guardsOf(lacks);
  for (const std::string& shape : has.defensiveGuards)
    if (lacked.count(shape) == 0) return true;
  return constructOf(has) == "try" && constructOf(lacks) != "try";
}

// A guard without its comparisons and negations: `$ < $` and `$ <= $`,
// `! empty ( $ )` and `empty ( $ )` are one test turned, and so are a case
// of a switch and an if that compares the subject with the case's value.
std::string untestedShape(const std::string& shape) {
  static const std::set<std::string> kTurned = {"!", "==", "!=", "===", "!==", "<", "<=", ">", ">=", "<>", "switch", "case"};
  std::string result, token;
  std::istringstream in(shape);
  while (in >> token)
    if (kTurned.count(token) == 0) result += (result.empty() ? "" : " ") + token;
  return result;
}

// Whether the one guard each of two copies has and the other lacks is one
// test turned round: a slip of the condition, not a branch of its own.
bool turnedGuard(const CloneFinding& a, const CloneFinding& b) {
  std::set<std::string> x = guardsOf(a), y = guardsOf(b), onlyX, onlyY;
  std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::inserter(onlyX, onlyX.end()));
  std::set_difference(y.begin(), y.end(), x.begin(), x.end(), std::inserter(onlyY, onlyY.end()));
  return onlyX.size() == 1 && onlyY.size() == 1 && untestedShape(*onlyX.begin()) == untestedShape(*onlyY.begin());
}

// How likely the class's difference is a defect: high for one copy that
// lacks a defensive check every other copy of an agreeing majority of two
// or more makes, and nothing else; medium for any other odd copy against
// such a majority that only lacks guards or only adds them or turns one
// test round (`<` for `<=`, `empty` for `! empty`), or for the one
// of two copies that lacks a defensive check the other makes; low for the
// rest (an odd copy under guards of its own in place of the others', copies
// that all differ, more than five copies, copies whose variables differ).
std::string confidenceOf(const ClusterFinding& cluster, const std::vector<std::vector<size_t>>& groups,
                         size_t compared) {
  constexpr size_t MOST_COPIES = 5;
  if (cluster.oddCopy < 0 || compared > MOST_COPIES || cluster.buggyScores[1] != 0) return "low";
  size_t odd = static_cast<size_t>(cluster.oddCopy);
  const std::vector<size_t>& majority = groups[0][0] == odd ? groups[1] : groups[0];
  const CloneFinding &o = cluster.clones[odd], &m = cluster.clones[majority[0]];
  bool defensive = lacksDefensiveCheck(o, m);
  bool onlyLacks = guardsLacking(o, m).empty() && (guardable(o) == guardable(m) || constructOf(m) == "try");
  if (majority.size() >= 2 && onlyLacks && defensive) return "high";
  // A copy under a guard of its own where the others are under another
  // (each branch for its own case) was adapted on purpose more often than
  // not; one that only lacks a guard, or only adds one, is the clearer
  // difference.
  bool oneSided = guardsLacking(o, m).empty() || guardsLacking(m, o).empty();
  return (majority.size() >= 2 && (oneSided || turnedGuard(o, m))) || defensive ? "medium" : "low";
}

}  // namespace

Disagreement explainDisagreement(ClusterFinding& cluster) {
  cluster.oddCopy = -1;
  cluster.explanation.clear();
  cluster.confidence.clear();
  std::vector<std::vector<size_t>> groups = agreeingGroups(cluster);
  Disagreement result;
  if (groups.size() < 2) return result;
  result.found = true;
  result.onlyExitGuards = true;
  for (const auto& group : groups)
    result.onlyExitGuards = result.onlyExitGuards && agreeButForExits(cluster.clones[groups[0][0]], cluster.clones[group[0]]);
  size_t compared = 0;
  for (const auto& group : groups) compared += group.size();
  if (groups.size() == 2 && groups[1].size() == 1 && compared >= 3) {
    cluster.oddCopy = static_cast<int>(groups[1][0]);
  } else if (groups.size() == 2 && compared == 2) {
    cluster.oddCopy = unguardedOfTwo(cluster, groups);
  }
  if (cluster.oddCopy >= 0) {
    size_t odd = static_cast<size_t>(cluster.oddCopy);
    const std::vector<size_t>& majority = groups[0][0] == odd ? groups[1] : groups[0];
    cluster.explanation = oddAgainstMajority(cluster, odd, majority);
  } else if (compared == 2) {
    const CloneFinding &a = cluster.clones[groups[0][0]], &b = cluster.clones[groups[1][0]];
    size_t first = std::min(groups[0][0], groups[1][0]), second = std::max(groups[0][0], groups[1][0]);
    const CloneFinding &one = cluster.clones[first], &two = cluster.clones[second];
    std::string onlyFirst = guardsLacking(one, two), onlySecond = guardsLacking(two, one);
    bool sameConstruct = (guardable(a) && guardable(b)) ||
                         (constructOf(a) == constructOf(b) && a.conditionShape == b.conditionShape);
    if (sameConstruct && !onlyFirst.empty() && !onlySecond.empty())
      cluster.explanation = placeOf(cluster, first) + " is under " + onlyFirst + " where " + placeOf(cluster, second) +
                            " is under " + onlySecond;
    else if (constructOf(a) == constructOf(b) && !a.condition.empty() && !b.condition.empty())
      cluster.explanation = "the condition is " + inBackticks(cluster.clones[first].condition) + " in " +
                            placeOf(cluster, first) + " and " + inBackticks(cluster.clones[second].condition) + " in " +
                            placeOf(cluster, second);
    else
      cluster.explanation = placeOf(cluster, first) + " is " + placement(cluster.clones[first]) + ", " +
                            placeOf(cluster, second) + " " + placement(cluster.clones[second]);
  } else {
    cluster.explanation = mixedGroups(cluster, groups);
  }
  cluster.explanation[0] = static_cast<char>(toupper(static_cast<unsigned char>(cluster.explanation[0])));
  cluster.explanation += ".";
  cluster.confidence = confidenceOf(cluster, groups, compared);
  return result;
}

namespace {

// The sentence with the copies' files named from the scanned root, as a
// reader finds them in the project, however the files were given.
void relativeToRoot(ClusterFinding& cluster, const std::string& root) {
  if (root.empty()) return;
  for (const CloneFinding& copy : cluster.clones) {
    std::error_code unknown;
    std::filesystem::path absolute = std::filesystem::absolute(copy.file, unknown);
    if (unknown) continue;
    std::string relative = absolute.lexically_normal().lexically_relative(root).generic_string();
    if (relative.empty() || relative.rfind("..", 0) == 0) continue;
    std::string named = "(" + copy.file + ":", renamed = "(" + relative + ":";
    for (size_t at = 0; (at = cluster.explanation.find(named, at)) != std::string::npos; at += renamed.size())
      cluster.explanation.replace(at, named.size(), renamed);
  }
}

// Whether the rules let a class pass only because its copies sit in
// constructs of several kinds none inside another (their code 0 or 1 with
// no nesting), which passes every other test of theirs.
bool passedOnlyAsMixed(const ClusterFinding& cluster) {
  int code = cluster.buggyScores[0];
  bool apartAndAlike = cluster.buggyScores[1] <= 2 && cluster.buggyScores[2] > 9;
  return cluster.filterMask != 0 && (code == 0 || code == 1) && cluster.buggyScores[3] <= 0 && apartAndAlike;
}

// One copy against an agreeing majority of two or more.
bool hasOddCopy(const ClusterFinding& cluster) {
  size_t compared = std::count_if(cluster.clones.begin(), cluster.clones.end(),
                                  [](const CloneFinding& copy) { return copy.compared; });
  return cluster.oddCopy >= 0 && compared >= 3;
}

}  // namespace

void settleVerdicts(std::vector<ClusterFinding>& clusters, const std::string& root) {
  for (ClusterFinding& cluster : clusters) {
    Disagreement disagreement = explainDisagreement(cluster);
    bool apartAndAlike = cluster.buggyScores[1] <= 2 && cluster.buggyScores[2] > 9;
    if (!cluster.suspicious)
      cluster.suspicious = (disagreement.onlyExitGuards && apartAndAlike) ||
                           (disagreement.found && passedOnlyAsMixed(cluster) && hasOddCopy(cluster));
    else cluster.suspicious = disagreement.found;
    if (cluster.uniform) cluster.suspicious = false;
    if (!cluster.suspicious && !cluster.uniform && !cluster.headerCheck.empty()) {
      // Copies that hold their own wrapper share the context around it; the
      // check they differ in lies in their own first header.
      cluster.suspicious = true;
      cluster.oddCopy = cluster.headerCheckCopy;
      cluster.explanation = cluster.headerCheck;
      cluster.confidence = cluster.headerCheckConfidence;
    }
    if (!cluster.slip.empty()) {
      // A slip is a finding of its own, before any context difference.
      cluster.suspicious = true;
      cluster.oddCopy = cluster.slipCopy;
      cluster.explanation = cluster.slip;
      cluster.confidence = cluster.clones.size() >= 3 ? "high" : "medium";
    }
    relativeToRoot(cluster, root);
    if (cluster.suspicious) continue;
    cluster.oddCopy = -1;
    cluster.explanation.clear();
    cluster.confidence.clear();
  }
}

bool isVendoredOrGenerated(const std::string& file) {
  static const char* const kFolders[] = {"vendor", "third_party", "third-party", "thirdparty", "node_modules",
                                         "bower_components", "external"};
  for (const char* folder : kFolders) {
    std::string part = std::string("/") + folder + "/";
    if (("/" + file).find(part) != std::string::npos) return true;
  }
  return headHoldsAny(file, {"@generated", "do not edit", "auto-generated", "automatically generated", "generated by"});
}

namespace {

// How clear a class's disagreement is, lower first: one odd copy against a
// uniform majority of few copies, then an odd one of two, then two that
// differ, then few copies in several groups; last the classes a reader
// rarely gains from (more than five copies, copies whose variables differ,
// vendored or generated code).
int clarityTier(const ClusterFinding& cluster, bool vendoredOrGenerated) {
  size_t compared = std::count_if(cluster.clones.begin(), cluster.clones.end(),
                                  [](const CloneFinding& copy) { return copy.compared; });
  bool variablesDiffer = cluster.buggyScores[1] != 0;  // over what the rules judged
  if (vendoredOrGenerated || compared > 5 || variablesDiffer) return 4;
  if (cluster.oddCopy >= 0) return compared >= 3 ? 0 : 1;
  return compared == 2 ? 2 : 3;
}

double widestDistance(const ClusterFinding& cluster) {
  double widest = 0;
  for (const CloneFinding& copy : cluster.clones) widest = std::max(widest, copy.distance);
  return widest;
}

}  // namespace

std::vector<size_t> suspiciousOrder(const std::vector<ClusterFinding>& clusters,
                                    const std::function<bool(const std::string&)>& vendoredOrGenerated) {
  std::map<std::string, bool> known;
  auto isSet = [&](const std::string& file) {
    auto [entry, fresh] = known.try_emplace(file, false);
    if (fresh) entry->second = vendoredOrGenerated(file);
    return entry->second;
  };
  auto confidenceRank = [](const std::string& confidence) {
    return confidence == "high" ? 0 : confidence == "medium" ? 1 : 2;
  };
  std::vector<std::tuple<bool, int, bool, int, double, float, size_t>> keys;
  for (size_t c = 0; c < clusters.size(); c++) {
    if (!clusters[c].suspicious) continue;
    bool set = std::any_of(clusters[c].clones.begin(), clusters[c].clones.end(),
                           [&](const CloneFinding& copy) { return isSet(copy.file); });
    int tier = clarityTier(clusters[c], set);
    keys.emplace_back(tier == 4, confidenceRank(clusters[c].confidence), clusters[c].slip.empty(), tier,
                      widestDistance(clusters[c]), -clusters[c].similarity, c);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<size_t> order;
  for (const auto& key : keys) order.push_back(std::get<6>(key));
  return order;
}
