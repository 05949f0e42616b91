// Text from the input (file names above all) as the programs' messages may
// print it to a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

/// text with its control characters written as escapes (\n, \r, \t, else
/// \xHH): the C0 controls, DEL and, in UTF-8, the C1 controls, any of which
/// could move a terminal's cursor, recolour it or hide part of a message. The
/// backslash is left alone, since PHP's namespaces are full of it.
inline std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  auto escape = [&shown](unsigned char c) {
    char escaped[5];
    snprintf(escaped, sizeof escaped, "\\x%02x", c);
    shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : escaped;
  };
  for (size_t i = 0; i < text.size(); i++) {
    auto c = static_cast<unsigned char>(text[i]);
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      escape(c);
      escape(next);
      i++;
    } else if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}
