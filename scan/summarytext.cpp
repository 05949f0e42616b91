/*
 * Turns a scan's findings into short pieces of text. Small formatters for counts, shares and
 * thresholds sit at the bottom, and the notices and the totals line are put together from them.
 * Nothing here keeps state or changes the findings, so the functions can be called in any order.
 * The decision whether a share is above the threshold is made in one place, and the printed
 * percentage is fitted to that decision.
 */
#include "scan/summarytext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "parsetree/printable.h"
#include "scan/progress.h"

namespace {

// Past this many decimals a share and a threshold are taken as equal.
constexpr int MOST_DECIMALS = 9;

// Rounds to the given decimals, so the text can land on the other side of a threshold than the
// number; shownShare checks for that.
std::string fixed(double number, int decimals) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, number);
  return text;
}

// Only a count of exactly 1 takes the singular, so zero reads "0 files".
std::string counted(size_t count, const char* singular, const char* plural) {
  return grouped(count) + " " + (count == 1 ? singular : plural);
}

// "class 3 (2 copies): The condition is ...": the sentence as the reports
// write it, else where the class's first copy is.
std::string suspiciousLine(const ClusterFinding& cluster) {
  std::string line = "  class " + grouped(uint64_t(cluster.id)) + " (" +
                     counted(cluster.clones.size(), "copy", "copies") + "): ";
  // The explanation can carry text from the scanned source, so it goes through printable, which
  // writes an escape byte as \x1b instead of sending it to the terminal.
  if (!cluster.explanation.empty()) return line + printable(cluster.explanation);
  if (cluster.clones.empty()) return line + "no copy";
  const CloneFinding& first = cluster.clones[0];
  return line + "first copy at " + printable(first.file) + ":" + std::to_string(first.firstLine);
}

}  // namespace

// Written forward, a comma before each group of three digits from the right.
std::string grouped(uint64_t number) {
  std::string digits = std::to_string(number), text;
  for (size_t at = 0; at < digits.size(); at++) {
    // A comma goes in where the digits still to come are a multiple of three: in "1243" at index
    // 1, with three left. The test for index 0 keeps "999" from becoming ",999".
    if (at != 0 && (digits.size() - at) % 3 == 0) text += ',';
    text += digits[at];
  }
  return text;
}

// Converting to double before dividing keeps the fraction: 70 of 205 gives about 34.146, where
// integer division would give 0.
double shareOf(uint64_t part, uint64_t whole) { return whole == 0 ? 0.0 : 100.0 * double(part) / double(whole); }

// The margin makes 100.0 * 106 / 1000 equal to a threshold of 10.6 however the two doubles round.
// A negative threshold makes the answer false for every share.
bool aboveThreshold(double share, double threshold) { return threshold >= 0 && share - threshold > 1e-9; }

// Adds decimals until the rounded text, parsed again, compares with the threshold as the exact
// share does. For 10.64 against 10.6, one decimal gives 10.6, which is not above, so a second is
// added; 10.66 stops at 10.7. Without a threshold the loop never runs and one decimal stays.
std::string shownShare(double share, double threshold) {
  bool above = aboveThreshold(share, threshold);
  int decimals = 1;
  // The figure shown is read back as the reader would compare it.
  while (threshold >= 0 && decimals < MOST_DECIMALS &&
         aboveThreshold(strtod(fixed(share, decimals).c_str(), nullptr), threshold) != above)
    decimals++;
  return fixed(share, decimals) + "%";
}

// With %g the constant limits significant digits, not decimals, and trailing zeros are dropped, so
// 20 prints as "20%".
std::string shownThreshold(double threshold) {
  char text[64];
  snprintf(text, sizeof text, "%.*g", MOST_DECIMALS, threshold);
  return std::string(text) + "%";
}

std::vector<std::string> suspiciousLines(const ScanFindings& findings, size_t shown, const std::string& reportPath) {
  std::vector<std::string> lines;
  // Code first: data and boilerplate are rarely worth a reader's time first.
  std::vector<size_t> order = findings.suspiciousOrder;
  // The partition must be stable to keep likeliest first within both groups. It works on a copy:
  // if only class 1 of the order 3, 1, 2, 0 is not code, the lines follow 3, 2, 0, 1.
  std::stable_partition(order.begin(), order.end(),
                        [&](size_t c) { return findings.clusters[c].kind == CodeKind::CODE; });
  for (size_t place = 0; place < order.size() && place < shown; place++)
    lines.push_back(suspiciousLine(findings.clusters[order[place]]));
  if (order.size() > shown)
    lines.push_back("  ... and " + grouped(order.size() - shown) + " more in " + printable(reportPath));
  return lines;
}

// The noun agrees with found and the verb phrase with leftOut, so 1 of 5 gives "1 of 5 classes was
// there before". The argument is escaped in the text only; the notice's own field keeps it as
// given.
FilterNotice filterNotice(const std::string& option, const std::string& argument, size_t leftOut, size_t found,
                          const std::string& whySingular, const std::string& whyPlural) {
  FilterNotice notice{option, argument, leftOut, found, ""};
  notice.text = "filtered by " + option + " " + printable(argument) + ": " + grouped(leftOut) + " of " +
                counted(found, "class", "classes") + " " + (leftOut == 1 ? whySingular : whyPlural);
  return notice;
}

std::string plainDuplicationNotice(const ScanFindings& findings, const std::string& whereListed) {
  size_t plain = 0;
  for (const ClusterFinding& cluster : findings.clusters) plain += !cluster.suspicious;
  // Passing -1 as the threshold keeps this share at one decimal.
  return grouped(plain) + " of " + counted(findings.clusters.size(), "clone class", "clone classes") + " " +
         (plain == 1 ? "is" : "are") + " plain duplication, their copies agreeing (" + whereListed + "); " +
         grouped(findings.duplicatedLines) + " of " + counted(findings.totalLines, "line", "lines") + " " +
         (findings.duplicatedLines == 1 ? "is" : "are") + " duplicated (" +
         shownShare(shareOf(findings.duplicatedLines, findings.totalLines), -1) + ")";
}

std::string totalsLine(const ScanFindings& findings, double threshold, bool withTime) {
  size_t suspicious = suspiciousInReadingOrder(findings).size();
  return counted(findings.files, "file", "files") + ", " + counted(findings.totalLines, "line", "lines") + ", " +
         counted(findings.clusters.size(), "clone class", "clone classes") + ", " + grouped(findings.duplicatedLines) +
         " duplicated lines (" + shownShare(shareOf(findings.duplicatedLines, findings.totalLines), threshold) +
         "), " + grouped(suspicious) + " suspicious, " + grouped(countAccepted(findings.clusters)) + " accepted" +
         (withTime ? ", " + formatDuration(findings.seconds) : "");
}

// The stored order is used only if its length equals the number of suspicious classes not
// accepted; otherwise, as when it was never filled, they come back in class order.
std::vector<size_t> suspiciousInReadingOrder(const ScanFindings& findings) {
  std::vector<size_t> all;
  for (size_t c = 0; c < findings.clusters.size(); c++)
    if (findings.clusters[c].suspicious && !findings.clusters[c].acceptance.accepted()) all.push_back(c);
  return findings.suspiciousOrder.size() == all.size() ? findings.suspiciousOrder : all;
}
