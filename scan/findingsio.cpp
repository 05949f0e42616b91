/*
 * Turns a finding into lines of tab-separated fields and back. A "C" line carries the class and
 * ends with its number of copies; that many "K" lines follow, which is how the reader knows where
 * a record stops. Writer and reader address fields by position, so a field added to one needs the
 * same place in the other and a new field count.
 */
#include "scan/findingsio.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Escaping keeps each record on one line and leaves raw tabs as separators only. The backslash is
// escaped too, so that a literal `\t` in a text does not come back as a tab.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Splits and unescapes in one pass, so an escaped tab never splits a field. Empty fields are kept:
// n raw tabs give n + 1 parts. A backslash at the very end stands for itself.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (c == '\t') {
      parts.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char next = line[++i];
      parts.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// Text without leading digits gives 0 rather than an error.
long number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

void writeClone(std::ostream& out, const CloneFinding& c) {
  out << "K\t" << escaped(c.cloneLine) << '\t' << escaped(c.file) << '\t' << c.firstLine << '\t' << c.lineCount
      << '\t' << c.firstToken << '\t' << c.lastToken << '\t' << c.nodeCount << '\t' << c.variables << '\t'
      << c.distance << '\t' << escaped(c.contextKind) << '\t' << c.contextLine << '\t' << escaped(c.condition)
      << '\t' << escaped(c.conditionalOperator) << '\n';
}

bool readClone(const std::vector<std::string>& f, CloneFinding& c) {
  if (f.size() != 14 || f[0] != "K") return false;
  // Filled by position, so this list follows the declaration order of CloneFinding; members after
  // conditionalOperator take their defaults.
  c = CloneFinding{f[1], f[2], number(f[3]), number(f[4]), number(f[5]), number(f[6]),
                   static_cast<int>(number(f[7])), static_cast<int>(number(f[8])), std::strtod(f[9].c_str(), nullptr),
                   f[10], number(f[11]), f[12], f[13]};
  return true;
}

}  // namespace

void writeFinding(std::ostream& out, const ClusterFinding& finding) {
  // Nine significant digits for the distances; the setting stays on the stream afterwards.
  out.precision(9);
  out << "C\t" << finding.id << '\t' << finding.suspicious << '\t' << finding.filterMask;
  for (int score : finding.buggyScores) out << '\t' << score;
  out << '\t' << escaped(finding.rankLine) << '\t' << escaped(finding.report) << '\t' << finding.clones.size() << '\n';
  for (const CloneFinding& clone : finding.clones) writeClone(out, clone);
}

bool readFinding(std::istream& in, ClusterFinding& finding) {
  std::string line;
  if (!std::getline(in, line)) return false;
  std::vector<std::string> f = fields(line);
  if (f.size() != 12 || f[0] != "C") return false;
  // Clears what a reused object held, above all its clones. If a clone line fails later, the
  // finding is left partly filled.
  finding = ClusterFinding();
  finding.id = number(f[1]);
  finding.suspicious = f[2] == "1";
  finding.filterMask = static_cast<unsigned>(number(f[3]));
  for (int i = 0; i < 5; i++) finding.buggyScores[i] = static_cast<int>(number(f[4 + i]));
  finding.rankLine = f[9];
  finding.report = f[10];
  for (long clones = number(f[11]); clones > 0; clones--) {
    CloneFinding clone;
    if (!std::getline(in, line) || !readClone(fields(line), clone)) return false;
    finding.clones.push_back(clone);
  }
  return true;
}
