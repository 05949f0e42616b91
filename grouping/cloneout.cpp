#include "grouping/cloneout.h"

#include <cmath>

std::string formatDistance(float distance) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", std::fabs(double(distance)));
  std::string formatted(text);
  formatted.erase(formatted.find_last_not_of('0') + 1);
  if (formatted.back() == '.') formatted.pop_back();
  return formatted;
}

std::string cloneLine(const VectorSet& vectors, size_t index, const CloneMember& member) {
  const Fragment& fragment = vectors.fragment(member.vector);
  char fields[256];
  std::snprintf(fields, sizeof fields, " LINE:%d:%ld NODE_KIND:%d nVARs:%d NUM_NODE:%ld TBID:%ld TEID:%ld",
                fragment.line, long(fragment.lastLine) - fragment.line + 1, fragment.nodeKind, fragment.nVars,
                fragment.nodeCount, fragment.tbid, fragment.teid);
  return std::to_string(index) + "\t\tdist:" + formatDistance(member.distance) + "\t\tFILE " +
         vectors.fileName(fragment.file) + fields;
}

bool writeCluster(FILE* out, const VectorSet& vectors, const CloneCluster& cluster) {
  for (size_t i = 0; i < cluster.members.size(); i++) {
    std::string line = cloneLine(vectors, i, cluster.members[i]);
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
  }
  return std::fputc('\n', out) != EOF && !std::ferror(out);
}
