/*
 * Saves what one stage of the scan hands to the next and loads it again, for file lists, parsed
 * units, clone classes, judge shards and verdicts. Each record is a tag and VERSION followed by
 * fields in a fixed order, so a read function must take them in the order and widths in which its
 * write function put them. A load reads the fields and calls finish, then reports what the fault
 * functions found; units and verdicts are checked item by item while reading. Those functions
 * return an empty string for good data and otherwise a phrase, to which the callers add the path
 * and the item's number. The checks guard the indexing and sums of the later stages, so a new
 * field used as an index or a count needs its own check here.
 */
#include "scan/stagerecords.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "bugfilter/scanbase.h"
#include "languages/languages.h"
#include "scan/records.h"

namespace {

// One number serves all five kinds of record. Raise it when any layout below changes, including
// the type of a field written with its own width; records of all five kinds written before are
// then refused and must be made again.
constexpr uint32_t VERSION = 6;

// Each record's smallest item, in bytes: a count that the rest of the
// record cannot hold that many of is refused before anything is allocated.
constexpr size_t SMALLEST_ITEM = 8;

// False with "path: why" when the record was refused or holds more than its fields.
bool finish(RecordReader& reader, const std::string& path, std::string& error) {
  // The comma expression sets error and then yields false, since assignment binds tighter than the
  // comma. Leftover bytes count as a failure because they mean that reader and writer disagree
  // about the layout. On success error is left untouched.
  if (reader.ok() && !reader.atEnd()) return error = path + ": trailing bytes after the record", false;
  if (!reader.ok()) error = path + ": " + reader.error();
  return reader.ok();
}

// readFragment takes these fields in the same order and widths, so change both together.
// firstCount and countEnd are positions in the file's shared counts, not counts of their own, and
// mean nothing without the counts that writeSourceUnits puts after the fragments.
void writeFragment(RecordWriter& out, const UnitFragment& unit) {
  out.number<uint8_t>(uint8_t(unit.unit));
  out.number<int32_t>(unit.nodeKind);
  for (uint32_t field : {unit.firstToken, unit.lastToken, unit.firstLine, unit.lastLine, unit.nodeCount, unit.variables})
    out.number(field);
  out.number<uint8_t>(unit.innerOnly);
  out.number(unit.firstCount);
  out.number(unit.countEnd);
}

UnitFragment readFragment(RecordReader& in, std::string& fault) {
  UnitFragment unit;
  uint8_t kind = in.number<uint8_t>();
  // An unknown kind is noted, not returned at once, and the first fault noted is the one kept. The
  // value is then clamped so that the enum never holds a number past MEMBERS, which has to stay
  // the highest kind for this to work. The caller refuses the file once it has been read through.
  if (kind > uint8_t(UnitKind::MEMBERS) && fault.empty()) fault = "unit kind " + std::to_string(kind) + " unknown";
  unit.unit = UnitKind(std::min(kind, uint8_t(UnitKind::MEMBERS)));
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
  // The pairs are flattened into one list, kind before count: {5, 2} and {9, 1} travel as 5, 2, 9,
  // 1. The reader therefore expects an even length.
  std::vector<uint32_t> counts;
  for (const SparseCount& entry : file.counts) counts.push_back(entry.kind), counts.push_back(entry.count);
  out.numbers(counts);
  // Token bounds and reasons go into two parallel lists, with two bounds for each reason. Three
  // ignored units give six numbers and three texts, and the reader checks that ratio.
  std::vector<uint32_t> ignoredTokens;
  std::vector<std::string> ignoredReasons;
  for (const IgnoredUnit& unit : file.ignored)
    ignoredTokens.push_back(unit.firstToken), ignoredTokens.push_back(unit.lastToken), ignoredReasons.push_back(unit.reason);
  out.numbers(ignoredTokens);
  out.texts(ignoredReasons);
}

// The judge reads its clusters a line at a time, and a file's name goes
// into its clone lines: the scan never takes a name with a line feed.
bool holdsLineEnd(const std::string& text) { return text.find_first_of(std::string("\n\0", 2)) != std::string::npos; }

// Builds messages such as "lastToken 12 beyond the file's tokens 10", with the offending value
// first and its limit last.
std::string beyond(const char* field, uint64_t value, const char* what, uint64_t limit) {
  return std::string(field) + " " + std::to_string(value) + " beyond " + what + " " + std::to_string(limit);
}

// What is wrong with a fragment that the later stages would read out of
// bounds (tokens, counts, vector dimensions) or count lines of wrongly; empty
// when nothing is.
std::string fragmentFault(const SourceUnits& file, const UnitFragment& unit, size_t kindCount,
                          std::pair<size_t, size_t> countedKinds) {
  // Tokens are numbered from 1 and both ends are inclusive, so in a file of 10 tokens a fragment
  // 1-10 passes while 0-9 and 5-11 do not. The line checks below follow the same scheme against
  // lineCount.
  if (unit.firstToken == 0) return "firstToken 0 (tokens count from 1)";
  if (unit.firstToken > unit.lastToken) return beyond("firstToken", unit.firstToken, "lastToken", unit.lastToken);
  if (unit.lastToken > file.tokens.size()) return beyond("lastToken", unit.lastToken, "the file's tokens", file.tokens.size());
  if (unit.firstLine == 0) return "firstLine 0 (lines count from 1)";
  if (unit.firstLine > unit.lastLine) return beyond("firstLine", unit.firstLine, "lastLine", unit.lastLine);
  if (unit.lastLine > file.lineCount) return beyond("lastLine", unit.lastLine, "lineCount", file.lineCount);
  if (unit.nodeKind < 0 || size_t(unit.nodeKind) >= kindCount)
    return "nodeKind " + std::to_string(unit.nodeKind) + " not a kind of the grammar";
  // The counts form a half-open range, so equal ends are a fragment without counts and pass. This
  // check and the next must come before the loop, which indexes file.counts without a check of its
  // own.
  if (unit.firstCount > unit.countEnd) return beyond("firstCount", unit.firstCount, "countEnd", unit.countEnd);
  if (unit.countEnd > file.counts.size()) return beyond("countEnd", unit.countEnd, "the file's counts", file.counts.size());
  for (uint32_t c = unit.firstCount; c < unit.countEnd; c++) {
    const SparseCount& entry = file.counts[c];
    if (entry.kind >= kindCount) return "counts: kind " + std::to_string(entry.kind) + " not a kind of the grammar";
    // Stricter than the test above: a kind can belong to the registry and still to another
    // language. The fragment's own nodeKind is held only to the registry's range.
    if (entry.kind < countedKinds.first || entry.kind >= countedKinds.second)
      return "counts: kind " + std::to_string(entry.kind) + " not a kind of the file's language";
    // The comparison is strict, so a kind listed twice is refused as well. The fragment's first
    // entry is skipped because the one before it belongs to another fragment or, at position 0,
    // does not exist.
    if (c > unit.firstCount && entry.kind <= file.counts[c - 1].kind) return "counts: kinds not ascending";
    if (entry.count == 0) return "counts: a count of 0";
  }
  return {};
}

// The kinds a file's counts may hold: its language's, numbered after those
// of the languages before it in the table, as the scan counts them (the
// candidate search sizes its vectors by them).
std::pair<size_t, size_t> countedKindsOf(const std::string& file) {
  // Sums the kinds of the rows before the file's language to find where its own begin. With 100
  // kinds in the first row and 150 in the second, a file of the second language gets the half-open
  // range 100 to 250. The order of the table thus fixes the numbering, and reordering it changes
  // what recorded kinds mean.
  const Language& language = languageFor(file);
  size_t first = 0;
  for (const LanguageRow& row : languageTable()) {
    size_t count = row.language().kinds().count();
    // Languages are matched by address, so this relies on languageFor and the table's rows handing
    // out the same object.
    if (&row.language() == &language) return {first, first + count};
    first += count;
  }
  // Reached when the table lacks the language. The empty range makes fragmentFault refuse every
  // count, while fragments without counts can still pass.
  return {0, 0};
}

// What is wrong with a file's tokens or fragments; empty when nothing is.
std::string fileFault(const SourceUnits& file, size_t kindCount) {
  if (holdsLineEnd(file.file)) return "the name holds a line break or NUL";
  if (file.spellings.size() != file.tokens.size())
    return "spellings " + std::to_string(file.spellings.size()) + " for " + std::to_string(file.tokens.size()) + " tokens";
  // Fragments and ignored units hold token numbers in 32 bits, so tokens past that limit could not
  // be named by them.
  if (file.tokens.size() > UINT32_MAX) return "more tokens than a fragment can number";
  // Found once for the file and passed to each fragment's check, which saves walking the language
  // table again for each of them.
  std::pair<size_t, size_t> countedKinds = countedKindsOf(file.file);
  for (size_t f = 0; f < file.fragments.size(); f++)
    if (std::string fault = fragmentFault(file, file.fragments[f], kindCount, countedKinds); !fault.empty())
      return "fragment " + std::to_string(f + 1) + ": " + fault;
  // Ignored units obey the same token rule as fragments: numbered from 1, both ends inclusive, so
  // a unit of one token such as 3-3 is valid.
  for (size_t u = 0; u < file.ignored.size(); u++) {
    const IgnoredUnit& unit = file.ignored[u];
    if (unit.firstToken == 0 || unit.firstToken > unit.lastToken || unit.lastToken > file.tokens.size())
      return "ignored unit " + std::to_string(u + 1) + ": tokens " + std::to_string(unit.firstToken) + "-" +
             std::to_string(unit.lastToken) + " outside the file's tokens " + std::to_string(file.tokens.size());
  }
  return {};
}

// Notes in fault only what would be lost once the values are unpacked: an unknown unit kind, an
// odd list of counts, bounds that do not match the reasons. It goes on reading after a fault, and
// the checks that need the whole file are left to fileFault.
SourceUnits readSourceUnits(RecordReader& in, std::string& fault) {
  SourceUnits file;
  file.file = in.text();
  file.parsed = in.number<uint8_t>() != 0;
  file.error = in.text();
  file.lineCount = in.number<uint32_t>();
  file.tokens = in.numbers<uint16_t>();
  file.spellings = in.numbers<uint16_t>();
  // Passing SMALLEST_ITEM lets the reader refuse an impossible number of fragments before this
  // resize allocates for it.
  file.fragments.resize(in.count(SMALLEST_ITEM));
  for (UnitFragment& unit : file.fragments) unit = readFragment(in, fault);
  std::vector<uint32_t> counts = in.numbers<uint32_t>();
  if (counts.size() % 2 != 0 && fault.empty()) fault = "counts: an odd number of kinds and counts";
  // Writing the bound as i + 1 < size keeps an odd last number from being paired with one past the
  // end, and also holds for an empty list, where size - 1 would wrap around.
  for (size_t i = 0; i + 1 < counts.size(); i += 2) file.counts.push_back({counts[i], counts[i + 1]});
  std::vector<uint32_t> ignoredTokens = in.numbers<uint32_t>();
  std::vector<std::string> ignoredReasons = in.texts();
  if (ignoredTokens.size() != 2 * ignoredReasons.size() && fault.empty())
    fault = "ignored: " + std::to_string(ignoredTokens.size()) + " token bounds for " +
            std::to_string(ignoredReasons.size()) + " units";
  // Both lists bound the loop, because their lengths may disagree when the fault above was just
  // noted. The reason is at half the bound's index: bounds 4 and 5 belong to reason 2.
  for (size_t i = 0; i + 1 < ignoredTokens.size() && i / 2 < ignoredReasons.size(); i += 2)
    file.ignored.push_back({ignoredTokens[i], ignoredTokens[i + 1], std::move(ignoredReasons[i / 2])});
  return file;
}

void writeCloneFinding(RecordWriter& out, const CloneFinding& clone) {
  out.text(clone.cloneLine);
  out.text(clone.file);
  // The width of long differs between platforms, so these go out as 64-bit numbers and the
  // record's layout stays the same.
  for (long field : {clone.firstLine, clone.lineCount, clone.firstToken, clone.lastToken}) out.number<int64_t>(field);
  out.number<int32_t>(clone.nodeCount);
  out.number<int32_t>(clone.variables);
  // No width is named here, so it follows from the field's type. The reader asks for a double, and
  // changing the field's type means changing that call and VERSION too.
  out.number(clone.distance);
  out.text(clone.contextKind);
  out.number<int64_t>(clone.contextLine);
  out.text(clone.condition);
  out.text(clone.conditionalOperator);
  out.text(clone.conditionShape);
  out.text(clone.exitCondition);
  out.number<int64_t>(clone.exitLine);
  out.texts(clone.guardShapes);
  out.texts(clone.guardPhrases);
  out.texts(clone.defensiveGuards);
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
  clone.guardPhrases = in.texts();
  clone.defensiveGuards = in.texts();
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
  // No count goes before the scores. The reader fills as many as a new ClusterFinding holds, so
  // changing that number shifts all fields after it and needs a new VERSION.
  for (int score : cluster.buggyScores) out.number<int32_t>(score);
  out.number<int32_t>(cluster.oddCopy);
  out.text(cluster.explanation);
  out.text(cluster.confidence);
  out.number<uint8_t>(cluster.uniform);
  out.number<uint8_t>(uint8_t(cluster.kind));
  out.text(cluster.slip);
  out.number<int32_t>(cluster.slipCopy);
  out.numbers(cluster.slipLastLines);
  out.text(cluster.headerCheck);
  out.number<int32_t>(cluster.headerCheckCopy);
  out.text(cluster.headerCheckConfidence);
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
  cluster.confidence = in.text();
  cluster.uniform = in.number<uint8_t>() != 0;
  cluster.kind = codeKindOfNumber(in.number<uint8_t>());
  cluster.slip = in.text();
  cluster.slipCopy = in.number<int32_t>();
  cluster.slipLastLines = in.numbers<int64_t>();
  cluster.headerCheck = in.text();
  cluster.headerCheckCopy = in.number<int32_t>();
  cluster.headerCheckConfidence = in.text();
  return cluster;
}

// Lines and tokens are numbered in 32 bits where the fragments are made;
// a record's larger or negative numbers would overflow the reports' sums.
constexpr long LARGEST_NUMBER = long(UINT32_MAX);
// The rules' scores are small tallies; far larger ones would overflow the
// ranking's sums.
constexpr int LARGEST_SCORE = 1 << 24;

// Both ends are inclusive. Without a third argument the limit is LARGEST_NUMBER, which suits
// lines, tokens and tallies.
bool inRange(long value, long least, long most = LARGEST_NUMBER) { return value >= least && value <= most; }

std::string outOfRange(const char* field, long value) { return std::string(field) + " " + std::to_string(value) + " out of range"; }

struct NumberField {
  const char* name;
  long value, least;  ///< at most LARGEST_NUMBER
};

// The first field out of its range; empty when none is.
std::string rangeFault(std::initializer_list<NumberField> fields) {
  for (const NumberField& field : fields)
    if (!inRange(field.value, field.least)) return outOfRange(field.name, field.value);
  return {};
}

std::string cloneFault(const CloneFinding& clone) {
  // The least value of lastToken is firstToken, so one table checks both the range and the order
  // of the two. contextLine and exitLine may be 0, while the clone's own lines and tokens start at
  // 1.
  std::string fault = rangeFault({{"firstLine", clone.firstLine, 1},     {"lineCount", clone.lineCount, 1},
                                  {"firstToken", clone.firstToken, 1},   {"lastToken", clone.lastToken, clone.firstToken},
                                  {"nodeCount", clone.nodeCount, 0},     {"variables", clone.variables, 0},
                                  {"contextLine", clone.contextLine, 0}, {"exitLine", clone.exitLine, 0}});
  if (!fault.empty()) return fault;
  // The last line must fit as well, not just its two parts: firstLine 4294967295 with lineCount 2
  // would end at 4294967296 and is refused. The range check has to come first, since it keeps this
  // sum small.
  if (!inRange(clone.firstLine + clone.lineCount - 1, 1)) return outOfRange("lineCount", clone.lineCount);
  // The test for finite values is needed beside the sign test, because NaN is not less than 0 and
  // would slip through.
  if (!std::isfinite(clone.distance) || clone.distance < 0) return "distance not a distance";
  return {};
}

// What is wrong with a finding that the reports would index or sum out of
// bounds; empty when nothing is.
std::string clusterFault(const ClusterFinding& cluster) {
  // Half of LONG_MAX leaves room for arithmetic on an id. shardFault holds class indices below the
  // same bound, as they become these ids.
  if (!inRange(cluster.id, 1, LONG_MAX / 2)) return outOfRange("id", cluster.id);
  if (cluster.clones.empty()) return "no copies";
  for (size_t c = 0; c < cluster.clones.size(); c++)
    if (std::string fault = cloneFault(cluster.clones[c]); !fault.empty()) return "copy " + std::to_string(c + 1) + ": " + fault;
  if (!std::isfinite(cluster.similarity)) return "similarity not a number";
  for (int score : cluster.buggyScores)
    if (!inRange(score, -LARGEST_SCORE, LARGEST_SCORE)) return outOfRange("buggy score", score);
  // The copy fields are indices from 0, with -1 allowed beside them: three copies permit -1 to 2.
  // The size is cast to long before 1 is taken off, so the arithmetic is signed.
  if (!inRange(cluster.oddCopy, -1, long(cluster.clones.size()) - 1)) return outOfRange("oddCopy", cluster.oddCopy);
  if (!inRange(cluster.slipCopy, -1, long(cluster.clones.size()) - 1)) return outOfRange("slipCopy", cluster.slipCopy);
  // The list may be left empty as a whole, but once it has entries it must have one for each copy.
  if (!cluster.slipLastLines.empty() && cluster.slipLastLines.size() != cluster.clones.size())
    return "slip's last lines not one per copy";
  for (int64_t line : cluster.slipLastLines)
    if (!inRange(line, 0, LARGEST_NUMBER)) return outOfRange("slip's last line", line);
  if (!inRange(cluster.headerCheckCopy, -1, long(cluster.clones.size()) - 1))
    return outOfRange("headerCheckCopy", cluster.headerCheckCopy);
  return {};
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
  // readCloneLines must stay on the left of the "or". With spoilt first, the short circuit would
  // skip in.texts() after one bad list, and the fields after it would be read from the wrong
  // place. Once set, spoilt stays set, so one flag can serve several calls.
  for (std::vector<CloneLine>& clones : lists) spoilt = !readCloneLines(in.texts(), clones) || spoilt;
  return lists;
}

// What is wrong with a clone line that the bug filter and the reports would
// number past a file's lines or tokens; empty when nothing is.
std::string cloneLineFault(const CloneLine& clone) {
  if (holdsLineEnd(clone.file)) return "a line break or NUL in the file name";
  std::string fault = rangeFault({{"LINE", clone.line, 1},         {"its line count", clone.offset, 1},
                                  {"TBID", clone.tbid, 1},         {"TEID", clone.teid, clone.tbid},
                                  {"NUM_NODE", clone.node_num, 0}, {"nVARs", clone.nvars, 0}});
  if (!fault.empty()) return fault;
  if (!inRange(clone.line + clone.offset - 1, 1)) return outOfRange("its line count", clone.offset);
  if (!std::isfinite(clone.dist) || clone.dist < 0) return "dist not a distance";
  return {};
}

// The first fault of the lists' clone lines, as "NAME N, line M: what".
std::string lineListsFault(const char* name, const std::vector<std::vector<CloneLine>>& lists) {
  for (size_t c = 0; c < lists.size(); c++)
    for (size_t l = 0; l < lists[c].size(); l++)
      if (std::string fault = cloneLineFault(lists[c][l]); !fault.empty())
        return std::string(name) + " " + std::to_string(c + 1) + ", line " + std::to_string(l + 1) + ": " + fault;
  return {};
}

// What is wrong with the classes that the reports would index out of
// bounds or count wrongly; empty when nothing is.
std::string classesFault(const ClassesOutcome& outcome) {
  // Lines, unit names and similarities are parallel lists joined by the class's index, so their
  // lengths must agree before the loop below indexes them. Fingerprints and acceptance need no
  // such test here, because readClasses sizes them by classLines.
  size_t classes = outcome.classLines.size();
  if (outcome.unitNames.size() != classes || outcome.similarity.size() != classes) return "classes of unequal counts";
  for (size_t f = 0; f < outcome.fileLines.size(); f++)
    if (outcome.fileLines[f].duplicated > outcome.fileLines[f].lines)
      return "fileLines " + std::to_string(f + 1) + ": more lines duplicated than the file has";
  if (outcome.duplicatedLines > outcome.totalLines) return "duplicatedLines beyond totalLines";
  if (std::string fault = lineListsFault("class", outcome.classLines); !fault.empty()) return fault;
  for (size_t c = 0; c < classes; c++) {
    if (outcome.classLines[c].empty()) return "class " + std::to_string(c + 1) + ": no copies";
    // Written as a negated "within range" on purpose: comparisons with NaN are false, so NaN is
    // refused here too, which "below 0 or above 1" would let pass.
    if (!(outcome.similarity[c] >= 0 && outcome.similarity[c] <= 1))
      return "class " + std::to_string(c + 1) + ": similarity not between 0 and 1";
  }
  return {};
}

// What is wrong with a shard's classes and inner groups; empty when nothing is.
std::string shardFault(const JudgeShard& shard) {
  if (shard.classes.size() != shard.classLines.size()) return "classes of unequal counts";
  if (shard.innerLines.size() != shard.innerGroups.size()) return "inner groups of unequal counts";
  // The pairs hold pointers, so the lists are not copied just to be checked under their names.
  for (auto [name, lists] : {std::pair{"class", &shard.classLines}, std::pair{"inner group", &shard.innerLines}})
    if (std::string fault = lineListsFault(name, *lists); !fault.empty()) return fault;
  // Strictly ascending also rules out duplicates: indices 4, 9, 9 are refused at the third. An
  // index that is too large gets the same message.
  for (size_t c = 0; c < shard.classes.size(); c++) {
    // Class indices become the findings' ids, which the report matches in order.
    if (shard.classes[c] >= uint64_t(LONG_MAX / 2) || (c > 0 && shard.classes[c] <= shard.classes[c - 1]))
      return "class index " + std::to_string(shard.classes[c]) + " not ascending";
    if (shard.classLines[c].empty()) return "class " + std::to_string(c + 1) + ": no copies";
  }
  // Inner verdicts are carried over to a class's copies by index.
  for (size_t g = 0; g < shard.innerGroups.size(); g++) {
    const InnerGroup& group = shard.innerGroups[g];
    // cloneClass is a position in this shard's classLines, not one of the indices in
    // shard.classes. A group needs at least one region and exactly one inner line for each.
    bool fits = group.cloneClass < shard.classLines.size() && shard.innerLines[g].size() == group.regions.size() &&
                !group.regions.empty();
    // Testing fits first keeps classLines from being indexed with a cloneClass that failed above.
    // Each region is the position of a copy in its class: with three copies, 0 to 2 pass and 3 is
    // refused.
    for (size_t region : group.regions) fits = fits && region < shard.classLines[group.cloneClass].size();
    if (!fits) return "inner group " + std::to_string(g + 1) + ": an inner group outside its class";
  }
  return {};
}

}  // namespace

