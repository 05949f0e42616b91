/*
 * Decides which clone classes count as accepted, either through ignored units in the source or
 * through fingerprints listed in a file. For the list, acceptedFilePath picks the file,
 * readAcceptedFile loads it and acceptListed marks the findings whose fingerprint it holds. To
 * extend the list, readReportedClasses reads a report, acceptedLines turns chosen class ids into
 * new lines and appendLines adds them to the file. Functions that can fail return false with the
 * message in error.
 */
#include "scan/acceptance.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "scan/regularfile.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The ignored unit of the file that holds the region, or null.
const IgnoredUnit* ignoredUnitOf(const CloneRegion& region, const std::vector<SourceUnits>& units) {
  // The region must lie wholly inside the unit; a partial overlap does not count. region.file
  // indexes units, so units needs an entry for each file that a region names.
  for (const IgnoredUnit& unit : units[region.file].ignored)
    if (unit.firstToken <= region.firstToken && region.lastToken <= unit.lastToken) return &unit;
  return nullptr;
}

}  // namespace

// The result runs parallel to classes, which keeps its length, though the regions of a class may
// be thinned out. With two or more unmarked copies the marked ones are dropped and the class stays
// open: four copies with one marked become three. With fewer than two left, as when two of three
// are marked, the whole class is accepted and keeps its regions.
std::vector<Acceptance> acceptInSource(std::vector<CloneClass>& classes, const std::vector<SourceUnits>& units) {
  std::vector<Acceptance> acceptance(classes.size());
  for (size_t c = 0; c < classes.size(); c++) {
    std::vector<CloneRegion>& regions = classes[c].regions;
    std::vector<const IgnoredUnit*> marked;
    for (const CloneRegion& region : regions) marked.push_back(ignoredUnitOf(region, units));
    size_t unmarked = size_t(std::count(marked.begin(), marked.end(), nullptr));
    if (unmarked == regions.size()) continue;
    if (unmarked >= 2) {
      std::vector<CloneRegion> kept;
      for (size_t r = 0; r < regions.size(); r++)
        if (marked[r] == nullptr) kept.push_back(regions[r]);
      regions = std::move(kept);
      continue;
    }
    acceptance[c].kind = "inSource";
    // The first reason that is not empty wins; if no unit gives one, the class is accepted with an
    // empty reason.
    for (const IgnoredUnit* unit : marked)
      if (unit != nullptr && acceptance[c].reason.empty()) acceptance[c].reason = unit->reason;
  }
  return acceptance;
}

namespace {

bool holdsGitFolder(const fs::path& folder) {
  std::error_code unknown;
  // Existence alone is tested, so a .git that is a file, as in a linked worktree, also marks the
  // top. An error counts as not found.
  return fs::exists(folder / ".git", unknown);
}

}  // namespace

// Only the first root decides where the search starts. A root that is no directory stands for its
// parent folder, and a bare file name, whose parent is empty, for the current one. The path is
// made absolute first so that the climb through parent_path can reach the file system's root and
// stop there.
std::string acceptedFilePath(const std::vector<std::string>& roots) {
  std::error_code unknown;
  fs::path start = roots.empty() ? fs::path(".") : fs::path(roots[0]);
  if (!fs::is_directory(start, unknown)) start = start.parent_path();
  start = fs::weakly_canonical(fs::absolute(start.empty() ? fs::path(".") : start, unknown), unknown);
  // Up to the repository's top, if a folder above holds .git; else only the folder itself.
  std::vector<fs::path> folders;
  for (fs::path folder = start;; folder = folder.parent_path()) {
    folders.push_back(folder);
    if (holdsGitFolder(folder) || folder == folder.parent_path()) break;
  }
  if (!holdsGitFolder(folders.back())) folders = {start};
  // The nearest folder wins. symlink_status does not follow links, so a dangling link counts as
  // found rather than letting a file further up take its place.
  for (const fs::path& folder : folders)
    if (fs::symlink_status(folder / ACCEPTED_FILE, unknown).type() != fs::file_type::not_found)
      return (folder / ACCEPTED_FILE).string();
  // With no such file yet, this names the place for it: the repository's top, or the starting
  // folder outside a repository.
  return (folders.back() / ACCEPTED_FILE).string();
}

