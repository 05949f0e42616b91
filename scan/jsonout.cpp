/*
 * Writes JSON to a stream as the calls come in, indented by two spaces per level and with one item
 * per line. hasItems holds a flag for each open bracket, which decides on commas and line breaks,
 * and afterKey keeps a value on the line of its key. Each close must therefore match an open, and
 * each key needs a value or an open bracket next.
 */
#include "scan/jsonout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "scan/utf8.h"

namespace {

// The escape for c, or null when c stands for itself.
const char* escapeOf(unsigned char c, char (&code)[8]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default:
      if (c >= 0x20) return nullptr;
      snprintf(code, sizeof code, "\\u%04x", c);
      return code;
  }
}

// Appends text quoted; the runs between escapes go in one piece each. A
// byte that is not part of well-formed UTF-8 (a Latin-1 name, a binary
// literal) becomes U+FFFD, so the file stays valid JSON.
template <typename Sink>
void quoteInto(Sink& sink, const std::string& text) {
  sink.append("\"", 1);
  // Start of the run not yet written. For `a"b` the quote at index 1 writes `a`, then the escape,
  // and moves plain to 2; the append after the loop writes `b`.
  size_t plain = 0;
  char code[8];
  for (size_t i = 0; i < text.size(); i++) {
    auto byte = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    if (byte < 0x80) {
      escape = escapeOf(byte, code);
    } else if (size_t length = utf8SequenceLength(text, i); length > 0) {
      // The loop's own i++ takes the last step, so a whole character stays in the run.
      i += length - 1;
    } else {
      escape = "\\ufffd";
    }
    if (escape == nullptr) continue;
    sink.append(text.data() + plain, i - plain);
    sink.append(escape, strlen(escape));
    plain = i + 1;
  }
  sink.append(text.data() + plain, text.size() - plain);
  sink.append("\"", 1);
}

struct StreamSink {
  std::ostream& out;
  void append(const char* text, size_t length) { out.write(text, static_cast<std::streamsize>(length)); }
};

}  // namespace

std::string jsonString(const std::string& text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoteInto(quoted, text);
  return quoted;
}

void JsonOut::newline() {
  static const std::string spaces(64, ' ');
  out.put('\n');
  for (size_t left = 2 * hasItems.size(); left > 0;) {
    size_t piece = std::min(left, spaces.size());
    out.write(spaces.data(), static_cast<std::streamsize>(piece));
    left -= piece;
  }
}

void JsonOut::quoted(const std::string& text) {
  StreamSink sink{out};
  quoteInto(sink, text);
}

void JsonOut::beforeValue() {
  if (afterKey) {
    afterKey = false;
    return;
  }
  if (hasItems.empty()) return;
  if (hasItems.back()) out << ',';
  hasItems.back() = true;
  newline();
}

// The text goes out as it is, so it must bring its own commas and indentation. The flag makes the
// next item start with a comma. A bracket must be open, as back() needs an element.
void JsonOut::spliceItem(const std::string& text) {
  if (text.empty()) return;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  hasItems.back() = true;
}

void JsonOut::key(const std::string& name) {
  beforeValue();
  quoted(name);
  out.write(": ", 2);
  afterKey = true;
}

void JsonOut::open(char bracket) {
  beforeValue();
  out << bracket;
  hasItems.push_back(false);
}

void JsonOut::close(char bracket) {
  // The flag is popped before the line break so that the bracket lines up with the line that
  // opened it; without items the pair stays together, as in `[]`.
  bool items = hasItems.back();
  hasItems.pop_back();
  if (items) newline();
  out << bracket;
  if (hasItems.empty()) out << '\n';
}

void JsonOut::value(const std::string& text) {
  beforeValue();
  quoted(text);
}

void JsonOut::value(long number) {
  beforeValue();
  out << number;
}

void JsonOut::value(unsigned long number) {
  beforeValue();
  out << number;
}

// JSON has no NaN or infinity: they are written as null.
void JsonOut::value(double number) {
  beforeValue();
  if (!std::isfinite(number)) {
    out << "null";
    return;
  }
  char text[32];
  snprintf(text, sizeof text, "%.10g", number);
  out << text;
}

void JsonOut::value(bool flag) {
  beforeValue();
  out << (flag ? "true" : "false");
}
