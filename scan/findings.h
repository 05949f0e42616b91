// What a scan found: the clusters, their clones, and the bug filter's verdicts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/codekind.h"

/// One clone with the construct around it.
struct CloneFinding {
  std::string cloneLine;  ///< the clone line as clusters.txt holds it
  std::string file;
  long firstLine = 0;
  long lineCount = 0;
  long firstToken = 0;
  long lastToken = 0;
  int nodeCount = 0;
  int variables = 0;
  double distance = 0;
  std::string contextKind;  ///< "if", "while", "function", "file"...; empty without a tree
  long contextLine = 0;     ///< first line of the context construct
  std::string condition;    ///< source text of the guarding condition, if any
  std::string conditionalOperator;
  /// The condition with variables folded to "$" and literals to "#", in one
  /// canonical form: what the scan compares, so that renamed copies agree.
  std::string conditionShape{};
  /// The nearest early exit before the copy in its block
  /// (`if ($x === null) return;`): its condition as written, and its line.
  std::string exitCondition{};
  long exitLine = 0;
  /// Every condition that must hold for the copy to run (its enclosing
  /// branches' and cases', and its early exits' negated; copycontext.h's
  /// copyGuardsOf), folded and canonical, each once: the scan compares these
  /// as sets.
  std::vector<std::string> guardShapes{};
  /// Per guard shape, how a sentence names it as the code writes it
  /// ("`if (is_array ( $items ))`", "the `else` of `if (...)`").
  std::vector<std::string> guardPhrases{};
  /// Of the guard shapes, those that are defensive checks (a null, isset,
  /// empty, type, count or length test): a copy that lacks one is the
  /// likeliest defect.
  std::vector<std::string> defensiveGuards{};
  /// Whether the comparison behind the class's verdict took this copy in
  /// (a verdict of inner units compares only the copies that hold one).
  bool compared = true;
};

/// How a team accepted a class, which the reports then list as accepted and
/// the exit status never fails on: kind is empty (not accepted), "inSource"
/// (kindred-ignore comments on its copies) or "external" (its fingerprint
/// in .kindred-accepted), as SARIF names suppressions.
struct Acceptance {
  std::string kind;
  std::string reason;  ///< as the comment or the file gives it; may be empty
  bool accepted() const { return !kind.empty(); }
};

/// One clone class: its copies (regions) and the bug filter's verdict.
/// The fingerprints of a copy's first and last tokens (scan/fingerprints.h).
struct CopyEdges {
  uint64_t head = 0, tail = 0;
  bool operator==(const CopyEdges&) const = default;
};

struct ClusterFinding {
  long id = 0;
  std::vector<CloneFinding> clones;
  std::vector<std::string> units;  ///< per copy, the kind of unit its largest fragment is ("method", ...)
  float similarity = 1;  ///< the lowest token similarity of the pairs that formed the class
  bool suspicious = false;
  std::string rankLine;  ///< the bug filter's "Rank score: " line
  std::string report;    ///< the rank line and the clone lines, as kindred-bugs writes them
  unsigned filterMask = 0;
  int buggyScores[5] = {0, 0, 0, 0, 0};
  /// For a suspicious class: the copy (index into clones) whose context
  /// disagrees with the others, or -1 when no single copy stands out.
  int oddCopy = -1;
  /// For a suspicious class: one sentence in plain words that names the
  /// difference and the odd copy; the HTML report and SARIF show it as is.
  std::string explanation;
  /// For a suspicious class: how likely its difference is a defect, "high",
  /// "medium" or "low" (scan/README.md says what makes each).
  std::string confidence;
  /// The judged copies are uniform lists (copycontext.h's isUniformList):
  /// alike through their data, never judged suspicious.
  bool uniform = false;
  /// Code, or copies alike through their data or idiom (scan/codekind.h);
  /// --only chooses the kinds reported.
  CodeKind kind = CodeKind::CODE;
  /// A slip inside the copies (scan/slips.h), when they align token by
  /// token: its sentence, and the copy that slipped (-1 without one).
  std::string slip;
  int slipCopy = -1;
  /// Per copy, the last line the slip was read through when it lies past
  /// the copy's own (the copies are read on over the statements every copy
  /// writes alike); empty when no slip was read past them.
  std::vector<int64_t> slipLastLines;
  /// A check one copy's own leading header lacks or adds (scan/slips.h's
  /// HeaderCheck): its sentence, the copy (-1 without one) and the
  /// confidence it makes.
  std::string headerCheck;
  int headerCheckCopy = -1;
  std::string headerCheckConfidence;
  /// Of its copies' tokens: the same from scan to scan while they stay the same.
  std::string fingerprint;
  std::vector<std::string> copyFingerprints;  ///< per copy, of its tokens (scan/fingerprints.h)
  std::vector<CopyEdges> copyEdges;  ///< per copy, of its first and last tokens (scan/fingerprints.h); may be empty
  /// For a suspicious class: its place, from 1, in ScanFindings::suspiciousOrder.
  size_t readingPlace = 0;
  Acceptance acceptance;
};

struct FileFailure {
  std::string file;
  std::string message;
  /// The file or folder could not be read (as opposed to parsed): the
  /// report misses part of the project, and the scan fails with status 2.
  bool unreadable = false;
};

/// The number of accepted classes.
size_t countAccepted(const std::vector<ClusterFinding>& clusters);

/// "FILE: message", or the message alone when it names the file already
/// (a parse error does).
std::string failureText(const FileFailure& failure);

/// A scanned file's size and how much of it is duplicated.
struct FileLines {
  std::string file;
  uint64_t lines = 0;
  uint64_t duplicated = 0;  ///< lines in some copy of a class
};

/// How and where the scan ran: what may differ between two scans of the
/// same files, kept apart in the reports so that the rest compares equal.
struct RunInfo {
  std::string engine = "local";  ///< "local", or "dask" for a scan on a cluster
  std::string host;              ///< the machine that wrote the reports
  unsigned workers = 0;          ///< threads of a local scan, worker processes of a cluster
};

/// A filter that left classes out of the reports (--baseline,
/// --changed-since): every report says so, since its counts are then not
/// the project's.
struct FilterNotice {
  std::string option;    ///< as given: "--baseline"
  std::string argument;  ///< what it names: the report, the revision
  size_t leftOut = 0;    ///< the classes this filter leaves out, whatever the others do
  size_t found = 0;      ///< the classes the scan found, before any filter
  /// One sentence in plain words (summarytext.h); the console and every
  /// report show it as is.
  std::string text;
};

struct ScanFindings {
  size_t files = 0;
  long fragments = 0;
  size_t candidatePairs = 0;  ///< vector neighbours compared token by token
  size_t verifiedPairs = 0;   ///< of them, alike enough to be clones
  std::vector<FileLines> fileLines;  ///< every scanned file, in scanning order
  uint64_t totalLines = 0;
  uint64_t duplicatedLines = 0;
  std::vector<FileFailure> failures;
  std::vector<ClusterFinding> clusters;
  /// The suspicious clusters (indices into clusters) in reading order, the
  /// clearest disagreement first.
  std::vector<size_t> suspiciousOrder;
  double seconds = 0;
  RunInfo run;
  std::string sourceRoot;  ///< absolute: the folder that holds every root scanned
  std::vector<FilterNotice> filters;  ///< the filters that left classes out, in the order they apply
};
