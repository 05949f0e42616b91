#include "vectors/emitwalk.h"

#include <numeric>

#include "vectors/seqquery.h"

TraVecOutput::TraVecOutput(TraGenConfiguration& cfg, FILE* out) : outFile(out), config(cfg) {}

bool TraVecOutput::skipNode(Tree* node, Tree*) {
  return node->tokenCount < config.mergeTokens || config.isSkippable(node) || !config.isOutputtable(node);
}

bool TraVecOutput::skipSubTree(Tree* node, Tree*) { return config.isAtomic(node); }

Tree* TraVecOutput::evaluateInheritedAttribute(Tree* node, Tree*) {
  if (TreeAccessor::get_node_vector(node)->output(outFile))
    nBasicVectors++;
  else
    fprintf(stderr, "Warning: non-empty vector but output failed for node type %d at node %p\n", node->type,
            static_cast<void*>(node));
  return node;
}

long TraVecOutput::evaluateSynthesizedAttribute(Tree*, Tree*, std::vector<long>&) { return 0; }

void TraVecOutput::multipleTraverse(Tree* node, Tree* inh, t_traverseOrder order) {
  int tokens = config.mergeTokens;
  config.mergeTokens = multiTokensFirst;
  traverse(node, inh, order);
  config.mergeTokens = tokens;
}

bool TraVecOutput::addMerger(VectorMerger* m) {
  if (m == nullptr) return false;
  mergers.push_back(m);
  return true;
}

long TraVecOutput::outputMergedVectors() {
  long total = 0;
  for (VectorMerger* m : mergers) {
    long written = m->outputAllMergedVectors(outFile);
    total += written;
    mergedCounts.push_back(written);
  }
  return total;
}

// One run of m with its parameters set for the series; they are restored after.
long TraVecOutput::runMerger(VectorMerger* m, int tokens) {
  int savedTokens = m->config.mergeTokens, savedStride = m->config.mergeStride;
  m->config.mergeTokens = tokens;
  m->config.mergeStride = multiStride;
  m->reset();
  long written = m->outputAllMergedVectors(outFile);
  mergedCounts.push_back(written);
  m->config.mergeTokens = savedTokens;
  m->config.mergeStride = savedStride;
  return written;
}

long TraVecOutput::multipleOutputMergedVectors() {
  int savedTokens = config.mergeTokens, savedStride = config.mergeStride;
  config.mergeStride = multiStride;
  long total = 0;
  // In long: the next threshold of a series near INT_MAX must not overflow.
  for (long t = multiTokensFirst, u = multiTokensSecond; t <= multiTokensMax;) {
    config.mergeTokens = static_cast<int>(t);
    for (VectorMerger* m : mergers) total += runMerger(m, config.mergeTokens);
    if (u > multiTokensMax) break;
    long next = u + t;
    t = u;
    u = next;
  }
  config.mergeTokens = savedTokens;
  config.mergeStride = savedStride;
  return total;
}

long TraVecOutput::nAllOutputedVectors() {
  return std::accumulate(mergedCounts.begin(), mergedCounts.end(), nBasicVectors);
}