namespace {

constexpr size_t MAX_ACCEPTED_BYTES = 16u << 20;

// Upper-case digits are refused, since fingerprints are later compared as plain text.
bool isFingerprint(const std::string& text) {
  return text.size() == 16 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Dropping \r lets files with Windows line ends read the same.
std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// One line of the file, its comment cut off: false when it holds something
// other than a fingerprint first.
bool readAcceptedLine(const std::string& line, AcceptedFingerprints& accepted) {
  // A # ends the content wherever it stands, so "0123456789abcdef old import # note" gives the
  // reason "old import". Blank lines and pure comment lines pass as valid.
  std::string content = trimmed(line.substr(0, line.find('#')));
  if (content.empty()) return true;
  size_t end = std::min(content.find_first_of(" \t"), content.size());
  std::string fingerprint = content.substr(0, end);
  if (!isFingerprint(fingerprint)) return false;
  accepted.reasons.emplace(fingerprint, trimmed(content.substr(end)));
  return true;
}

}  // namespace

bool readAcceptedFile(const std::string& path, AcceptedFingerprints& accepted, std::string& error) {
  std::string text, why;
  FileRead read = readRegularFile(path, MAX_ACCEPTED_BYTES, text, why);
  // A missing file is no error: accepted stays as it was, its path included.
  if (read == FileRead::absent) return true;
  if (read == FileRead::failed) return error = "cannot read " + path + ": " + why, false;
  accepted.path = path;
  size_t number = 0;
  for (size_t start = 0; start < text.size(); number++) {
    // The last line may lack its newline; end is then the text's size and start moves past it,
    // ending the loop.
    size_t end = std::min(text.find('\n', start), text.size());
    if (!readAcceptedLine(text.substr(start, end - start), accepted))
      return error = path + ":" + std::to_string(number + 1) +
                     ": a line must start with a class's fingerprint (16 hexadecimal digits)",
             false;
    start = end + 1;
  }
  return true;
}

void acceptListed(const AcceptedFingerprints& accepted, std::vector<ClusterFinding>& clusters) {
  if (accepted.reasons.empty()) return;
  for (ClusterFinding& cluster : clusters) {
    auto listed = accepted.reasons.find(cluster.fingerprint);
    // An acceptance the cluster already has is kept, so a listed fingerprint does not replace its
    // kind or reason.
    if (listed == accepted.reasons.end() || cluster.acceptance.accepted()) continue;
    cluster.acceptance = {"external", listed->second};
  }
}

namespace {

// The deepest a report.json nests, with room to grow: deeper is no report.
constexpr int MAX_REPORT_DEPTH = 32;

// Reads a report.json as it is parsed, keeping of each class its id, its
// fingerprint, its number of copies and its first copy's place.
class ReportReader : public nlohmann::json_sax<json> {
 public:
  std::vector<ReportedClass> classes;
  std::string error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  // The JSON library hands over negative integers here and the others as unsigned, so both
  // callbacks lead to number().
  bool number_integer(number_integer_t value) override { return number(long(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(long(value)); }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t& value) override {
    if (inClass() && key_ == "fingerprint") classes.back().fingerprint = value;
    if (inFirstCopy() && copyKey_ == "file") file_ = value;
    return true;
  }
  bool binary(binary_t&) override { return true; }
  // Depth 1 is the report object, 2 the classes array, 3 a class, 4 its clones array and 5 a copy.
  // Together with the two flags this tells where a value belongs; objects elsewhere only change
  // the depth.
  bool start_object(std::size_t) override {
    if (!enter()) return false;
    if (depth_ == 3 && inClasses_) classes.push_back({}), file_.clear();
    if (depth_ == 5 && inClones_) classes.back().copies++;
    return true;
  }
  bool end_object() override {
    // The place is put together when the first copy closes, because its file and firstLine may
    // come in either order.
    if (depth_ == 5 && inClones_ && classes.back().copies == 1)
      classes.back().firstCopy = file_ + ":" + std::to_string(line_);
    depth_--;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!enter()) return false;
    if (depth_ == 2 && topKey_ == "classes") inClasses_ = true;
    if (depth_ == 4 && inClasses_ && key_ == "clones") inClones_ = true;
    return true;
  }
  bool end_array() override {
    // The flags are cleared before depth_ drops, while it still names the array being closed.
    if (depth_ == 2) inClasses_ = false;
    if (depth_ == 4) inClones_ = false;
    depth_--;
    return true;
  }
  // Each level has its own variable, so the keys of a copy do not overwrite the key its class is
  // at.
  bool key(string_t& name) override {
    if (depth_ == 1) topKey_ = name;
    if (depth_ == 3) key_ = name;
    if (depth_ == 5) copyKey_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    std::string why = failure.what();
    // The library's messages begin with a bracketed exception name; the text after "] " is kept.
    error = "not valid JSON: " + why.substr(why.find(']') + 2);
    return false;
  }

