// From clone classes to what the bug filter reads and the reports show:
// each class's clone lines, the inner units' verdicts carried over to their
// class, and the duplicated lines of each file.
#pragma once

#include <string>
#include <vector>

#include "cloneline/cloneline.h"
#include "grouping/vecstore.h"
#include "scan/cloneclasses.h"
#include "scan/findings.h"
#include "scan/pipeline.h"
#include "scan/units.h"

/// The class's copies as the clones kindred-bugs reads, one per region: its
/// lines and tokens, and the node kind, node count and variables of its
/// largest fragment; the distance is that fragment's to the first region's.
std::vector<CloneLine> cloneLinesOf(const CloneClass& cloneClass, const std::vector<SourceUnits>& units,
                                      const VectorSet& vectors, const std::vector<FragmentRef>& refs);

/// The clones of a group of like inner units, one per fragment.
std::vector<CloneLine> innerLinesOf(const InnerGroup& group, const std::vector<SourceUnits>& units,
                                      const VectorSet& vectors, const std::vector<FragmentRef>& refs);

/// judged holds the classes' findings, then one per inner group; the first
/// suspicious group of a class that is not suspicious itself, and whose
/// units disagree as the scan compares them (explainDisagreement), makes it so,
/// with that group's report and its units' contexts in the copies holding
/// them. Leaves the classes' findings only.
void adoptInnerVerdicts(const std::vector<InnerGroup>& groups, std::vector<ClusterFinding>& judged, size_t classCount);

/// Per copy, the kind of unit its largest fragment is.
std::vector<std::string> unitNamesOf(const CloneClass& cloneClass, const std::vector<SourceUnits>& units,
                                     const std::vector<FragmentRef>& refs);

/// The lines of each parsed file and how many of them some copy covers,
/// into the findings' fileLines, totalLines and duplicatedLines.
void countLines(const std::vector<SourceUnits>& units, const std::vector<CloneClass>& classes, ScanFindings& findings);
