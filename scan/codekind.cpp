/*
 * Turns code kinds into their names and back: one name table serves both directions, so a list
 * written from a set parses to the same set.
 */
#include "scan/codekind.h"

#include <algorithm>

const char* codeKindName(CodeKind kind) {
  switch (kind) {
    case CodeKind::DATA: return "data";
    case CodeKind::BOILERPLATE: return "boilerplate";
    case CodeKind::CODE: break;
  }
  return "code";
}

bool parseCodeKinds(const std::string& list, CodeKindSet& kinds, std::string& error) {
  // Names are added as they are read, so after a failure the set holds those before the bad one.
  kinds = 0;
  size_t start = 0;
  // With <=, "code," makes a second round at start 5 with an empty name and fails, as does an
  // empty list.
  while (start <= list.size()) {
    size_t comma = std::min(list.find(',', start), list.size());
    std::string name = list.substr(start, comma - start);
    bool known = false;
    for (CodeKind kind : {CodeKind::CODE, CodeKind::DATA, CodeKind::BOILERPLATE})
      if (name == codeKindName(kind)) kinds |= CodeKindSet(1u << unsigned(kind)), known = true;
    if (!known) {
      error = name.empty() ? "an empty kind in \"" + list + "\"" : "unknown kind \"" + name + "\"";
      error += " (kinds are code, data and boilerplate)";
      return false;
    }
    start = comma + 1;
  }
  return true;
}

std::string codeKindList(CodeKindSet kinds) {
  std::string list;
  for (CodeKind kind : {CodeKind::CODE, CodeKind::DATA, CodeKind::BOILERPLATE})
    if (holdsKind(kinds, kind)) {
      if (!list.empty()) list += ',';
      list += codeKindName(kind);
    }
  return list;
}
