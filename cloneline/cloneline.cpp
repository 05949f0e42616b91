#include "cloneline/cloneline.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The fields in the order of the bug filter's cluster-line patterns.
enum Field {
  FIELD_INDEX,
  FIELD_DIST,
  FIELD_FILE,
  FIELD_LINE,
  FIELD_OFFSET,
  FIELD_TBID,
  FIELD_TEID,
  FIELD_NODE_KIND,
  FIELD_NODE_NUM,
  FIELD_nVARs,
};

// ---- the fields of a cluster line: what the cluster-line patterns match,
// found without the regex engine, which cost more than all the rules
// together on a large scan. Each pattern is a fixed key and a run of
// characters, so its leftmost-longest match is the first key whose run is
// not empty, with the run taken whole.

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* digitsEnd(const char* at) {
  while (isDigit(*at)) at++;
  return at;
}

// [0-9\.]+: the backslash is a character of the bracket, as POSIX has it.
const char* distanceEnd(const char* at) {
  while (isDigit(*at) || *at == '.' || *at == '\\') at++;
  return at;
}

// [-]?[0-9]+: a sign counts only with digits after it.
const char* signedEnd(const char* at) {
  const char* digits = *at == '-' ? at + 1 : at;
  const char* end = digitsEnd(digits);
  return end == digits ? at : end;
}

// [0-9]+: with its colon: the run, without the colon.
const char* lineNumberEnd(const char* at) {
  const char* end = digitsEnd(at);
  return end != at && *end == ':' ? end : at;
}

// The run after the first key whose run is not empty; runEnd answers where
// a run starting at its argument ends.
bool findKeyedRun(const char* line, const char* key, const char* (*runEnd)(const char*), std::string& text) {
  size_t keyLength = strlen(key);
  for (const char* at = strstr(line, key); at != nullptr; at = strstr(at + 1, key)) {
    const char* run = at + keyLength;
    const char* end = runEnd(run);
    if (end != run) {
      text.assign(run, end);
      return true;
    }
  }
  return false;
}

// LINE:[0-9]+:([0-9]+)
bool findLineOffset(const char* line, std::string& text) {
  for (const char* at = strstr(line, "LINE:"); at != nullptr; at = strstr(at + 1, "LINE:")) {
    const char* colon = lineNumberEnd(at + 5);
    if (colon == at + 5) continue;
    const char* end = digitsEnd(colon + 1);
    if (end != colon + 1) {
      text.assign(colon + 1, end);
      return true;
    }
  }
  return false;
}

// ^([0-9]+) with REG_NEWLINE: at the start or after any line feed.
bool findIndex(const char* line, std::string& text) {
  for (const char* at = line; at != nullptr; at = strchr(at, '\n')) {
    if (*at == '\n') at++;
    const char* end = digitsEnd(at);
    if (end != at) {
      text.assign(at, end);
      return true;
    }
  }
  return false;
}

// FILE (.*) LINE: from the first "FILE " to the last " LINE" after it (the
// dot takes line feeds too).
bool findFileName(const char* line, std::string& text) {
  const char* key = strstr(line, "FILE ");
  if (key == nullptr) return false;
  const char* name = key + 5;
  const char* last = nullptr;
  for (const char* at = strstr(name, " LINE"); at != nullptr; at = strstr(at + 1, " LINE")) last = at;
  if (last == nullptr) return false;
  text.assign(name, last);
  return true;
}

bool findByScanning(int field, const char* line, std::string& text) {
  switch (field) {
    case FIELD_INDEX: return findIndex(line, text);
    case FIELD_DIST: return findKeyedRun(line, "dist:", distanceEnd, text);
    case FIELD_FILE: return findFileName(line, text);
    case FIELD_LINE: return findKeyedRun(line, "LINE:", lineNumberEnd, text);
    case FIELD_OFFSET: return findLineOffset(line, text);
    case FIELD_TBID: return findKeyedRun(line, "TBID:", signedEnd, text);
    case FIELD_TEID: return findKeyedRun(line, "TEID:", signedEnd, text);
    case FIELD_NODE_KIND: return findKeyedRun(line, "NODE_KIND:", digitsEnd, text);
    case FIELD_NODE_NUM: return findKeyedRun(line, "NUM_NODE:", digitsEnd, text);
    case FIELD_nVARs: return findKeyedRun(line, "nVARs:", digitsEnd, text);
  }
  return false;
}

