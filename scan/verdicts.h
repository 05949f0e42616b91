// The last stage of a scan: the bug filter's verdict on every cluster.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bugfilter/scanweb.h"
#include "scan/findings.h"

/// The PHP rules with one parse cache for all clusters, so that each file is
/// parsed once. Construct it after the registry is filled.
///
/// The files are parsed on a thread of the judge's own, the only one that
/// parses while it runs: it starts before the clusters are known and then
/// takes the files in the order the clusters need them, so that the rules
/// run on one cluster while the files of the next ones are parsed.
class ClusterJudge {
 public:
  ClusterJudge();
  ClusterJudge(const ClusterJudge&) = delete;
  ClusterJudge& operator=(const ClusterJudge&) = delete;
  ~ClusterJudge();

  /// Starts parsing files, in this order, before the clusters are known.
  /// From now until judge returns nothing else in this process may parse.
  void parseAhead(std::vector<std::string> files);

  /// Runs the rules over each cluster (its clone lines, as clusters.txt holds
  /// them) and fills one finding per cluster, in the same order, with the
  /// clones' contexts and the bug filter's report.
  std::vector<ClusterFinding> judge(const std::vector<std::vector<std::string>>& clusters);

 private:
  /// A file the thread parsed, not yet in the cache.
  struct Parsed {
    std::string file;
    ParseTree* tree;  ///< null when the file did not parse
  };

  std::unique_ptr<ContextInconsistency_PHP> rules;
  std::thread parser;
  // Shared with the thread, under guard.
  std::mutex guard;
  std::condition_variable changed;
  std::deque<std::string> queued;
  std::set<std::string> taken;  ///< every file the thread has started on
  std::vector<Parsed> handedOver;
  bool stopping = false;
  bool parserDone = true;
  // This thread's own.
  std::set<std::string> unparsed;  ///< files the thread could not parse

  void startParsing(std::vector<std::string> files);
  void parseQueued();
  void queueInNeedOrder(const std::vector<std::vector<std::string>>& filesByCluster);
  void awaitFiles(const std::vector<std::string>& files);
  void cacheHandedOver(std::unique_lock<std::mutex>& lock);
  void stopParsing();
};
