/*
 * Decides which classes a scan reports, by comparing them with a baseline, with the files changed
 * in git, or with both. The functions that fill a ClassFilter put fingerprints, copy edges and
 * canonical file paths into it and switch on the flags that make them count; classesToKeep only
 * reads it, so they must run first. Fingerprints are kept as sorted numbers for binary search, and
 * a class whose fingerprint is not found is tried once more by the ends of its copies. Failures
 * come back as false with a message that names the option.
 */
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

// Both sides of a file comparison pass through here. The weak form also takes a path whose end
// does not exist, such as a deleted file that git lists; on an error the path is only tidied as
// text.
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
  // 16 digits of four bits fill the 64-bit value exactly, so no shift loses a digit: a text ending
  // in a1 after zeros gives 10, then 10 * 16 + 1 = 161. Capitals are refused.
  if (text.size() != 16) return false;
  value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | uint64_t(digit);
  }
  return true;
}

// Reads a report.json as it is parsed, keeping only the classes' fingerprints
// and verdicts: a large project's report holds every copy of every class,
// and a tree of it all would take many times the file's size.
class BaselineReader : public nlohmann::json_sax<json> {
 public:
  std::vector<uint64_t> classes, suspicious;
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
    return scalar("a string");
  }
  bool binary(binary_t&) override { return scalar("binary"); }

  bool start_object(std::size_t) override {
    if (!enter()) return false;
    if (depth == 2 && topKey == "classes") return refuse("\"classes\" must be a list");
    // Cleared for each class, or one without a verdict would inherit that of the class before.
    if (depth == 3 && inClasses) fingerprint.clear(), hasFingerprint = isSuspicious = false, classNumber++;
    // Depth 4 is the value of a class's own field: a list of copies may open there, but no object
    // or list may stand as fingerprint or verdict.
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
    // Keys at other depths are passed over, so a "fingerprint" inside a copy does not pass for the
    // class's own.
    if (depth == 1) topKey = name;
    if (depth == 3) classKey = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    // "[json.exception.parse_error.101] parse error at line 2, column 3: ...": the part after the tag.
    std::string why = failure.what();
    return refuse("not valid JSON: " + why.substr(why.find(']') + 2));
  }

 private:
  bool inClass() const { return depth == 3 && inClasses; }
  bool classField() const { return inClasses && (classKey == "fingerprint" || classKey == "suspicious"); }
  std::string fieldText() const {
    std::string which = "class " + std::to_string(classNumber) + ": \"" + classKey + "\" must be ";
    return which + (classKey == "fingerprint" ? "a string" : "true or false");
  }
  bool enter() {
    if (++depth <= MAX_BASELINE_DEPTH) return true;
    return refuse("nested deeper than " + std::to_string(MAX_BASELINE_DEPTH) + " levels");
  }
  // Takes the values the callbacks have no use for: they are skipped unless they stand where an
  // object, a list or another type belongs. A class with "suspicious": "yes" ends here with: must
  // be true or false, not a string.
  bool scalar(const char* what) {
    if (depth == 0) return refuse("must hold one JSON object");
    if (depth == 1 && topKey == "classes") return refuse("\"classes\" must be a list");
    if (depth == 2 && inClasses) return refuse("class " + std::to_string(++classNumber) + " is not an object");
    if (inClass() && classField()) return refuse(fieldText() + ", not " + what);
    return true;
  }
  bool endClass() {
    if (!hasFingerprint) return refuse("class " + std::to_string(classNumber) + " has no \"fingerprint\"");
    uint64_t value;
    if (fingerprintValue(fingerprint, value)) {
      classes.push_back(value);
      if (isSuspicious) suspicious.push_back(value);
    }
    return true;
  }
  bool refuse(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  // 0 before the top value, 1 in the top object, 2 in the classes list, 3 in a class, 4 in a list
  // or object that one of its fields holds; the callbacks tell by it where they are.
  int depth = 0;
  bool inClasses = false;
  std::string topKey, classKey;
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

// Each copy of `now` paired with a distinct copy of `then` that has its
// head or its tail.
bool copiesPair(const std::vector<CopyEdges>& now, const std::vector<CopyEdges>& then) {
  if (now.size() != then.size()) return false;
  std::vector<bool> taken(then.size());
  for (const CopyEdges& copy : now) {
    size_t match = 0;
    while (match < then.size() &&
           (taken[match] || (then[match].head != copy.head && then[match].tail != copy.tail)))
      match++;
    if (match == then.size()) return false;
    taken[match] = true;
  }
  return true;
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
  // A root may be a single file, whose folder is asked instead; a bare file name has no folder
  // part and means the current one.
  fs::path dir = fs::is_directory(root, unknown) ? fs::path(root) : fs::path(root).parent_path();
  if (dir.empty()) dir = ".";
  GitRun top = runGit(dir.string(), {"rev-parse", "--show-toplevel"});
  if (!top.started) return error = "--changed-since: cannot run git: " + top.error, "";
  if (top.status != 0 || top.out.empty()) return error = "--changed-since: " + root + " is not in a git repository", "";
  return top.out.substr(0, top.out.find('\n'));
}

bool addChangedFiles(const std::string& top, const std::string& ref, ClassFilter& filter, std::string& error) {
  // The ^{commit} suffix follows a tag to its commit and refuses a name for anything else, and
  // --end-of-options keeps a ref that starts with a dash from being read as an option.
  GitRun known = runGit(top, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"});
  if (known.status != 0) return error = "--changed-since: unknown revision '" + ref + "' in " + top, false;
  std::string revision = known.out.substr(0, known.out.find('\n'));
  // -z gives names unquoted and ended by NUL, whatever characters they hold; --no-renames lists a
  // renamed file under its old and its new name. The closing -- keeps the revision from being
  // taken for a path.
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
    // fdopen takes over the descriptor only when it succeeds, so here it must still be closed.
    close(fd);
    return error = "--baseline: cannot read " + path + ": " + strerror(errno), false;
  }
  BaselineReader reader;
  std::vector<char> buffer(1u << 20);
  setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  bool parsed = json::sax_parse(file, &reader);
  // A read error reaches the parser as an early end of the text, so it is asked for before the
  // parse result is judged, and errno is saved before fclose can change it.
  bool failed = ferror(file) != 0;
  int readError = errno;
  fclose(file);
  if (failed) return error = "--baseline: cannot read " + path + ": " + strerror(readError), false;
  if (parsed && !reader.sawClasses) reader.error = "holds no \"classes\" list";
  if (!parsed || !reader.error.empty())
    return error = "--baseline: " + path + ": not a report.json with the classes' fingerprints: " + reader.error, false;
  sortedUnique(reader.classes);
  sortedUnique(reader.suspicious);
  // The filter is filled only after the checks, so a refused file leaves it as it was.
  filter.knownClasses = std::move(reader.classes);
  filter.knownSuspicious = std::move(reader.suspicious);
  filter.byBaseline = true;
  return true;
}

void setBaseline(const std::vector<ClusterFinding>& clusters, ClassFilter& filter) {
  filter.knownClasses.clear();
  filter.knownSuspicious.clear();
  for (const ClusterFinding& cluster : clusters) {
    uint64_t value;
    if (!fingerprintValue(cluster.fingerprint, value)) continue;
    filter.knownClasses.push_back(value);
    if (cluster.suspicious) filter.knownSuspicious.push_back(value);
    if (cluster.copyEdges.empty()) continue;
    uint32_t index = uint32_t(filter.edgeClasses.size());
    filter.edgeClasses.push_back({cluster.suspicious, cluster.copyEdges});
    // Entered under both ends, so that lookUp finds the class when only one of them survived an
    // edit; equal ends are entered once.
    for (const CopyEdges& copy : cluster.copyEdges) {
      filter.edgeClassesByEnd.emplace(copy.head, index);
      if (copy.tail != copy.head) filter.edgeClassesByEnd.emplace(copy.tail, index);
    }
  }
  sortedUnique(filter.knownClasses);
  sortedUnique(filter.knownSuspicious);
  filter.byBaseline = true;
}

bool readChangedSinceBaseline(const std::string& top, const std::string& commit, bool withIgnored,
                              ClassFilter& filter, std::string& error) {
  // -M100%: a file renamed as it was shows as one record, "R100", then the two names.
  GitRun changed = runGit(top, {"diff", "--name-status", "-z", "-M100%", "--no-ext-diff", "--no-textconv", commit, "--"});
  std::vector<std::string> others = {"ls-files", "--others", "-z"};
  if (!withIgnored) others.push_back("--exclude-standard");
  GitRun untracked = runGit(top, others);
  if (changed.status != 0 || untracked.status != 0)
    return error = "--baseline-from-ref: git cannot list the files changed in " + top, false;
  // Records: a status, then one name, or two (old and new) for a rename or copy.
  std::vector<std::string> records = namesOf(changed.out);
  size_t at = 0;
  while (at < records.size()) {
    const std::string& status = records[at];
    // The name taken is the last of the record. From M, a, R090, b, c the first turn takes a and
    // moves at to 2, the second takes c and ends at 5. An R100 record is stepped over without
    // adding its name.
    size_t names = status[0] == 'R' || status[0] == 'C' ? 2 : 1;
    if (at + names < records.size() && status != "R100")
      filter.changedSinceBaseline.insert(canonicalPath(fs::path(top) / records[at + names]));
    at += names + 1;
  }
  for (const std::string& name : namesOf(untracked.out))
    filter.changedSinceBaseline.insert(canonicalPath(fs::path(top) / name));
  // Set even when nothing changed: then no class counts as new.
  filter.newNeedsChange = true;
  return true;
}

bool readChangedFiles(const std::vector<std::string>& roots, const std::string& ref, ClassFilter& filter,
                      std::string& error) {
  std::unordered_set<std::string> repositories;
  for (const std::string& root : roots) {
    std::string top = repositoryOf(root, error);
    if (top.empty()) return false;
    // Roots in one repository share its lists, so git is asked once for each top folder.
    if (repositories.insert(top).second && !addChangedFiles(top, ref, filter, error)) return false;
  }
  filter.byChanges = true;
  return true;
}

// Whether the class is in the baseline (known), and was suspicious there.
void ClassFilter::lookUp(const ClusterFinding& cluster, bool& known, bool& wasSuspicious) const {
  known = holds(knownClasses, cluster.fingerprint);
  wasSuspicious = holds(knownSuspicious, cluster.fingerprint);
  if (known || cluster.copyEdges.empty()) return;
  // A pairing needs a partner for every copy, so looking up the ends of the first one alone misses
  // no candidate.
  const CopyEdges& first = cluster.copyEdges[0];
  for (uint64_t end : {first.head, first.tail}) {
    auto [from, to] = edgeClassesByEnd.equal_range(end);
    for (auto candidate = from; candidate != to; ++candidate) {
      const EdgeClass& then = edgeClasses[candidate->second];
      if (!copiesPair(cluster.copyEdges, then.copies)) continue;
      known = true;
      // The search goes on after a match, as one suspicious match among several is enough.
      wasSuspicious = wasSuspicious || then.suspicious;
    }
  }
}

std::vector<bool> ClassFilter::classesToKeep(const std::vector<ClusterFinding>& clusters) const {
  // Whether a file (as the scan names it) is among the canonical paths of files.
  auto memoIn = [](const std::unordered_set<std::string>& files) {
    // Many copies may share a file, and canonicalPath has to ask the file system, so each name is
    // resolved once. files is held by reference and must outlive the lambda.
    return [&files, memo = std::unordered_map<std::string, bool>()](const std::string& file) mutable {
      auto [entry, added] = memo.try_emplace(file, false);
      if (added) entry->second = files.count(canonicalPath(file)) > 0;
      return entry->second;
    };
  };
  auto isChanged = memoIn(changedFiles), isChangedSinceBaseline = memoIn(changedSinceBaseline);
  auto anyCopy = [](const ClusterFinding& cluster, auto& test) {
    return std::any_of(cluster.clones.begin(), cluster.clones.end(),
                       [&](const CloneFinding& clone) { return test(clone.file); });
  };
  std::vector<bool> keep;
  for (const ClusterFinding& cluster : clusters) {
    bool known = false, wasSuspicious = false;
    if (byBaseline) lookUp(cluster, known, wasSuspicious);
    // A known class that is suspicious now and was not then counts as new again; one suspicious
    // both times does not. With newNeedsChange, either kind also needs a copy in a changed file.
    bool isNew = (!known || (cluster.suspicious && !wasSuspicious)) &&
                 (!newNeedsChange || anyCopy(cluster, isChangedSinceBaseline));
    bool touched = !byChanges || anyCopy(cluster, isChanged);
    // Without a baseline isNew is not asked, so only the changed files decide; with neither filter
    // each class is kept.
    keep.push_back((!byBaseline || isNew) && touched);
  }
  return keep;
}
