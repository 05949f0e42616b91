#include "scan/disagreement.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

namespace {

// The constructs with no condition of their own: PHP's functions and
// methods are all "function", Java's are "method" and "constructor".
bool isPlain(const std::string& kind) {
  return kind == "function" || kind == "method" || kind == "constructor" || kind == "class" ||
         kind == "interface" || kind == "file" || kind.empty();
}

std::string constructOf(const CloneFinding& copy) { return copy.contextKind == "elseif" ? "if" : copy.contextKind; }

// The folded conditions a copy counts as under: its if's, and its early exits'.
std::set<std::string> guardsOf(const CloneFinding& copy) {
  std::set<std::string> guards(copy.guardShapes.begin(), copy.guardShapes.end());
  if (constructOf(copy) == "if" && !copy.conditionShape.empty()) guards.insert(copy.conditionShape);
  return guards;
}

bool guardable(const CloneFinding& copy) { return constructOf(copy) == "if" || isPlain(constructOf(copy)); }

// Whether two copies sit in the same context, as the scan compares them.
bool agree(const CloneFinding& a, const CloneFinding& b) {
  if (guardable(a) && guardable(b)) return guardsOf(a) == guardsOf(b);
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

std::string quoted(const std::string& code) { return "`" + code + "`"; }

std::string placeOf(const ClusterFinding& cluster, size_t copy) {
  const CloneFinding& clone = cluster.clones[copy];
  return "copy " + std::to_string(copy + 1) + " (" + clone.file + ":" + std::to_string(clone.firstLine) + ")";
}

std::string copies(size_t count) { return std::to_string(count) + (count == 1 ? " copy" : " copies"); }

// Where a copy sits, as a phrase after "is".
std::string placement(const CloneFinding& copy) {
  const std::string kind = constructOf(copy);
  if (kind == "if") return "inside " + quoted("if (" + copy.condition + ")");
  if (isPlain(kind) && !copy.exitCondition.empty())
    return "after the early exit on " + quoted(copy.exitCondition);
  if (kind == "switch") return "in a case of " + quoted("switch (" + copy.condition + ")");
  if (kind == "try") return "inside a `try` block";
  if (kind == "catch") return "inside a `catch` block";
  if (kind == "function" || kind == "method" || kind == "constructor" || kind == "class" || kind == "interface")
    return "directly in its " + kind;
  if (kind == "file") return "at the top level of its file";
  if (kind.empty()) return "in a file that did not parse";
  std::string loop = "in a " + quoted(kind) + " loop";
  return copy.condition.empty() ? loop : loop + " on " + quoted(copy.condition);
}

// The guard a copy has that the other lacks, as a phrase.
std::string guardPhrase(const CloneFinding& guarded) {
  if (constructOf(guarded) == "if") return quoted("if (" + guarded.condition + ")");
  return "the early exit on " + quoted(guarded.exitCondition);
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
  bool oddGuarded = !guardsOf(o).empty(), majorityGuarded = !guardsOf(m).empty();
  if (guardable(o) && guardable(m) && majorityGuarded && !oddGuarded) {
    std::string verb = constructOf(m) == "if" ? "encloses" : "guards";
    return place + " is not under " + guardPhrase(m) + inFirst + ", which " + verb + " " + rest;
  }
  if (guardable(o) && guardable(m) && oddGuarded && !majorityGuarded)
    return place + " is under " + guardPhrase(o) + ", which " + rest + (others == 1 ? " is" : " are") + " not under";
  if (constructOf(o) == constructOf(m) && !o.condition.empty() && !m.condition.empty())
    return "the condition is " + quoted(m.condition) + inFirst + " in " +
           (others == 1 ? "copy " + std::to_string(majority + 1) : copies(others)) + " and " + quoted(o.condition) +
           " in " + place;
  if (constructOf(m) == "try") return place + " is not inside the `try` block that encloses " + rest;
  return place + " is " + placement(o) + ", " + rest + " " + (others == 1 ? "is " : "are ") + placement(m) + inFirst;
}

// Of two disagreeing copies, the one that lacks the guard the other has.
int unguardedOfTwo(const ClusterFinding& cluster, const std::vector<std::vector<size_t>>& groups) {
  size_t a = groups[0][0], b = groups[1][0];
  const CloneFinding &x = cluster.clones[a], &y = cluster.clones[b];
  bool xGuarded = !guardsOf(x).empty() || constructOf(x) == "try";
  bool yGuarded = !guardsOf(y).empty() || constructOf(y) == "try";
  if (xGuarded == yGuarded) return -1;
  return static_cast<int>(xGuarded ? b : a);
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

}  // namespace

Disagreement explainDisagreement(ClusterFinding& cluster) {
  cluster.oddCopy = -1;
  cluster.explanation.clear();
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
    if (constructOf(a) == constructOf(b) && !a.condition.empty() && !b.condition.empty())
      cluster.explanation = "the condition is " + quoted(cluster.clones[first].condition) + " in " +
                            placeOf(cluster, first) + " and " + quoted(cluster.clones[second].condition) + " in " +
                            placeOf(cluster, second);
    else
      cluster.explanation = placeOf(cluster, first) + " is " + placement(cluster.clones[first]) + ", " +
                            placeOf(cluster, second) + " " + placement(cluster.clones[second]);
  } else {
    cluster.explanation = mixedGroups(cluster, groups);
  }
  cluster.explanation[0] = static_cast<char>(toupper(static_cast<unsigned char>(cluster.explanation[0])));
  cluster.explanation += ".";
  return result;
}

void settleVerdicts(std::vector<ClusterFinding>& clusters) {
  for (ClusterFinding& cluster : clusters) {
    Disagreement disagreement = explainDisagreement(cluster);
    bool apartAndAlike = cluster.buggyScores[1] <= 2 && cluster.buggyScores[2] > 9;
    if (!cluster.suspicious) cluster.suspicious = disagreement.onlyExitGuards && apartAndAlike;
    else cluster.suspicious = disagreement.found;
    if (cluster.suspicious) continue;
    cluster.oddCopy = -1;
    cluster.explanation.clear();
  }
}

bool isVendoredOrGenerated(const std::string& file) {
  static const char* const kFolders[] = {"vendor", "third_party", "third-party", "thirdparty", "node_modules",
                                         "bower_components", "external"};
  for (const char* folder : kFolders) {
    std::string part = std::string("/") + folder + "/";
    if (("/" + file).find(part) != std::string::npos) return true;
  }
  std::ifstream in(file);
  std::string head(2048, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* notice : {"@generated", "do not edit", "auto-generated", "automatically generated", "generated by"})
    if (head.find(notice) != std::string::npos) return true;
  return false;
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
  std::vector<std::tuple<int, double, float, size_t>> keys;
  for (size_t c = 0; c < clusters.size(); c++) {
    if (!clusters[c].suspicious) continue;
    bool set = std::any_of(clusters[c].clones.begin(), clusters[c].clones.end(),
                           [&](const CloneFinding& copy) { return isSet(copy.file); });
    keys.emplace_back(clarityTier(clusters[c], set), widestDistance(clusters[c]), -clusters[c].similarity, c);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<size_t> order;
  for (const auto& key : keys) order.push_back(std::get<3>(key));
  return order;
}
