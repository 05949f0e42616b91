/*
 * Decides which clone classes a scan reports, by fingerprints from an earlier report, by files
 * changed in git, or by both. readBaseline and readChangedFiles load a ClassFilter and set its
 * flag only at the end, so what a failed read leaves behind has no effect; classesToKeep then
 * applies the filters that are switched on. File names from git and from the scan both go through
 * canonicalPath, because they are compared as strings.
 */
#include "scan/classfilter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "scan/gitrun.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// weakly_canonical accepts a path whose last parts do not exist, so a file deleted since the
// revision gets a name too. Making the path absolute first ties relative names to the working
// directory.
std::string canonicalPath(const fs::path& path) {
  std::error_code unknown;
  fs::path canonical = fs::weakly_canonical(fs::absolute(path, unknown), unknown);
  return unknown ? path.lexically_normal().string() : canonical.string();
}

// A report.json of a large project holds every copy of every class; only
// the classes' fingerprints and verdicts matter here, so the copies are
// dropped as they are parsed.
json parseWithoutCopies(std::istream& in) {
  json::parser_callback_t skipCopies = [](int, json::parse_event_t event, json& parsed) {
    // Returning false at a key drops its value, at whatever depth the key stands. The last
    // argument of parse below turns exceptions off: malformed text gives a discarded value, which
    // readBaseline tests for.
    return !(event == json::parse_event_t::key && parsed == "clones");
  };
  return json::parse(in, skipCopies, false);
}

// Lines of a changed-file list as git writes it with -z: NUL-terminated names.
std::vector<std::string> namesOf(const std::string& list) {
  std::vector<std::string> names;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find('\0', start);
    // A last name without its NUL is still taken.
    if (end == std::string::npos) end = list.size();
    if (end > start) names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The top folder of the repository that holds root, or empty with a message.
std::string repositoryOf(const std::string& root, std::string& error) {
  std::error_code unknown;
  // A root may be a single file, but git needs a folder to run in; a bare file name has an empty
  // parent, which becomes the current folder.
  fs::path dir = fs::is_directory(root, unknown) ? fs::path(root) : fs::path(root).parent_path();
  if (dir.empty()) dir = ".";
  GitRun top = runGit(dir.string(), {"rev-parse", "--show-toplevel"});
  if (!top.started) return error = "--changed-since: cannot run git: " + top.error, "";
  if (top.status != 0 || top.out.empty()) return error = "--changed-since: " + root + " is not in a git repository", "";
  return top.out.substr(0, top.out.find('\n'));
}

bool addChangedFiles(const std::string& top, const std::string& ref, ClassFilter& filter, std::string& error) {
  // The ^{commit} suffix refuses anything that does not lead to a commit, and --end-of-options
  // keeps a ref that begins with a dash from being read as an option.
  GitRun known = runGit(top, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"});
  if (known.status != 0) return error = "--changed-since: unknown revision '" + ref + "' in " + top, false;
  std::string revision = known.out.substr(0, known.out.find('\n'));
  // --no-renames lists a moved file under both its old and new name. The diff leaves out untracked
  // files, hence the second call.
  GitRun changed = runGit(top, {"diff", "--name-only", "--no-renames", "-z", revision, "--"});
  GitRun untracked = runGit(top, {"ls-files", "--others", "--exclude-standard", "-z"});
  if (changed.status != 0 || untracked.status != 0)
    return error = "--changed-since: git cannot list the files changed in " + top, false;
  // Git ends each name with a NUL, so joining the two lists cannot fuse two names.
  for (const std::string& name : namesOf(changed.out + untracked.out))
    filter.changedFiles.insert(canonicalPath(fs::path(top) / name));
  return true;
}

}  // namespace

bool readBaseline(const std::string& path, ClassFilter& filter, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error = "--baseline: cannot read " + path + ": " + strerror(errno), false;
  json report = parseWithoutCopies(in);
  const char* notReport = ": not a report.json with the classes' fingerprints";
  if (report.is_discarded() || !report.is_object() || !report.contains("classes") || !report["classes"].is_array())
    return error = "--baseline: " + path + notReport, false;
  for (const json& cluster : report["classes"]) {
    if (!cluster.is_object() || !cluster.contains("fingerprint") || !cluster["fingerprint"].is_string())
      return error = "--baseline: " + path + notReport, false;
    std::string fingerprint = cluster["fingerprint"].get<std::string>();
    filter.knownClasses.insert(fingerprint);
    if (cluster.value("suspicious", false)) filter.knownSuspicious.insert(fingerprint);
  }
  filter.byBaseline = true;
  return true;
}

bool readChangedFiles(const std::vector<std::string>& roots, const std::string& ref, ClassFilter& filter,
                      std::string& error) {
  std::unordered_set<std::string> repositories;
  for (const std::string& root : roots) {
    std::string top = repositoryOf(root, error);
    if (top.empty()) return false;
    // Roots in one repository share a top folder, whose files are listed just once.
    if (repositories.insert(top).second && !addChangedFiles(top, ref, filter, error)) return false;
  }
  filter.byChanges = true;
  return true;
}

std::vector<bool> ClassFilter::classesToKeep(const std::vector<ClusterFinding>& clusters) const {
  std::unordered_map<std::string, bool> changed;  // by file as the scan names it
  // Resolving a path asks the file system, and several copies can lie in one file, so the answer
  // is kept per name.
  auto isChanged = [&](const std::string& file) {
    auto [entry, added] = changed.try_emplace(file, false);
    if (added) entry->second = changedFiles.count(canonicalPath(file)) > 0;
    return entry->second;
  };
  std::vector<bool> keep;
  for (const ClusterFinding& cluster : clusters) {
    bool isNew = !knownClasses.count(cluster.fingerprint) ||
                 (cluster.suspicious && !knownSuspicious.count(cluster.fingerprint));
    // Without byChanges no path is resolved at all; with it, a class that has no copies is
    // dropped.
    bool touched = !byChanges || std::any_of(cluster.clones.begin(), cluster.clones.end(),
                                             [&](const CloneFinding& clone) { return isChanged(clone.file); });
    keep.push_back((!byBaseline || isNew) && touched);
  }
  return keep;
}
