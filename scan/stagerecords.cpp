#include "scan/stagerecords.h"

#include "scan/records.h"

namespace {

constexpr uint32_t VERSION = 3;

// Each record's smallest item, in bytes: a count that the rest of the
// record cannot hold that many of is refused before anything is allocated.
constexpr size_t SMALLEST_ITEM = 8;

bool finish(RecordReader& reader, std::string& error) {
  if (reader.ok() && !reader.atEnd()) return error = "trailing bytes after the record", false;
  if (!reader.ok()) error = reader.error();
  return reader.ok();
}

void writeFragment(RecordWriter& out, const UnitFragment& unit) {
  out.number<uint8_t>(uint8_t(unit.unit));
  out.number<int32_t>(unit.nodeKind);
  for (uint32_t field : {unit.firstToken, unit.lastToken, unit.firstLine, unit.lastLine, unit.nodeCount, unit.variables})
    out.number(field);
  out.number<uint8_t>(unit.innerOnly);
  out.number(unit.firstCount);
  out.number(unit.countEnd);
}

UnitFragment readFragment(RecordReader& in) {
  UnitFragment unit;
  uint8_t kind = in.number<uint8_t>();
  unit.unit = kind <= uint8_t(UnitKind::MEMBERS) ? UnitKind(kind) : UnitKind::STATEMENTS;
  unit.nodeKind = in.number<int32_t>();
  for (uint32_t* field : {&unit.firstToken, &unit.lastToken, &unit.firstLine, &unit.lastLine, &unit.nodeCount,
                          &unit.variables})
    *field = in.number<uint32_t>();
  unit.innerOnly = in.number<uint8_t>() != 0;
  unit.firstCount = in.number<uint32_t>();
  unit.countEnd = in.number<uint32_t>();
  return unit;
}

void writeSourceUnits(RecordWriter& out, const SourceUnits& file) {
  out.text(file.file);
  out.number<uint8_t>(file.parsed);
  out.text(file.error);
  out.number(file.lineCount);
  // Each token's line serves only to find the fragments' lines, which the
  // fragments carry: the later stages never read it.
  out.numbers(file.tokens);
  out.numbers(file.spellings);
  out.number<uint64_t>(file.fragments.size());
  for (const UnitFragment& unit : file.fragments) writeFragment(out, unit);
  std::vector<uint32_t> counts;
  for (const SparseCount& entry : file.counts) counts.push_back(entry.kind), counts.push_back(entry.count);
  out.numbers(counts);
}

// A file whose fragments point past its tokens or counts would be read out
// of bounds by the later stages: such a record is refused.
bool consistent(const SourceUnits& file) {
  for (const UnitFragment& unit : file.fragments)
    if (unit.firstToken == 0 || unit.firstToken > unit.lastToken || unit.lastToken > file.tokens.size() ||
        unit.firstCount > unit.countEnd || unit.countEnd > file.counts.size())
      return false;
  return file.spellings.size() == file.tokens.size();
}

SourceUnits readSourceUnits(RecordReader& in) {
  SourceUnits file;
  file.file = in.text();
  file.parsed = in.number<uint8_t>() != 0;
  file.error = in.text();
  file.lineCount = in.number<uint32_t>();
  file.tokens = in.numbers<uint16_t>();
  file.spellings = in.numbers<uint16_t>();
  file.fragments.resize(in.count(SMALLEST_ITEM));
  for (UnitFragment& unit : file.fragments) unit = readFragment(in);
  std::vector<uint32_t> counts = in.numbers<uint32_t>();
  for (size_t i = 0; i + 1 < counts.size(); i += 2) file.counts.push_back({counts[i], counts[i + 1]});
  return file;
}

void writeCloneFinding(RecordWriter& out, const CloneFinding& clone) {
  out.text(clone.cloneLine);
  out.text(clone.file);
  for (long field : {clone.firstLine, clone.lineCount, clone.firstToken, clone.lastToken}) out.number<int64_t>(field);
  out.number<int32_t>(clone.nodeCount);
  out.number<int32_t>(clone.variables);
  out.number(clone.distance);
  out.text(clone.contextKind);
  out.number<int64_t>(clone.contextLine);
  out.text(clone.condition);
  out.text(clone.conditionalOperator);
  out.text(clone.conditionShape);
  out.text(clone.exitCondition);
  out.number<int64_t>(clone.exitLine);
  out.texts(clone.guardShapes);
  out.number<uint8_t>(clone.compared);
}

CloneFinding readCloneFinding(RecordReader& in) {
  CloneFinding clone;
  clone.cloneLine = in.text();
  clone.file = in.text();
  for (long* field : {&clone.firstLine, &clone.lineCount, &clone.firstToken, &clone.lastToken})
    *field = long(in.number<int64_t>());
  clone.nodeCount = in.number<int32_t>();
  clone.variables = in.number<int32_t>();
  clone.distance = in.number<double>();
  clone.contextKind = in.text();
  clone.contextLine = long(in.number<int64_t>());
  clone.condition = in.text();
  clone.conditionalOperator = in.text();
  clone.conditionShape = in.text();
  clone.exitCondition = in.text();
  clone.exitLine = long(in.number<int64_t>());
  clone.guardShapes = in.texts();
  clone.compared = in.number<uint8_t>() != 0;
  return clone;
}

void writeClusterFinding(RecordWriter& out, const ClusterFinding& cluster) {
  out.number<int64_t>(cluster.id);
  out.number<uint64_t>(cluster.clones.size());
  for (const CloneFinding& clone : cluster.clones) writeCloneFinding(out, clone);
  out.texts(cluster.units);
  out.number(cluster.similarity);
  out.number<uint8_t>(cluster.suspicious);
  out.text(cluster.rankLine);
  out.text(cluster.report);
  out.number<uint32_t>(cluster.filterMask);
  for (int score : cluster.buggyScores) out.number<int32_t>(score);
  out.number<int32_t>(cluster.oddCopy);
  out.text(cluster.explanation);
}

ClusterFinding readClusterFinding(RecordReader& in) {
  ClusterFinding cluster;
  cluster.id = long(in.number<int64_t>());
  cluster.clones.resize(in.count(SMALLEST_ITEM));
  for (CloneFinding& clone : cluster.clones) clone = readCloneFinding(in);
  cluster.units = in.texts();
  cluster.similarity = in.number<float>();
  cluster.suspicious = in.number<uint8_t>() != 0;
  cluster.rankLine = in.text();
  cluster.report = in.text();
  cluster.filterMask = in.number<uint32_t>();
  for (int& score : cluster.buggyScores) score = in.number<int32_t>();
  cluster.oddCopy = in.number<int32_t>();
  cluster.explanation = in.text();
  return cluster;
}

void writeLineLists(RecordWriter& out, const std::vector<std::vector<std::string>>& lists) {
  out.number<uint64_t>(lists.size());
  for (const std::vector<std::string>& lines : lists) out.texts(lines);
}

std::vector<std::vector<std::string>> readLineLists(RecordReader& in) {
  std::vector<std::vector<std::string>> lists(in.count(SMALLEST_ITEM));
  for (std::vector<std::string>& lines : lists) lines = in.texts();
  return lists;
}

// Clones travel as their clone lines; a line that names no file spoils the record.
void writeCloneLists(RecordWriter& out, const std::vector<std::vector<CloneLine>>& lists) {
  out.number<uint64_t>(lists.size());
  for (const std::vector<CloneLine>& clones : lists) out.texts(writeCloneLines(clones));
}

std::vector<std::vector<CloneLine>> readCloneLists(RecordReader& in, bool& spoilt) {
  std::vector<std::vector<CloneLine>> lists(in.count(SMALLEST_ITEM));
  for (std::vector<CloneLine>& clones : lists) spoilt = !readCloneLines(in.texts(), clones) || spoilt;
  return lists;
}

}  // namespace

