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
/// The files are parsed on threads of the judge's own, the only ones that
/// parse while they run: they start before the clusters are known and then
/// take the files in the order the clusters need them. With one thread the
/// rules run on one cluster while the files of the next ones are parsed;
/// with more, every file is parsed first and then the clusters are judged
/// side by side by engines of their own that share the parsed trees.
class ClusterJudge {
 public:
  /// parserCount: how many threads parse.
  explicit ClusterJudge(int parserCount);
  ClusterJudge(const ClusterJudge&) = delete;
  ClusterJudge& operator=(const ClusterJudge&) = delete;
  ~ClusterJudge();

  /// Queues files to parse, in this order, before the clusters are known,
  /// and starts the threads. From now until judge returns nothing else in
  /// this process may parse with the engine's own numbering.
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
    TokenTreeMap::TokenList tokens;  ///< numberedTokensOf the tree
  };

  std::unique_ptr<ContextInconsistency_PHP> rules;
  int parserCount;
  std::vector<std::thread> parsers;
  // Shared with the thread, under guard.
  std::mutex guard;
  std::condition_variable changed;
  std::deque<std::string> queued;
  std::set<std::string> taken;  ///< every file the thread has started on
  std::vector<Parsed> handedOver;
  bool stopping = false;
  int running = 0;         ///< threads still parsing
  bool moreToCome = true;  ///< until the clusters' own order is queued
  // This thread's own.
  std::set<std::string> unparsed;  ///< files the thread could not parse

  void startParsers();
  void parseQueued();
  void queueInNeedOrder(const std::vector<std::vector<std::string>>& filesByCluster);
  void awaitFiles(const std::vector<std::string>& files);
  void finishParsing();
  std::vector<ClusterFinding> judgeSideBySide(const std::vector<std::vector<std::string>>& clusters);
  void cacheHandedOver(std::unique_lock<std::mutex>& lock);
  void stopParsing();
};
