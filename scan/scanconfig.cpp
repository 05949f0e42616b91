#include "scan/scanconfig.h"

#include <nlohmann/json.hpp>

#include "scan/regularfile.h"

using json = nlohmann::ordered_json;

namespace {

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
  const json list = value.is_array() ? value : json::array({value});
  for (const json& item : list) {
    std::string text;
    if (!valueText(item, text)) return error = name + " must be a string or a number, or a list of them", false;
    settings.push_back({option.code, text});
  }
  return true;
}

// A configuration is an object of values and lists of them: two levels.
// The bounds refuse what no configuration needs before it costs anything
// (100,000 nested lists would exhaust the stack of whatever walks them).
constexpr int MAX_CONFIG_DEPTH = 16;
constexpr size_t MAX_CONFIG_BYTES = 1u << 20;

// The parsed file, or false with the reason. Values nested too deep are not
// built, only noted.
bool parseConfig(const std::string& text, json& config, std::string& error) {
  bool tooDeep = false;
  json::parser_callback_t bounded = [&tooDeep](int depth, json::parse_event_t, json&) {
    if (depth > MAX_CONFIG_DEPTH) tooDeep = true;
    return !tooDeep;
  };
  try {
    config = json::parse(text, bounded);
  } catch (const json::exception& failure) {
    // "[json.exception.parse_error.101] parse error at line 2, column 3: ...": the part after the tag.
    std::string why = failure.what();
    return error = "not valid JSON: " + why.substr(why.find(']') + 2), false;
  }
  if (tooDeep) return error = "nested deeper than " + std::to_string(MAX_CONFIG_DEPTH) + " levels", false;
  return true;
}

}  // namespace

bool readConfigFile(const std::string& path, const std::vector<OptionName>& known,
                    std::vector<OptionSetting>& settings, std::string& error, bool& unreadable) {
  std::string text;
  unreadable = readRegularFile(path, MAX_CONFIG_BYTES, text, error) != FileRead::read;
  if (unreadable) return error = path + ": " + error, false;
  json config;
  if (!parseConfig(text, config, error)) return error = path + ": " + error, false;
  if (!config.is_object()) return error = path + ": must hold one JSON object", false;
  for (const auto& [key, value] : config.items()) {
    const OptionName* option = findOption(known, key);
    if (option == nullptr) return error = path + ": unknown setting \"" + key + "\"", false;
    if (!addSetting(*option, value, settings, error)) return error = path + ": " + error, false;
  }
  return true;
}