bool writeFileList(const std::string& path, const std::vector<std::string>& files, std::string& error) {
  RecordWriter out("FLST", VERSION);
  out.texts(files);
  return out.save(path, error);
}

bool readFileList(const std::string& path, std::vector<std::string>& files, std::string& error) {
  RecordReader in = RecordReader::load(path, "FLST", VERSION);
  files = in.texts();
  return finish(in, error);
}

bool writeUnits(const std::string& path, const std::vector<SourceUnits>& units, std::string& error) {
  RecordWriter out("UNIT", VERSION);
  out.number<uint64_t>(units.size());
  for (const SourceUnits& file : units) writeSourceUnits(out, file);
  return out.save(path, error);
}

bool readUnits(const std::string& path, std::vector<SourceUnits>& units, std::string& error) {
  RecordReader in = RecordReader::load(path, "UNIT", VERSION);
  for (uint64_t count = in.count(SMALLEST_ITEM); count > 0 && in.ok(); count--) {
    units.push_back(readSourceUnits(in));
    if (in.ok() && !consistent(units.back())) return error = path + ": fragments outside the file's tokens", false;
  }
  if (!finish(in, error)) return error = path + ": " + error, false;
  return true;
}

bool writeClasses(const std::string& path, const ClassesOutcome& outcome, std::string& error) {
  RecordWriter out("CLAS", VERSION);
  out.number<uint64_t>(outcome.files);
  out.number<int64_t>(outcome.fragments);
  out.number<uint64_t>(outcome.candidatePairs);
  out.number<uint64_t>(outcome.verifiedPairs);
  out.number<uint64_t>(outcome.fileLines.size());
  for (const FileLines& lines : outcome.fileLines) out.text(lines.file), out.number(lines.lines), out.number(lines.duplicated);
  out.number(outcome.totalLines);
  out.number(outcome.duplicatedLines);
  out.number<uint64_t>(outcome.failures.size());
  for (const FileFailure& failure : outcome.failures) out.text(failure.file), out.text(failure.message);
  writeCloneLists(out, outcome.classLines);
  writeLineLists(out, outcome.unitNames);
  out.numbers(outcome.similarity);
  for (const ClassFingerprints& fingerprints : outcome.fingerprints) {
    out.text(fingerprints.whole);
    out.texts(fingerprints.copies);
  }
  return out.save(path, error);
}

