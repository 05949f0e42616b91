#include "scan/classfilter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "scan/gitrun.h"
#include "scan/regularfile.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string canonicalPath(const fs::path& path) {
  std::error_code unknown;
  fs::path canonical = fs::weakly_canonical(fs::absolute(path, unknown), unknown);
  return unknown ? path.lexically_normal().string() : canonical.string();
}

// The deepest a report.json nests (the top, the classes, a class, its
// copies, a copy, a list in it) with room to grow: a baseline nested deeper
// is none, and is refused before it costs anything.
constexpr int MAX_BASELINE_DEPTH = 32;

// 16 hexadecimal digits, as fingerprintText writes them; false for any other text.
bool fingerprintValue(const std::string& text, uint64_t& value) {
  if (text.size() != 16) return false;
  value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | uint64_t(digit);
  }
  return true;
}

// What a baseline knows, as it is gathered.
struct KnownLists {
  std::vector<uint64_t> classes, suspicious, copies, suspiciousCopies;

  void add(const std::string& fingerprint, const std::vector<std::string>& copyFingerprints, bool isSuspicious) {
    uint64_t value;
    if (fingerprintValue(fingerprint, value)) {
      classes.push_back(value);
      if (isSuspicious) suspicious.push_back(value);
    }
    for (const std::string& copy : copyFingerprints)
      if (fingerprintValue(copy, value)) {
        copies.push_back(value);
        if (isSuspicious) suspiciousCopies.push_back(value);
      }
  }
};

