// How the scan reads a suspicious class: which copy disagrees with the
// others, in words, and which classes a reader should see first.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "scan/findings.h"

/// What the scan's comparison of a class's copies found.
struct Disagreement {
  bool found = false;          ///< the compared copies do not all agree
  bool onlyExitGuards = false;  ///< they agree in construct and condition, and differ in early exits only
};

/// Compares the copies the class's verdict compared, as the scan does: the
/// kind of construct around each (if and elseif alike, each loop kind, try,
/// catch and switch on their own), its condition with variables and
/// literals folded, and the guards its early exits make, a copy after
/// `if ($x === null) return;` counting as under `if ($x !== null)`: copies
/// under an if or plain agree when the conditions they are under are the same. Fills the
/// class's oddCopy (the one copy outside an otherwise uniform majority; of
/// two, the one without a guard the other has) and its explanation.
Disagreement explainDisagreement(ClusterFinding& cluster);

/// The scan's verdict on each class, from the rules' and its own
/// comparison: a class the rules report stays suspicious only when its
/// copies disagree as the scan compares them (a condition that differs only
/// in names of data, or an if that an early exit matches, is agreement); a
/// class the rules let pass becomes suspicious when its copies differ in
/// early exits alone and pass the rules' other tests (copies alike in their
/// variables and apart). Fills each suspicious class's odd copy and
/// explanation.
/// Files in the sentences are named from root (the folder that holds every
/// root scanned) when it is given.
void settleVerdicts(std::vector<ClusterFinding>& clusters, const std::string& root = "");

/// Whether a file is vendored or generated code: a folder such as vendor/
/// or third_party/ on its path, or a generated-file notice near its top.
bool isVendoredOrGenerated(const std::string& file);

/// The suspicious classes (indices into clusters), the clearest
/// disagreement first; scan/README.md gives the order.
std::vector<size_t> suspiciousOrder(const std::vector<ClusterFinding>& clusters,
                                    const std::function<bool(const std::string&)>& vendoredOrGenerated);
