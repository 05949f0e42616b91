// The last stage of a scan: the bug filter's verdict on every cluster.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bugfilter/scanbase.h"
#include "languages/php.h"
#include "cloneline/cloneline.h"
#include "grouping/workpool.h"
#include "scan/findings.h"

/// A language's rules over many clusters with a bounded parse cache.
///
/// The clusters are judged in batches: each batch takes clusters (those
/// whose files lie close together in the tree first) while the source of
/// all their files stays within the budget, its files are parsed on the
/// judge's threads, its clusters judged side by side by engines of their
/// own that share the parsed trees, and then the trees the next batch does
/// not need are freed. So memory holds the trees of one batch, not of every
/// file with a copy; a file that several batches need is parsed again.
/// Construct it after the registry is filled.
class ClusterJudge {
 public:
  /// sourceBudget: bytes of
  /// source whose trees one batch may hold (a cluster whose files alone
  /// exceed it gets a batch of its own).
  /// The pool's threads parse and judge; its node pools keep the blocks of
  /// the trees freed, for the next ones.
  /// Each file is read, and each cluster judged, by the language of its
  /// extension (of its first copy's file), else by language.
  explicit ClusterJudge(WorkPool& pool, uint64_t sourceBudget = 4u << 20, const Language& language = phpLanguage());
  ClusterJudge(const ClusterJudge&) = delete;
  ClusterJudge& operator=(const ClusterJudge&) = delete;
  /// Frees the trees of the last batch, which judge() keeps: a scan that
  /// ends the process after the reports never pays for freeing them.
  ~ClusterJudge();

  /// Runs the rules over each cluster (its clones, as clusters.txt holds
  /// them) and fills one finding per cluster, in the same order, with the
  /// clones' contexts and the bug filter's report. `judged`, when given,
  /// hears how many clusters each batch judged.
  std::vector<ClusterFinding> judge(const std::vector<std::vector<CloneLine>>& clusters,
                                    const std::function<void(size_t clusters)>& judged = nullptr);

  /// Files parsed, counting each parse again (a measure of the batching).
  size_t parses() const { return parses_; }

 private:
  struct Parsed {
    ParseTree* tree = nullptr;  ///< null when the file did not parse
    ParseCache::TokenList tokens;
  };

  std::vector<std::vector<size_t>> batches(const std::vector<std::vector<std::string>>& filesByCluster) const;
  void parseMissing(const std::vector<std::string>& files);
  /// Bytes of source of the files not parsed yet.
  uint64_t sourceToParse(const std::set<std::string>& files) const;
  void judgeBatch(const std::vector<size_t>& batch, const std::vector<std::vector<CloneLine>>& clusters,
                  std::vector<ClusterFinding>& findings);
  void evictAllBut(const std::set<std::string>& kept);

  WorkPool& pool_;
  uint64_t sourceBudget_;
  const Language& language_;
  const Language& languageOf(const std::string& file) const;
  std::map<std::string, Parsed> cache_;
  size_t parses_ = 0;
};
