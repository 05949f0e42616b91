// report.cpd.xml: the classes in PMD's CPD XML, as CI dashboards import it.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "bugfilter/scanbase.h"
#include "parsetree/sourcefile.h"
#include "scan/machinereports.h"
#include "scan/parallel.h"
#include "scan/utf8.h"

namespace fs = std::filesystem;

namespace {

// XML 1.0 allows neither bytes that are not UTF-8 nor most control
// characters, not even in CDATA: each becomes U+FFFD.
std::string xmlText(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    size_t length = utf8SequenceLength(text, i);
    bool allowed = length > 0 && (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r') &&
                   text.compare(i, length, "\xEF\xBF\xBE") != 0 && text.compare(i, length, "\xEF\xBF\xBF") != 0;
    if (allowed) clean.append(text, i, length);
    else clean += REPLACEMENT_CHARACTER;
    i += std::max<size_t>(length, 1);
  }
  return clean;
}

// Text in CDATA sections: a "]]>" in it ends one section and starts the next.
std::string cdata(const std::string& text) {
  std::string sections = "<![CDATA[";
  for (size_t start = 0;;) {
    size_t end = text.find("]]>", start);
    if (end == std::string::npos) return sections + text.substr(start) + "]]>";
    sections += text.substr(start, end + 2 - start) + "]]><![CDATA[";
    start = end + 2;
  }
}

// Lines first to last of a file, each ending in a newline (the last line
// of a file without one gets it); what cannot be read is left out.
std::string linesOf(const std::string& file, long first, long last) {
  std::string source, text;
  if (!readSourceFile(file, source, nullptr)) return text;
  size_t at = 0;
  for (long number = 1; number <= last && at < source.size(); number++) {
    const char* end = static_cast<const char*>(std::memchr(source.data() + at, '\n', source.size() - at));
    size_t lineEnd = end == nullptr ? source.size() : size_t(end - source.data());
    if (number >= first) text.append(source, at, lineEnd - at).push_back('\n');
    at = lineEnd + 1;
  }
  return text;
}

std::string absolutePath(const std::string& file) {
  std::error_code unknown;
  fs::path canonical = fs::weakly_canonical(fs::absolute(file, unknown), unknown);
  return unknown ? file : canonical.string();
}

// Each file with a copy resolved once (a lookup of every folder on its
// path), on threads, not once per copy.
std::map<std::string, std::string> absolutePathsOf(const std::vector<ClusterFinding>& clusters, int threads) {
  std::map<std::string, std::string> paths;
  for (const ClusterFinding& cluster : clusters)
    for (const CloneFinding& clone : cluster.clones) paths.emplace(clone.file, std::string());
  std::vector<std::map<std::string, std::string>::iterator> files;
  for (auto entry = paths.begin(); entry != paths.end(); ++entry) files.push_back(entry);
  forEachOnThreads(files.size(), threads, [&](size_t i) { files[i]->second = absolutePath(files[i]->first); });
  return paths;
}

long lastLineOf(const CloneFinding& clone) { return clone.firstLine + std::max(clone.lineCount, 1L) - 1; }

// The duplication's lines and tokens are the shortest copy's, which every
// copy has: readers that take a copy's end as line + lines - 1 (as Jenkins'
// warnings-ng does) never mark a line outside it, and each copy's own end is
// its endline (which PMD 6 and 7 write and read).
void writeDuplication(std::ostream& out, const ClusterFinding& cluster,
                      const std::map<std::string, std::string>& absolutePaths) {
  const CloneFinding& first = cluster.clones.front();
  long lines = std::max(first.lineCount, 1L), tokens = first.lastToken - first.firstToken + 1;
  for (const CloneFinding& clone : cluster.clones) {
    lines = std::min(lines, std::max(clone.lineCount, 1L));
    tokens = std::min(tokens, clone.lastToken - clone.firstToken + 1);
  }
  out << "  <duplication lines=\"" << lines << "\" tokens=\"" << std::max(tokens, 1L) << "\">\n";
  for (const CloneFinding& clone : cluster.clones)
    out << "    <file path=\"" << escapeMarkup(xmlText(absolutePaths.at(clone.file))) << "\" line=\"" << clone.firstLine
        << "\" endline=\"" << lastLineOf(clone) << "\"/>\n";
  out << "    <codefragment>" << cdata(xmlText(linesOf(first.file, first.firstLine, lastLineOf(first))))
      << "</codefragment>\n";
  out << "  </duplication>\n";
}

}  // namespace

bool writeCpdReport(std::ostream& out, const ScanFindings& findings, int threads) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmd-cpd>\n";
  // Each duplication reads its source and resolves its paths: formatted on
  // threads, in runs, then written in order.
  const std::vector<ClusterFinding>& clusters = findings.clusters;
  std::map<std::string, std::string> absolutePaths = absolutePathsOf(clusters, threads);
  auto format = [&](std::ostream& text, size_t first, size_t last) {
    for (size_t c = first; c < last; c++)
      if (!clusters[c].clones.empty()) writeDuplication(text, clusters[c], absolutePaths);
  };
  for (const std::string& run : formattedInRuns(clusters.size(), 32, threads, format)) out << run;
  out << "</pmd-cpd>\n";
  return static_cast<bool>(out);
}