bool writeFileList(const std::string& path, const std::vector<std::string>& files, std::string& error) {
  RecordWriter out("FLST", VERSION);
  out.texts(files);
  return out.save(path, error);
}

bool readFileList(const std::string& path, std::vector<std::string>& files, std::string& error) {
  RecordReader in = RecordReader::load(path, "FLST", VERSION);
  // The list is replaced before anything is checked, so after a false return its content must not
  // be used.
  files = in.texts();
  if (!finish(in, path, error)) return false;
  for (size_t f = 0; f < files.size(); f++)
    if (holdsLineEnd(files[f])) return error = path + ": file " + std::to_string(f + 1) + ": the name holds a line break or NUL", false;
  return true;
}

bool writeUnits(const std::string& path, const std::vector<SourceUnits>& units, std::string& error) {
  RecordWriter out("UNIT", VERSION);
  out.number<uint64_t>(units.size());
  for (const SourceUnits& file : units) writeSourceUnits(out, file);
  return out.save(path, error);
}

bool readUnits(const std::string& path, size_t kindCount, std::vector<SourceUnits>& units, std::string& error) {
  RecordReader in = RecordReader::load(path, "UNIT", VERSION);
  uint64_t count = in.count(SMALLEST_ITEM);
  // Stopping at the first failed read avoids appending an empty entry for each file still
  // announced. finish then reports the reader's own error.
  for (uint64_t f = 1; f <= count && in.ok(); f++) {
    std::string fault;
    units.push_back(readSourceUnits(in, fault));
    // fileFault runs only on a file that was read whole and had no fault while unpacking, so the
    // earlier fault is the one reported. On refusal, the files read so far, the faulty one
    // included, remain in units.
    if (in.ok() && fault.empty()) fault = fileFault(units.back(), kindCount);
    if (in.ok() && !fault.empty()) return error = path + ": file " + std::to_string(f) + ": " + fault, false;
  }
  if (!finish(in, path, error)) return false;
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
  // Written without a count: the reader takes one entry per class. The outcome must therefore hold
  // as many fingerprints as classLines, in the same order, or the fields after them are misread.
  for (const ClassFingerprints& fingerprints : outcome.fingerprints) {
    out.text(fingerprints.whole);
    out.texts(fingerprints.copies);
  }
  for (size_t c = 0; c < outcome.classLines.size(); c++) {
    Acceptance none;
    // Acceptance may be shorter than the classes; the rest are written as default entries, so the
    // reader can rely on one per class without a count.
    const Acceptance& acceptance = c < outcome.acceptance.size() ? outcome.acceptance[c] : none;
    out.text(acceptance.kind), out.text(acceptance.reason);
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
  // Both this list and acceptance take their length from classLines, which must therefore have
  // been read before them.
  outcome.fingerprints.resize(outcome.classLines.size());
  for (ClassFingerprints& fingerprints : outcome.fingerprints) {
    fingerprints.whole = in.text();
    fingerprints.copies = in.texts();
  }
  outcome.acceptance.resize(outcome.classLines.size());
  for (Acceptance& acceptance : outcome.acceptance) acceptance.kind = in.text(), acceptance.reason = in.text();
  if (!finish(in, path, error)) return false;
  // Reported only after finish, so a damaged record is described by its reading error and not by
  // the spoilt clone lines that may follow from it.
  if (spoilt) return error = path + ": a clone line without its file", false;
  if (std::string fault = classesFault(outcome); !fault.empty()) return error = path + ": " + fault, false;
  return true;
}

bool writeJudgeShard(const std::string& path, const JudgeShard& shard, std::string& error) {
  RecordWriter out("JUDG", VERSION);
  // Copied into 64-bit numbers so that the layout does not depend on the width of the indices in
  // memory. The regions below are treated the same way.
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
  // Shared by the class lines and the inner lines; a bad line in either refuses the shard.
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
  if (!finish(in, path, error)) return false;
  if (spoilt) return error = path + ": a clone line without its file", false;
  if (std::string fault = shardFault(shard); !fault.empty()) return error = path + ": " + fault, false;
  return true;
}

bool writeVerdicts(const std::string& path, const std::vector<ClusterFinding>& findings, std::string& error) {
  RecordWriter out("VERD", VERSION);
  out.number<uint64_t>(findings.size());
  for (const ClusterFinding& cluster : findings) writeClusterFinding(out, cluster);
  return out.save(path, error);
}

bool readVerdicts(const std::string& path, std::vector<ClusterFinding>& findings, std::string& error) {
  RecordReader in = RecordReader::load(path, "VERD", VERSION);
  uint64_t count = in.count(SMALLEST_ITEM);
  for (uint64_t f = 1; f <= count && in.ok(); f++) {
    findings.push_back(readClusterFinding(in));
    // The check runs even when the read has just failed, so clusterFault must cope with a
    // half-filled finding. Its result counts only if the reader is still ok; otherwise the loop
    // ends and finish gives the reason.
    if (std::string fault = clusterFault(findings.back()); in.ok() && !fault.empty())
      return error = path + ": finding " + std::to_string(f) + ": " + fault, false;
  }
  if (!finish(in, path, error)) return false;
  return true;
}
