/*
 * Turns cluster members into CloneLine records, the records into lines, and writes the text to a
 * stdio stream. Both writers format through the same clusterText, so a cluster gives the same
 * bytes written alone or in bulk. The pool shares only the formatting; the calling thread does the
 * writing, in cluster order.
 */
#include "grouping/cloneout.h"

#include <algorithm>
#include <cmath>

std::string cloneLine(const VectorSet& vectors, size_t index, const CloneMember& member) {
  const Fragment& fragment = vectors.fragment(member.vector);
  return cloneLineOf(vectors.fileName(fragment.file), index, fragment, member.distance);
}

CloneLine cloneOf(const std::string& file, size_t index, const Fragment& fragment, float distance) {
  CloneLine clone;
  clone.index = long(index);
  clone.dist = carriedDistance(distance);
  clone.file = file;
  clone.line = fragment.line;
  clone.offset = long(fragment.lastLine) - fragment.line + 1;
  clone.node_kind = fragment.nodeKind;
  clone.nvars = fragment.nVars;
  clone.node_num = static_cast<int>(fragment.nodeCount);  // a fragment is far smaller
  clone.tbid = fragment.tbid;
  clone.teid = fragment.teid;
  return clone;
}

std::string cloneLineOf(const std::string& file, size_t index, const Fragment& fragment, float distance) {
  return writeCloneLine(cloneOf(file, index, fragment, distance));
}

std::string clusterText(const VectorSet& vectors, const CloneCluster& cluster) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < cluster.members.size(); i++) lines.push_back(cloneLine(vectors, i, cluster.members[i]));
  return clusterText(lines);
}

bool writeCluster(FILE* out, const VectorSet& vectors, const CloneCluster& cluster) {
  std::string text = clusterText(vectors, cluster);
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && !std::ferror(out);
}

bool writeClusters(FILE* out, const VectorSet& vectors, const std::vector<CloneCluster>& clusters, WorkPool& pool) {
  // In slices, so that the text held at once stays a fraction of the output.
  constexpr size_t CLUSTERS_PER_SLICE = 8192, CLUSTERS_PER_RUN = 256;
  std::vector<std::string> texts;
  for (size_t start = 0; start < clusters.size(); start += CLUSTERS_PER_SLICE) {
    size_t count = std::min(CLUSTERS_PER_SLICE, clusters.size() - start);
    // Rounded up so that a partial run has its string too: 600 clusters need 3. The assign also
    // empties the previous slice's texts, which += would otherwise extend.
    texts.assign((count + CLUSTERS_PER_RUN - 1) / CLUSTERS_PER_RUN, "");
    forEachRun(&pool, count, CLUSTERS_PER_RUN, [&](size_t first, size_t last) {
      // Relies on runs starting at multiples of CLUSTERS_PER_RUN: each then has its own string and
      // needs no lock.
      std::string& text = texts[first / CLUSTERS_PER_RUN];
      for (size_t c = first; c < last; c++) text += clusterText(vectors, clusters[start + c]);
    });
    for (const std::string& text : texts)
      if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return false;
  }
  return !std::ferror(out);
}
