#include "scan/jsonout.h"

#include <cmath>
#include <cstdio>

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          snprintf(escape, sizeof escape, "\\u%04x", c);
          quoted += escape;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

void JsonOut::newline() { out << '\n' << std::string(2 * hasItems.size(), ' '); }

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

void JsonOut::key(const std::string& name) {
  beforeValue();
  out << jsonString(name) << ": ";
  afterKey = true;
}

void JsonOut::open(char bracket) {
  beforeValue();
  out << bracket;
  hasItems.push_back(false);
}

void JsonOut::close(char bracket) {
  bool items = hasItems.back();
  hasItems.pop_back();
  if (items) newline();
  out << bracket;
  if (hasItems.empty()) out << '\n';
}

void JsonOut::value(const std::string& text) {
  beforeValue();
  out << jsonString(text);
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