 private:
  bool inClass() const { return depth_ == 3 && inClasses_; }
  bool inFirstCopy() const { return depth_ == 5 && inClones_ && classes.back().copies == 1; }
  bool number(long value) {
    if (inClass() && key_ == "id") classes.back().id = value;
    if (inFirstCopy() && copyKey_ == "firstLine") line_ = value;
    return true;
  }
  // Returning false from a callback makes sax_parse stop, so over-deep input is abandoned at that
  // point.
  bool enter() {
    if (++depth_ <= MAX_REPORT_DEPTH) return true;
    error = "nested deeper than " + std::to_string(MAX_REPORT_DEPTH) + " levels";
    return false;
  }

  int depth_ = 0;
  bool inClasses_ = false, inClones_ = false;
  std::string topKey_, key_, copyKey_, file_;
  long line_ = 0;
};

}  // namespace

bool readReportedClasses(const std::string& path, std::vector<ReportedClass>& classes, std::string& error) {
  FILE* file = openRegularStream(path, error);
  if (file == nullptr) return error = "cannot read " + path + ": " + error, false;
  ReportReader reader;
  bool parsed = json::sax_parse(file, &reader);
  bool failed = ferror(file) != 0;
  fclose(file);
  // Checked before the parse result, because a read error looks to the parser like input that ends
  // early and would be reported as bad JSON. classes is replaced only on success.
  if (failed) return error = "cannot read " + path, false;
  if (!parsed) return error = path + ": " + (reader.error.empty() ? "no report" : reader.error), false;
  classes = std::move(reader.classes);
  return true;
}

// Works all or nothing: unknown ids are gathered into one message and lines is left untouched. A
// class whose fingerprint is malformed or absent in the report counts as unknown too.
bool acceptedLines(const std::vector<ReportedClass>& classes, const std::vector<long>& ids, const std::string& reason,
                   const AcceptedFingerprints& listed, std::vector<std::string>& lines, std::string& error) {
  std::string unknown;
  std::vector<const ReportedClass*> found;
  for (long id : ids) {
    auto known = std::find_if(classes.begin(), classes.end(), [id](const ReportedClass& c) { return c.id == id; });
    if (known == classes.end() || !isFingerprint(known->fingerprint))
      unknown += (unknown.empty() ? "" : ", ") + std::to_string(id);
    else
      found.push_back(&*known);
  }
  if (!unknown.empty()) return error = "no class " + unknown + " in the report: nothing accepted", false;
  for (const ReportedClass* cloneClass : found) {
    // Looking through lines as well as the list keeps an id given twice from adding two lines. The
    // rfind call with position 0 tests for a prefix.
    bool already = listed.reasons.count(cloneClass->fingerprint) > 0 ||
                   std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.rfind(cloneClass->fingerprint, 0) == 0; });
    if (already) continue;
    std::string why = reason.empty() ? "class " + std::to_string(cloneClass->id) + ", " +
                                           std::to_string(cloneClass->copies) + " copies, first at " + cloneClass->firstCopy
                                     : reason;
    // A line break in the reason would start a line the file does not mean.
    std::replace_if(why.begin(), why.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    lines.push_back(cloneClass->fingerprint + " " + why);
  }
  return true;
}

bool appendLines(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
  if (lines.empty()) return true;
  std::string existing, why;
  FileRead read = readRegularFile(path, MAX_ACCEPTED_BYTES, existing, why);
  if (read == FileRead::failed) return error = "cannot read " + path + ": " + why, false;
  // If the file's last line has no newline, one is written first; otherwise the first new
  // fingerprint would run into that line.
  std::string text = !existing.empty() && existing.back() != '\n' ? "\n" : "";
  for (const std::string& line : lines) text += line + "\n";
  // O_NOFOLLOW refuses a symbolic link as the file itself, and O_NONBLOCK keeps the open from
  // hanging on a pipe that has no reader.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return error = "cannot write " + path + ": " + strerror(errno), false;
  size_t written = 0;
  // write may take only part of the text or be interrupted by a signal, so the loop resumes after
  // what has been written.
  while (written < text.size()) {
    ssize_t step = write(fd, text.data() + written, text.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) break;
    written += size_t(step);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  bool closed = close(fd) == 0;
  if (written < text.size() || !closed) return error = "cannot write " + path + ": " + strerror(errno), false;
  return true;
}
