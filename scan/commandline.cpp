/*
 * Reads a command's words in one pass, left to right, into settings, operands and at most one
 * action, guided by the caller's option table. Long names are looked up whole and short letters
 * one by one; both routes end in the same steps that store a value or a flag. The first mistake
 * ends the pass with a message, which for an unknown long name draws on the suggestion search. The
 * same table also yields the names for a settings file, whose negated entries are marked by a bit
 * in the code and turned into plain ones afterwards.
 */
#include "scan/commandline.h"

#include <algorithm>
#include <string_view>

#include "parsetree/printable.h"

namespace {

constexpr std::string_view NEGATION = "no-";
constexpr size_t MOST_SUGGESTIONS = 3;
constexpr size_t MOST_TYPOS = 3;  // edits that still make a name a typo of another

const CommandOption* byName(OptionTable table, std::string_view name) {
  for (const CommandOption& option : table)
    if (name == option.name) return &option;
  return nullptr;
}

const CommandOption* byLetter(OptionTable table, char letter) {
  for (const CommandOption& option : table)
    if (option.letter != 0 && option.letter == letter) return &option;
  return nullptr;
}

// Every name a command line may give: the long names and the switches' no- forms.
std::vector<std::string> knownNames(OptionTable table) {
  std::vector<std::string> names;
  for (const CommandOption& option : table) {
    names.push_back(option.name);
    if (option.kind == OptionKind::SWITCH) names.push_back(std::string(NEGATION) + option.name);
  }
  return names;
}

// Edits (insertions, deletions, substitutions and swaps of neighbours, the
// usual typos) that make one text the other.
size_t editDistance(const std::string& from, const std::string& to) {
  // distance[i][j] is the number of edits between the first i characters of one text and the first
  // j of the other, so row and column 0 are pure deletions and insertions.
  std::vector<std::vector<size_t>> distance(from.size() + 1, std::vector<size_t>(to.size() + 1));
  for (size_t i = 0; i <= from.size(); i++) distance[i][0] = i;
  for (size_t j = 0; j <= to.size(); j++) distance[0][j] = j;
  for (size_t i = 1; i <= from.size(); i++)
    for (size_t j = 1; j <= to.size(); j++) {
      size_t substitution = distance[i - 1][j - 1] + (from[i - 1] != to[j - 1]);
      distance[i][j] = std::min({distance[i - 1][j] + 1, distance[i][j - 1] + 1, substitution});
      // A swap of neighbours costs one edit, not two substitutions: "jbos" and "jobs" are 1 apart,
      // from distance[1][1] + 1 at i = j = 3.
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
        distance[i][j] = std::min(distance[i][j], distance[i - 2][j - 2] + 1);
    }
  return distance[from.size()][to.size()];
}

std::string unknownOption(const std::string& name, OptionTable table) {
  std::string message = "unknown option --" + printable(name);
  std::vector<std::string> near = nearestNames(name, table);
  // Two names read "--a or --b", three "--a, --b or --c".
  for (size_t i = 0; i < near.size(); i++)
    message += (i == 0 ? ", did you mean --" : i + 1 == near.size() ? " or --" : ", --") + near[i];
  return near.empty() ? message : message + "?";
}

// Reads one command line's words in turn into `line`.
class Reader {
 public:
  Reader(const std::vector<std::string>& args, OptionTable table, CommandLine& line)
      : args(args), table(table), line(line) {}

  // An ACTION must have a nonzero code, since 0 means that reading goes on. After a failure, line
  // keeps what was read before the bad word.
  bool readAll(std::string& failure) {
    while (next < args.size() && line.action == 0) {
      const std::string& arg = args[next++];
      if (arg == "--") {
        line.operands.insert(line.operands.end(), args.begin() + long(next), args.end());
        break;
      }
      // A lone "-" is an operand, but "-5" is read as short options.
      bool read = arg.rfind("--", 0) == 0 ? readLong(arg) : arg.size() > 1 && arg[0] == '-' ? readShort(arg) : operand(arg);
      if (!read) return failure = error, false;
    }
    return true;
  }

 private:
  bool operand(const std::string& arg) {
    line.operands.push_back(arg);
    return true;
  }

  // --NAME, --NAME=VALUE, --NAME VALUE, --no-NAME.
  bool readLong(const std::string& arg) {
    size_t equals = arg.find('=');
    // The name ends at the first "=", so a value may hold more of them: "--jobs=4" has it at 6,
    // which leaves 4 characters of name.
    std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const CommandOption* option = byName(table, name);
    bool negated = false;
    // The full name is tried first, so an option whose own name starts with "no-" is not taken for
    // a negation.
    if (option == nullptr && name.rfind(NEGATION, 0) == 0) {
      option = byName(table, std::string_view(name).substr(NEGATION.size()));
      negated = true;
      if (option != nullptr && option->kind != OptionKind::SWITCH) option = nullptr;
    }
    if (option == nullptr) return error = unknownOption(name, table), false;
    std::string shown = "--" + name;
    if (option->kind == OptionKind::ELSEWHERE) return error = shown + " cannot be given here", false;
    if (option->kind == OptionKind::VALUE)
      return equals != std::string::npos ? take(*option, arg.substr(equals + 1)) : takeNext(*option, shown);
    if (equals != std::string::npos) return error = shown + " takes no value", false;
    return takeFlag(*option, !negated, shown);
  }

