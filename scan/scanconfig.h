// The scan's settings from a JSON file (.kindred.json): the same names and
// values as the long options.
#pragma once

#include <string>
#include <vector>

/// An option as the command line knows it: its long name, whether it takes
/// a value, and the code of its settings.
struct OptionName {
  std::string name;
  bool takesValue;
  int code;
};

/// One option with its value ("true" or "false" for a flag), from the file
/// or the command line.
struct OptionSetting {
  int code;
  std::string value;
};

/// Reads a JSON object whose keys are long option names. An option with a
/// value takes a string or a number, and a list of them for an option given
/// several times (`"exclude": ["cache/", "*.tpl.php"]`); a flag takes true
/// or false, its setting's value "true" or "false". The settings come in the
/// file's order.
/// False with a one-line reason for an unreadable file, invalid JSON, an
/// unknown key or a value of the wrong type; `unreadable` tells the first
/// apart from the rest.
bool readConfigFile(const std::string& path, const std::vector<OptionName>& known,
                    std::vector<OptionSetting>& settings, std::string& error, bool& unreadable);
