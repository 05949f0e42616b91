// UTF-8 checks for the reports: sources and file names are bytes, but JSON
// and XML must be valid UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

/// The length (1 to 4) of the well-formed UTF-8 sequence that starts at
/// text[at], or 0 when the bytes there are not one (a stray continuation
/// byte, a truncated, overlong or surrogate sequence, a Latin-1 byte).
size_t utf8SequenceLength(std::string_view text, size_t at);

/// U+FFFD, which the reports write in place of each byte that is not UTF-8.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