  // -L, -LVALUE, -L VALUE, and letters together (-vj4) as getopt takes them.
  bool readShort(const std::string& arg) {
    // An action ends the word too: letters after it are neither read nor checked.
    for (size_t at = 1; at < arg.size() && line.action == 0; at++) {
      const CommandOption* option = byLetter(table, arg[at]);
      std::string shown = "-" + printable(arg.substr(at, 1));
      if (option == nullptr) return error = "unknown option " + shown, false;
      // A value letter takes the whole rest of the word, so "-vj4" sets v, then j to "4", and
      // "-j=4" gives "=4".
      if (option->kind == OptionKind::VALUE)
        return at + 1 < arg.size() ? take(*option, arg.substr(at + 1)) : takeNext(*option, shown);
      if (!takeFlag(*option, true, shown)) return false;
    }
    return true;
  }

  bool take(const CommandOption& option, const std::string& value) {
    line.settings.push_back({option.code, value});
    return true;
  }

  bool takeNext(const CommandOption& option, const std::string& shown) {
    // Only the end of the words counts as a missing value; even "--" is taken as one.
    if (next == args.size()) return error = shown + " needs a value", false;
    return take(option, args[next++]);
  }

  bool takeFlag(const CommandOption& option, bool on, const std::string& shown) {
    if (option.kind == OptionKind::ELSEWHERE) return error = shown + " cannot be given here", false;
    if (option.kind == OptionKind::ACTION) line.action = option.code;
    if (option.kind == OptionKind::SWITCH) line.settings.push_back({option.code, on ? "true" : "false"});
    return true;
  }

  const std::vector<std::string>& args;
  OptionTable table;
  CommandLine& line;
  size_t next = 0;
  std::string error;
};

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, OptionTable table, CommandLine& line, std::string& error) {
  return Reader(args, table, line).readAll(error);
}

std::vector<OptionName> settingNames(OptionTable table, const std::vector<std::string>& excluded) {
  std::vector<OptionName> names;
  for (const CommandOption& option : table) {
    bool settable = option.kind == OptionKind::VALUE || option.kind == OptionKind::SWITCH;
    if (!settable || std::find(excluded.begin(), excluded.end(), option.name) != excluded.end()) continue;
    names.push_back({option.name, option.kind == OptionKind::VALUE, option.code});
    // The marker bit keeps both forms apart while sharing one code, so the table's own codes must
    // leave that bit clear.
    if (option.kind == OptionKind::SWITCH)
      names.push_back({std::string(NEGATION) + option.name, false, option.code | NEGATED_CODE});
  }
  return names;
}

// Here "no-x" set to "true" becomes x set to "false", and the reverse. Clearing the bit makes a
// second call harmless.
void plainSwitches(std::vector<OptionSetting>& settings) {
  for (OptionSetting& setting : settings) {
    if ((setting.code & NEGATED_CODE) == 0) continue;
    setting.code &= ~NEGATED_CODE;
    setting.value = setting.value == "true" ? "false" : "true";
  }
}

const CommandOption* optionOf(OptionTable table, int code) {
  for (const CommandOption& option : table)
    if (option.code == code) return &option;
  return nullptr;
}

std::string badValueMessage(const std::string& shown, const CommandOption& option, const std::string& value) {
  return shown + " takes " + option.expects + ", not \"" + printable(value) + "\"";
}

std::vector<std::string> nearestNames(const std::string& given, OptionTable table) {
  std::vector<std::string> names = knownNames(table), near;
  // Prefixes win over typos. An empty name is left out, as it would be a prefix of every name.
  for (const std::string& name : names)
    if (!given.empty() && name.rfind(given, 0) == 0) near.push_back(name);
  if (near.empty()) {
    // The edits allowed grow with the length: up to 2 characters allow 1, 3 to 5 allow 2, and
    // longer names 3.
    size_t nearest = std::min(MOST_TYPOS, given.size() / 3 + 1);
    for (const std::string& name : names) {
      // Lengths further apart than that are further apart in edits too.
      if (given.size() > name.size() + nearest || name.size() > given.size() + nearest) continue;
      size_t distance = editDistance(given, name);
      // A closer name drops the farther ones found so far and lowers the limit, so only names tied
      // for the smallest distance remain.
      if (distance < nearest) near.clear(), nearest = distance;
      if (distance == nearest) near.push_back(name);
    }
  }
  if (near.size() > MOST_SUGGESTIONS) near.clear();
  return near;
}
