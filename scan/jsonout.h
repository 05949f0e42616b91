// A small streaming JSON writer: enough for the report files, no parsing.
#pragma once

#include <ostream>
#include <string>
#include <vector>

/// Text as a JSON string literal, quotes included.
std::string jsonString(const std::string& text);

/// Writes objects and arrays with commas and indentation taken care of:
///   json.beginObject(); json.key("a"); json.value(1); json.endObject();
class JsonOut {
 public:
  explicit JsonOut(std::ostream& out) : out(out) {}
  /// A writer for one item of the array outer has open, so that items can be
  /// written on threads: the item's text, given to outer.spliceItem in
  /// order, is what outer itself would have written. firstItem: no item
  /// comes before it in the array.
  JsonOut(std::ostream& out, const JsonOut& outer, bool firstItem)
      : out(out), hasItems(outer.hasItems), afterKey(false) {
    hasItems.back() = !firstItem;
  }
  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(const std::string& name);
  void value(const std::string& text);
  void value(const char* text) { value(std::string(text)); }
  void value(long number);
  void value(int number) { value(static_cast<long>(number)); }
  void value(unsigned long number);
  void value(double number);
  void value(bool flag);
  /// Writes the text of an item written as above.
  void spliceItem(const std::string& text);
  /// A member in one call: json.member("line", 12).
  template <typename T>
  void member(const std::string& name, const T& v) {
    key(name);
    value(v);
  }

 private:
  std::ostream& out;
  std::vector<bool> hasItems;  // per open container
  bool afterKey = false;

  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  void newline();
  /// Writes text as jsonString would, without building it first.
  void quoted(const std::string& text);
};
