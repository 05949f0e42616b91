/*
 * Turns a JSON settings file into a flat list of option codes and text values. readConfigFile
 * loads the whole text, parses it, then looks each key up with findOption and hands its value to
 * addSetting, which checks the type. The first problem ends the reading with a message that starts
 * with the path; settings added before it stay in the caller's list.
 */
#include "scan/scanconfig.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

using json = nlohmann::ordered_json;

namespace {

// The result points into known, so it is valid only while that vector is unchanged; null means no
// option has exactly this name.
const OptionName* findOption(const std::vector<OptionName>& known, const std::string& name) {
  for (const OptionName& option : known)
    if (name == option.name) return &option;
  return nullptr;
}

// A number is written as the command line would have it: 80, not 80.000000.
bool valueText(const json& value, std::string& text) {
  if (value.is_string()) {
    text = value.get<std::string>();
    return true;
  }
  if (!value.is_number()) return false;
  // dump would keep the quotes around a string, which is why strings are taken with get above.
  text = value.dump();
  return true;
}

bool addSetting(const OptionName& option, const json& value, std::vector<OptionSetting>& settings,
                std::string& error) {
  std::string name = std::string("\"") + option.name + "\"";
  if (!option.takesValue) {
    if (!value.is_boolean()) return error = name + " must be true or false", false;
    settings.push_back({option.code, value.get<bool>() ? "true" : "false"});
    return true;
  }
  // A single value becomes a list of one, so both forms share the loop. An empty list adds no
  // setting, and a list inside a list is refused by valueText.
  const json list = value.is_array() ? value : json::array({value});
  for (const json& item : list) {
    std::string text;
    if (!valueText(item, text)) return error = name + " must be a string or a number, or a list of them", false;
    settings.push_back({option.code, text});
  }
  return true;
}

bool readText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream whole;
  whole << in.rdbuf();
  text = whole.str();
  return !in.bad();
}

}  // namespace

bool readConfigFile(const std::string& path, const std::vector<OptionName>& known,
                    std::vector<OptionSetting>& settings, std::string& error, bool& unreadable) {
  std::string text;
  // Cleared so that an error left by an earlier call is not given as the reason.
  errno = 0;
  unreadable = !readText(path, text);
  if (unreadable) return error = path + ": " + (errno != 0 ? std::strerror(errno) : "cannot read"), false;
  json config;
  try {
    config = json::parse(text);
  } catch (const json::parse_error& failure) {
    // "[json.exception.parse_error.101] parse error at line 2, column 3: ...": the part after the tag.
    std::string why = failure.what();
    // The 2 skips the closing bracket and the space after it.
    return error = path + ": not valid JSON: " + why.substr(why.find(']') + 2), false;
  }
  if (!config.is_object()) return error = path + ": must hold one JSON object", false;
  for (const auto& [key, value] : config.items()) {
    const OptionName* option = findOption(known, key);
    if (option == nullptr) return error = path + ": unknown setting \"" + key + "\"", false;
    if (!addSetting(*option, value, settings, error)) return error = path + ": " + error, false;
  }
  return true;
}
