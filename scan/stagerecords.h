// The records of the scan's stages on disk (layouts in scan/README.md):
//
//   FLST  a list of files (a shard of them)
//   UNIT  SourceUnits of a shard of files
//   CLAS  what the class formation leaves for the reports
//   JUDG  a shard of classes for the judge
//   VERD  the findings of a shard of classes
//
// Each write is false with the reason when the file cannot be written, each
// read false with the reason when it cannot be read or is not a record of
// its kind and version.
#pragma once

#include <string>
#include <vector>

#include "scan/findings.h"
#include "scan/stages.h"
#include "scan/units.h"

bool writeFileList(const std::string& path, const std::vector<std::string>& files, std::string& error);
bool readFileList(const std::string& path, std::vector<std::string>& files, std::string& error);

bool writeUnits(const std::string& path, const std::vector<SourceUnits>& units, std::string& error);
/// Appends the record's files to units. A fragment outside its file's
/// tokens, lines or counts, or counting a node kind at or past kindCount
/// (the registry's), is refused.
bool readUnits(const std::string& path, size_t kindCount, std::vector<SourceUnits>& units, std::string& error);

bool writeClasses(const std::string& path, const ClassesOutcome& outcome, std::string& error);
/// The outcome without its inner groups, which go to the judge shards.
bool readClasses(const std::string& path, ClassesOutcome& outcome, std::string& error);

bool writeJudgeShard(const std::string& path, const JudgeShard& shard, std::string& error);
bool readJudgeShard(const std::string& path, JudgeShard& shard, std::string& error);

bool writeVerdicts(const std::string& path, const std::vector<ClusterFinding>& findings, std::string& error);
/// Appends the record's findings.
bool readVerdicts(const std::string& path, std::vector<ClusterFinding>& findings, std::string& error);
