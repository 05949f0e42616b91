// What a team has accepted as deliberate: copies inside a function, method
// or class that a kindred-ignore comment stands before (in the code), and
// classes whose fingerprints .kindred-accepted lists (a file the team
// reviews, at the top of the repository or the scanned folder). An accepted
// class is still reported, marked accepted with its reason; it is left out
// of the duplicated lines, of the suspicious count and of what
// --fail-on-bugs and --threshold fail on.
//
// A comment marks one copy, not its class: a class is accepted when at most
// one of its copies lies outside ignored units (so marking one copy of a
// pair accepts the pair), and a larger class drops its marked copies and
// stays a class of the others, which are still copies of each other.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "scan/cloneclasses.h"
#include "scan/findings.h"
#include "scan/units.h"

/// Per class, its in-source acceptance; the copies of a class that keeps
/// two or more unmarked ones lose their marked copies, in place.
std::vector<Acceptance> acceptInSource(std::vector<CloneClass>& classes, const std::vector<SourceUnits>& units);

/// The name of the reviewed file of accepted fingerprints.
constexpr const char* ACCEPTED_FILE = ".kindred-accepted";

/// The fingerprints a .kindred-accepted lists, with their reasons.
struct AcceptedFingerprints {
  std::string path;  ///< the file read; empty when there is none
  std::unordered_map<std::string, std::string> reasons;  ///< fingerprint: its reason (may be empty)
};

/// Where the scan of `roots` finds .kindred-accepted: in the first root's
/// folder or, inside a git repository, in the nearest folder above it up to
/// the repository's top that holds one; where none is, the repository's top
/// (the folder itself outside a repository), where --accept creates it.
std::string acceptedFilePath(const std::vector<std::string>& roots);

/// Reads a .kindred-accepted: one fingerprint (16 hexadecimal digits) a
/// line, then its reason, `#` to the end of a line a comment, blank lines
/// passed over. A file that is not there accepts nothing. False with
/// "PATH:LINE: why" for a line that holds no fingerprint, or why the file
/// cannot be read.
bool readAcceptedFile(const std::string& path, AcceptedFingerprints& accepted, std::string& error);

/// Marks the classes whose fingerprints are listed as accepted ("external"),
/// unless a comment accepted them already.
void acceptListed(const AcceptedFingerprints& accepted, std::vector<ClusterFinding>& clusters);

/// A class of a report.json, as --accept looks it up.
struct ReportedClass {
  long id = 0;
  std::string fingerprint;
  size_t copies = 0;
  std::string firstCopy;  ///< "FILE:LINE" of its first copy
};

/// The classes of a report.json, read as it is parsed (a report may be
/// large); false with why it is no report.
bool readReportedClasses(const std::string& path, std::vector<ReportedClass>& classes, std::string& error);

/// The lines --accept appends for `ids` (the report's class ids), each
/// "FINGERPRINT REASON" with the reason given or, without one, the class's
/// id and first copy. False with a one-line message naming the ids the
/// report does not hold; fingerprints listed already are passed over.
bool acceptedLines(const std::vector<ReportedClass>& classes, const std::vector<long>& ids, const std::string& reason,
                   const AcceptedFingerprints& listed, std::vector<std::string>& lines, std::string& error);

/// Appends lines to the file at path (created when absent), never touching
/// what it holds; false with why.
bool appendLines(const std::string& path, const std::vector<std::string>& lines, std::string& error);
