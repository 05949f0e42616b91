// The words and figures the summaries share: the console's lines at the end
// of a scan and what the reports say of the same things, built here once so
// that they never drift apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/findings.h"

/// 1234567 as "1,234,567".
std::string grouped(uint64_t number);

/// part of whole in percent; 0 when whole is 0.
double shareOf(uint64_t part, uint64_t whole);

/// Whether a duplicated share (percent) is above a threshold (< 0: none).
/// Shares within a billionth of a point of it count as equal: both are
/// decimals that doubles only approximate.
bool aboveThreshold(double share, double threshold);

/// A duplicated share as the console shows it, "34.1%": one decimal, or as
/// many more as it takes for the figure shown to lie on the same side of
/// the threshold as the share does (10.64% against a threshold of 10.6 is
/// "10.64%", never "10.6%"), so that what is shown explains the exit status.
std::string shownShare(double share, double threshold);

/// A threshold as given, "10.6%", "20%".
std::string shownThreshold(double threshold);

/// The first `shown` suspicious classes in reading order (likeliest first),
/// those of code before those of data and boilerplate,
/// each a line with the sentence that says what differs, then
/// "... and N more in " reportPath when there are more.
std::vector<std::string> suspiciousLines(const ScanFindings& findings, size_t shown, const std::string& reportPath);

/// The scan's totals as the console's last line but one gives them: "7 files,
/// 205 lines, 3 clone classes, 70 duplicated lines (34.1%), 1 suspicious, 0 accepted",
/// then ", 0s" withTime, the share shown against threshold (< 0: none) as
/// shownShare does. A report leaves the time out, so that two scans of the
/// same files write the same report.
std::string totalsLine(const ScanFindings& findings, double threshold, bool withTime);

/// The suspicious classes not accepted (indices into findings.clusters),
/// likeliest first: findings.suspiciousOrder, or every such class in order
/// when the findings were not put in reading order.
std::vector<size_t> suspiciousInReadingOrder(const ScanFindings& findings);

/// How many of the classes are plain duplication (not suspicious), and the
/// share of duplicated lines: "2 of 3 clone classes are plain duplication,
/// their copies agreeing (" whereListed "); 40 of 312 lines are duplicated
/// (12.8%)". For a report that lists only the suspicious classes.
std::string plainDuplicationNotice(const ScanFindings& findings, const std::string& whereListed);

/// The notice of a filter: "filtered by --baseline report.json: 1,180 of
/// 1,243 classes were there before". `why` says what the classes left out
/// have in common, in its singular and plural forms ("was there before",
/// "were there before").
FilterNotice filterNotice(const std::string& option, const std::string& argument, size_t leftOut, size_t found,
                          const std::string& whySingular, const std::string& whyPlural);