bool readClasses(const std::string& path, ClassesOutcome& outcome, std::string& error) {
  RecordReader in = RecordReader::load(path, "CLAS", VERSION);
  outcome.files = in.number<uint64_t>();
  outcome.fragments = long(in.number<int64_t>());
  outcome.candidatePairs = in.number<uint64_t>();
  outcome.verifiedPairs = in.number<uint64_t>();
  outcome.fileLines.resize(in.count(SMALLEST_ITEM));
  for (FileLines& lines : outcome.fileLines)
    lines.file = in.text(), lines.lines = in.number<uint64_t>(), lines.duplicated = in.number<uint64_t>();
  outcome.totalLines = in.number<uint64_t>();
  outcome.duplicatedLines = in.number<uint64_t>();
  outcome.failures.resize(in.count(SMALLEST_ITEM));
  for (FileFailure& failure : outcome.failures) failure.file = in.text(), failure.message = in.text();
  bool spoilt = false;
  outcome.classLines = readCloneLists(in, spoilt);
  outcome.unitNames = readLineLists(in);
  outcome.similarity = in.numbers<float>();
  outcome.fingerprints.resize(outcome.classLines.size());
  for (ClassFingerprints& fingerprints : outcome.fingerprints) {
    fingerprints.whole = in.text();
    fingerprints.copies = in.texts();
  }
  if (!finish(in, error)) return error = path + ": " + error, false;
  if (spoilt) return error = path + ": a clone line without its file", false;
  size_t classes = outcome.classLines.size();
  if (outcome.unitNames.size() != classes || outcome.similarity.size() != classes)
    return error = path + ": classes of unequal counts", false;
  return true;
}

bool writeJudgeShard(const std::string& path, const JudgeShard& shard, std::string& error) {
  RecordWriter out("JUDG", VERSION);
  std::vector<uint64_t> classes(shard.classes.begin(), shard.classes.end());
  out.numbers(classes);
  writeCloneLists(out, shard.classLines);
  out.number<uint64_t>(shard.innerGroups.size());
  for (const InnerGroup& group : shard.innerGroups) {
    out.number<uint64_t>(group.cloneClass);
    out.numbers(group.fragments);
    std::vector<uint64_t> regions(group.regions.begin(), group.regions.end());
    out.numbers(regions);
  }
  writeCloneLists(out, shard.innerLines);
  return out.save(path, error);
}

bool readJudgeShard(const std::string& path, JudgeShard& shard, std::string& error) {
  RecordReader in = RecordReader::load(path, "JUDG", VERSION);
  std::vector<uint64_t> classes = in.numbers<uint64_t>();
  shard.classes.assign(classes.begin(), classes.end());
  bool spoilt = false;
  shard.classLines = readCloneLists(in, spoilt);
  shard.innerGroups.resize(in.count(SMALLEST_ITEM));
  for (InnerGroup& group : shard.innerGroups) {
    group.cloneClass = in.number<uint64_t>();
    group.fragments = in.numbers<uint32_t>();
    std::vector<uint64_t> regions = in.numbers<uint64_t>();
    group.regions.assign(regions.begin(), regions.end());
  }
  shard.innerLines = readCloneLists(in, spoilt);
  if (!finish(in, error)) return error = path + ": " + error, false;
  if (spoilt) return error = path + ": a clone line without its file", false;
  if (shard.classes.size() != shard.classLines.size()) return error = path + ": classes of unequal counts", false;
  // Inner verdicts are carried over to a class's copies by index.
  for (size_t g = 0; g < shard.innerGroups.size(); g++) {
    const InnerGroup& group = shard.innerGroups[g];
    bool fits = group.cloneClass < shard.classLines.size() && g < shard.innerLines.size() &&
                shard.innerLines[g].size() == group.regions.size();
    for (size_t region : group.regions) fits = fits && region < shard.classLines[group.cloneClass].size();
    if (!fits) return error = path + ": an inner group outside its class", false;
  }
  return shard.innerLines.size() == shard.innerGroups.size() || (error = path + ": inner groups of unequal counts", false);
}

bool writeVerdicts(const std::string& path, const std::vector<ClusterFinding>& findings, std::string& error) {
  RecordWriter out("VERD", VERSION);
  out.number<uint64_t>(findings.size());
  for (const ClusterFinding& cluster : findings) writeClusterFinding(out, cluster);
  return out.save(path, error);
}

bool readVerdicts(const std::string& path, std::vector<ClusterFinding>& findings, std::string& error) {
  RecordReader in = RecordReader::load(path, "VERD", VERSION);
  for (uint64_t count = in.count(SMALLEST_ITEM); count > 0 && in.ok(); count--) findings.push_back(readClusterFinding(in));
  if (!finish(in, error)) return error = path + ": " + error, false;
  return true;
}