// Reads a report.json as it is parsed, keeping only the classes' fingerprints
// and verdicts: a large project's report holds every copy of every class,
// and a tree of it all would take many times the file's size.
class BaselineReader : public nlohmann::json_sax<json> {
 public:
  KnownLists known;
  std::string error;  // why the file is no baseline
  bool sawClasses = false;

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override {
    if (inClass() && classKey == "suspicious") return isSuspicious = value, true;
    return scalar("true or false");
  }
  bool number_integer(number_integer_t) override { return scalar("a number"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
  bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
  bool string(string_t& value) override {
    if (inClass() && classKey == "fingerprint") return fingerprint = std::move(value), hasFingerprint = true;
    if (inCopy() && copyKey == "fingerprint") return copyFingerprints.push_back(std::move(value)), true;
    return scalar("a string");
  }
  bool binary(binary_t&) override { return scalar("binary"); }

  bool start_object(std::size_t) override {
    if (!enter()) return false;
    if (depth == 2 && topKey == "classes") return refuse("\"classes\" must be a list");
    if (depth == 3 && inClasses)
      fingerprint.clear(), copyFingerprints.clear(), hasFingerprint = isSuspicious = false, classNumber++;
    return depth != 4 || !classField() || refuse(fieldText());
  }
  bool end_object() override {
    if (depth == 3 && inClasses && !endClass()) return false;
    depth--;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!enter()) return false;
    if (depth == 1) return refuse("must hold one JSON object");
    if (depth == 2 && topKey == "classes") inClasses = sawClasses = true;
    if (depth == 3 && inClasses) return refuse("class " + std::to_string(classNumber + 1) + " is not an object");
    return depth != 4 || !classField() || refuse(fieldText());
  }
  bool end_array() override {
    if (depth == 2) inClasses = false;
    depth--;
    return true;
  }
  bool key(string_t& name) override {
    if (depth == 1) topKey = name;
    if (depth == 3) classKey = name;
    if (depth == 5) copyKey = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    // "[json.exception.parse_error.101] parse error at line 2, column 3: ...": the part after the tag.
    std::string why = failure.what();
    return refuse("not valid JSON: " + why.substr(why.find(']') + 2));
  }

 private:
  bool inClass() const { return depth == 3 && inClasses; }
  bool inCopy() const { return depth == 5 && inClasses && classKey == "clones"; }
  bool classField() const { return inClasses && (classKey == "fingerprint" || classKey == "suspicious"); }
  std::string fieldText() const {
    std::string which = "class " + std::to_string(classNumber) + ": \"" + classKey + "\" must be ";
    return which + (classKey == "fingerprint" ? "a string" : "true or false");
  }
  bool enter() {
    if (++depth <= MAX_BASELINE_DEPTH) return true;
    return refuse("nested deeper than " + std::to_string(MAX_BASELINE_DEPTH) + " levels");
  }
  bool scalar(const char* what) {
    if (depth == 0) return refuse("must hold one JSON object");
    if (depth == 1 && topKey == "classes") return refuse("\"classes\" must be a list");
    if (depth == 2 && inClasses) return refuse("class " + std::to_string(++classNumber) + " is not an object");
    if (inClass() && classField()) return refuse(fieldText() + ", not " + what);
    return true;
  }
  bool endClass() {
    if (!hasFingerprint) return refuse("class " + std::to_string(classNumber) + " has no \"fingerprint\"");
    known.add(fingerprint, copyFingerprints, isSuspicious);
    return true;
  }
  bool refuse(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  int depth = 0;
  bool inClasses = false;
  std::string topKey, classKey, copyKey;
  std::vector<std::string> copyFingerprints;
  size_t classNumber = 0;
  std::string fingerprint;
  bool hasFingerprint = false, isSuspicious = false;
};

void sortedUnique(std::vector<uint64_t>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  values.shrink_to_fit();
}

bool holds(const std::vector<uint64_t>& sorted, const std::string& fingerprint) {
  uint64_t value;
  return fingerprintValue(fingerprint, value) && std::binary_search(sorted.begin(), sorted.end(), value);
}

void setKnown(ClassFilter& filter, KnownLists known) {
  for (std::vector<uint64_t>* values : {&known.classes, &known.suspicious, &known.copies, &known.suspiciousCopies})
    sortedUnique(*values);
  filter.knownClasses = std::move(known.classes);
  filter.knownSuspicious = std::move(known.suspicious);
  filter.knownCopies = std::move(known.copies);
  filter.knownSuspiciousCopies = std::move(known.suspiciousCopies);
  filter.byBaseline = true;
}

// Lines of a changed-file list as git writes it with -z: NUL-terminated names.
std::vector<std::string> namesOf(const std::string& list) {
  std::vector<std::string> names;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find('\0', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The top folder of the repository that holds root, or empty with a message.
std::string repositoryOf(const std::string& root, std::string& error) {
  std::error_code unknown;
  fs::path dir = fs::is_directory(root, unknown) ? fs::path(root) : fs::path(root).parent_path();
  if (dir.empty()) dir = ".";
  GitRun top = runGit(dir.string(), {"rev-parse", "--show-toplevel"});
  if (!top.started) return error = "--changed-since: cannot run git: " + top.error, "";
  if (top.status != 0 || top.out.empty()) return error = "--changed-since: " + root + " is not in a git repository", "";
  return top.out.substr(0, top.out.find('\n'));
}

bool addChangedFiles(const std::string& top, const std::string& ref, ClassFilter& filter, std::string& error) {
  GitRun known = runGit(top, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"});
  if (known.status != 0) return error = "--changed-since: unknown revision '" + ref + "' in " + top, false;
  std::string revision = known.out.substr(0, known.out.find('\n'));
  GitRun changed = runGit(top, {"diff", "--name-only", "--no-renames", "--no-ext-diff", "--no-textconv", "-z", revision, "--"});
  GitRun untracked = runGit(top, {"ls-files", "--others", "--exclude-standard", "-z"});
  if (changed.status != 0 || untracked.status != 0)
    return error = "--changed-since: git cannot list the files changed in " + top, false;
  for (const std::string& name : namesOf(changed.out + untracked.out))
    filter.changedFiles.insert(canonicalPath(fs::path(top) / name));
  return true;
}

}  // namespace

bool readBaseline(const std::string& path, ClassFilter& filter, std::string& error) {
  bool absent = false;
  int fd = openRegularFile(path, error, absent);
  if (fd < 0) return error = "--baseline: cannot read " + path + ": " + error, false;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return error = "--baseline: cannot read " + path + ": " + strerror(errno), false;
  }
  BaselineReader reader;
  std::vector<char> buffer(1u << 20);
  setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  bool parsed = json::sax_parse(file, &reader);
  bool failed = ferror(file) != 0;
  int readError = errno;
  fclose(file);
  if (failed) return error = "--baseline: cannot read " + path + ": " + strerror(readError), false;
  if (parsed && !reader.sawClasses) reader.error = "holds no \"classes\" list";
  if (!parsed || !reader.error.empty())
    return error = "--baseline: " + path + ": not a report.json with the classes' fingerprints: " + reader.error, false;
  setKnown(filter, std::move(reader.known));
  return true;
}

void setBaseline(const std::vector<ClusterFinding>& clusters, ClassFilter& filter) {
  KnownLists known;
  for (const ClusterFinding& cluster : clusters) known.add(cluster.fingerprint, cluster.copyFingerprints, cluster.suspicious);
  setKnown(filter, std::move(known));
}

bool readChangedFiles(const std::vector<std::string>& roots, const std::string& ref, ClassFilter& filter,
                      std::string& error) {
  std::unordered_set<std::string> repositories;
  for (const std::string& root : roots) {
    std::string top = repositoryOf(root, error);
    if (top.empty()) return false;
    if (repositories.insert(top).second && !addChangedFiles(top, ref, filter, error)) return false;
  }
  filter.byChanges = true;
  return true;
}

std::vector<bool> ClassFilter::classesToKeep(const std::vector<ClusterFinding>& clusters) const {
  std::unordered_map<std::string, bool> changed;  // by file as the scan names it
  auto isChanged = [&](const std::string& file) {
    auto [entry, added] = changed.try_emplace(file, false);
    if (added) entry->second = changedFiles.count(canonicalPath(file)) > 0;
    return entry->second;
  };
  std::vector<bool> keep;
  for (const ClusterFinding& cluster : clusters) {
    bool isNew = !holds(knownClasses, cluster.fingerprint) ||
                 (cluster.suspicious && !holds(knownSuspicious, cluster.fingerprint));
    bool touched = !byChanges || std::any_of(cluster.clones.begin(), cluster.clones.end(),
                                             [&](const CloneFinding& clone) { return isChanged(clone.file); });
    keep.push_back((!byBaseline || isNew) && touched);
  }
  return keep;
}
