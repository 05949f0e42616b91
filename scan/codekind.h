// The kinds of code a clone class can be: code a developer would want to
// merge, data, or boilerplate (scan/classkind.h tells them apart); their
// names as the reports and --only give them.
#pragma once

#include <cstdint>
#include <string>

enum class CodeKind : uint8_t { CODE, DATA, BOILERPLATE };

/// "code", "data", "boilerplate": as report.json and --only name them.
const char* codeKindName(CodeKind kind);

/// The kind a record stores as its number; code for a number no kind has.
inline CodeKind codeKindOfNumber(uint8_t number) {
  return number <= uint8_t(CodeKind::BOILERPLATE) ? CodeKind(number) : CodeKind::CODE;
}

/// Kinds as a set: bit 1 << kind.
using CodeKindSet = uint8_t;
constexpr CodeKindSet ALL_CODE_KINDS = 0b111;
inline bool holdsKind(CodeKindSet set, CodeKind kind) { return (set >> unsigned(kind)) & 1u; }

/// Reads a comma-separated list of kinds ("code,boilerplate"); false with
/// why in error for an empty list or an unknown name.
bool parseCodeKinds(const std::string& list, CodeKindSet& kinds, std::string& error);

/// The names of the set's kinds, comma-separated, in CodeKind's order.
std::string codeKindList(CodeKindSet kinds);
