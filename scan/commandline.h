// A command line read against a table of options, as people expect of one:
// long options by their exact names only (a prefix is no name: a script must
// not change meaning when an option is added), a `--no-` form for every
// switch, so that the command line can undo what a settings file turned on,
// and one line naming the option for whatever is wrong, with "did you mean"
// for a name close to a known one.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "scan/scanconfig.h"

enum class OptionKind {
  VALUE,   ///< --NAME VALUE, --NAME=VALUE, -L VALUE, -LVALUE
  SWITCH,  ///< --NAME sets "true", --no-NAME "false"
  ACTION,  ///< --help, --version: the reading stops there
  ELSEWHERE,  ///< read before this table is (--scheduler): an error here, but a name to suggest
};

/// One row of a program's option table. `expects` says what a value must
/// be ("a whole number from 1 to 4096"), for the message when it is not.
struct CommandOption {
  const char* name;  ///< the long name, without its dashes
  char letter;       ///< the short option's letter, 0 for none
  OptionKind kind;
  int code;
  const char* expects;
};

using OptionTable = std::span<const CommandOption>;

/// What a command line holds, in its order.
struct CommandLine {
  std::vector<OptionSetting> settings;  ///< a switch's value is "true" or "false"
  std::vector<std::string> operands;    ///< the words that are no option, and all after "--"
  int action = 0;                       ///< the code of the ACTION option that stopped the reading, else 0
};

/// Reads `args` (the words after the command). Options and operands may
/// come in any order, as with getopt_long; a value is the next word
/// whatever it starts with. False with a one-line reason that names the
/// option as it was written.
bool parseCommandLine(const std::vector<std::string>& args, OptionTable table, CommandLine& line, std::string& error);

/// The names a settings file may give the table's VALUE and SWITCH options
/// (all but those `excluded` names): the long names, and a switch's no- form,
/// whose code carries NEGATED_CODE until plainSwitches turns it into the
/// switch's own.
std::vector<OptionName> settingNames(OptionTable table, const std::vector<std::string>& excluded);
constexpr int NEGATED_CODE = 1 << 16;
void plainSwitches(std::vector<OptionSetting>& settings);

/// The table's row of `code`, null for none.
const CommandOption* optionOf(OptionTable table, int code);

/// `shown` (the option as the caller names it: --jobs, "jobs") "takes" what
/// the option expects ", not" the value, quoted and made printable.
std::string badValueMessage(const std::string& shown, const CommandOption& option, const std::string& value);

/// The known long names (and no- forms) that `given` is a prefix of, else
/// those nearest to it by edit distance if near enough to be a typo; none
/// when more than three would do.
std::vector<std::string> nearestNames(const std::string& given, OptionTable table);
