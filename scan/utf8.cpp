#include "scan/utf8.h"

namespace {

bool inRange(std::string_view text, size_t at, unsigned char low, unsigned char high) {
  if (at >= text.size()) return false;
  auto byte = static_cast<unsigned char>(text[at]);
  return byte >= low && byte <= high;
}

}  // namespace

// The table of well-formed sequences in the Unicode standard (3.9, table
// 3-7): the second byte's range depends on the first, which rules out
// overlong forms, surrogates and code points above U+10FFFF.
size_t utf8SequenceLength(std::string_view text, size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0xC2 || lead > 0xF4) return 0;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (!inRange(text, at + 1, low, high)) return 0;
  for (size_t i = 2; i < length; i++)
    if (!inRange(text, at + i, 0x80, 0xBF)) return 0;
  return length;
}