// A file name may hold anything, the fields' keys too ("a TBID:1 LINE:1:1.php"):
// the fields are found in the line with the name left out, in the part before
// it and then in the part after it, which starts at the " LINE" that ends it.
struct OutsideName {
  std::string before, after;
};

OutsideName splitAroundName(const char* line, bool hasFile, size_t nameLength) {
  if (!hasFile) return {line, ""};
  const char* nameStart = strstr(line, "FILE ") + 5;
  return {std::string(line, nameStart), std::string(nameStart + nameLength)};
}

bool findOutsideName(int field, const OutsideName& parts, std::string& text) {
  return findByScanning(field, parts.before.c_str(), text) || findByScanning(field, parts.after.c_str(), text);
}

long longField(int field, const OutsideName& parts) {
  std::string text;
  return findOutsideName(field, parts, text) ? strtol(text.c_str(), nullptr, 10) : 0;
}

// A distance beyond float's range becomes float's infinity: converting it
// as it stands would be undefined.
float floatField(int field, const OutsideName& parts) {
  std::string text;
  if (!findOutsideName(field, parts, text)) return 0;
  double value = strtod(text.c_str(), nullptr);
  if (value > FLT_MAX) return INFINITY;
  return static_cast<float>(value);
}

}  // namespace

std::string formatDistance(float distance) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", std::fabs(double(distance)));
  std::string formatted(text);
  formatted.erase(formatted.find_last_not_of('0') + 1);
  if (formatted.back() == '.') formatted.pop_back();
  return formatted;
}

// As floatField reads the text back.
float carriedDistance(float distance) {
  double value = strtod(formatDistance(distance).c_str(), nullptr);
  return value > FLT_MAX ? INFINITY : static_cast<float>(value);
}

std::string writeCloneLine(const CloneLine& clone) {
  char fields[256];
  std::snprintf(fields, sizeof fields, " LINE:%ld:%ld NODE_KIND:%d nVARs:%d NUM_NODE:%d TBID:%ld TEID:%ld",
                clone.line, clone.offset, clone.node_kind, clone.nvars, clone.node_num, clone.tbid, clone.teid);
  return std::to_string(clone.index) + "\t\tdist:" + formatDistance(clone.dist) + "\t\tFILE " + clone.file + fields;
}

bool readCloneLine(const char* line, CloneLine& clone) {
  if (line == nullptr || line[0] == '\0' || line[0] == '\n') return false;
  std::string foundFile;
  bool hasFile = findByScanning(FIELD_FILE, line, foundFile);
  if (hasFile) clone.file = foundFile;
  OutsideName parts = splitAroundName(line, hasFile, foundFile.size());
  clone.index = longField(FIELD_INDEX, parts);
  clone.dist = floatField(FIELD_DIST, parts);
  clone.line = longField(FIELD_LINE, parts);
  clone.offset = longField(FIELD_OFFSET, parts);
  clone.tbid = longField(FIELD_TBID, parts);
  clone.teid = longField(FIELD_TEID, parts);
  clone.node_kind = static_cast<int>(longField(FIELD_NODE_KIND, parts));
  clone.node_num = static_cast<int>(longField(FIELD_NODE_NUM, parts));
  clone.nvars = static_cast<int>(longField(FIELD_nVARs, parts));
  return hasFile;
}

std::string clusterText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text + "\n";
}

std::string clusterText(const std::vector<CloneLine>& clones) { return clusterText(writeCloneLines(clones)); }

std::vector<std::string> writeCloneLines(const std::vector<CloneLine>& clones) {
  std::vector<std::string> lines;
  lines.reserve(clones.size());
  for (const CloneLine& clone : clones) lines.push_back(writeCloneLine(clone));
  return lines;
}

bool readCloneLines(const std::vector<std::string>& lines, std::vector<CloneLine>& clones, size_t* badLine) {
  clones.assign(lines.size(), CloneLine{});
  for (size_t i = 0; i < lines.size(); i++) {
    if (readCloneLine(lines[i].c_str(), clones[i])) continue;
    if (badLine != nullptr) *badLine = i + 1;
    clones.clear();
    return false;
  }
  return true;
}
