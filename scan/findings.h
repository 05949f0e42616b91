// What a scan found: the clusters, their clones, and the bug filter's verdicts.
#pragma once

#include <string>
#include <vector>

/// One clone with the construct around it.
struct CloneFinding {
  std::string cloneLine;  ///< the clone line as clusters.txt holds it
  std::string file;
  long firstLine = 0;
  long lineCount = 0;
  long firstToken = 0;
  long lastToken = 0;
  int nodeCount = 0;
  int variables = 0;
  double distance = 0;
  std::string contextKind;  ///< "if", "while", "function", "file"...; empty without a tree
  long contextLine = 0;     ///< first line of the context construct
  std::string condition;    ///< source text of the guarding condition, if any
  std::string conditionalOperator;
};

struct ClusterFinding {
  long id = 0;
  std::vector<CloneFinding> clones;
  bool suspicious = false;
  std::string rankLine;  ///< the bug filter's "Rank score: " line
  std::string report;    ///< the rank line and the clone lines, as kindred-bugs writes them
  unsigned filterMask = 0;
  int buggyScores[5] = {0, 0, 0, 0, 0};
};

struct FileFailure {
  std::string file;
  std::string message;
};

/// "FILE: message", or the message alone when it names the file already
/// (a parse error does).
std::string failureText(const FileFailure& failure);

struct ScanFindings {
  size_t files = 0;
  long fragments = 0;
  std::vector<FileFailure> failures;
  std::vector<ClusterFinding> clusters;
  double seconds = 0;
};
