/*
 * Walks a tree with an explicit stack, not recursion, and writes a node's record before going into
 * its children. A frame owns its node's vector until the walk reaches the heaviest child, which
 * takes the vector over; a vector still in its frame when the children are done goes to a pool for
 * later light children. Merged records come from the registered mergers, run once or once per
 * threshold. Both kinds of output go to outFile and add up in nAllOutputedVectors.
 */
#include "vectors/emitwalk.h"

#include <numeric>

// config is a copy, so thresholds set here for a series do not reach the caller's cfg. The counter
// is built from cfg, not from that copy.
TraVecOutput::TraVecOutput(TraGenConfiguration& cfg, FILE* out) : outFile(out), config(cfg), counter(cfg) {}

bool TraVecOutput::isWritten(Tree* node) {
  return node->tokenCount >= config.mergeTokens && !config.isSkippable(node) && config.isOutputtable(node);
}

// A node below holds no more tokens than this one.
bool TraVecOutput::mayHoldWritten(Tree* node) { return node->tokenCount >= config.mergeTokens; }

// The record's lines and tokens are the node's own: lineRange and the token
// counter give every node ranges that enclose those of the nodes below it.
void TraVecOutput::write(Tree* node, TreeVector& vector) {
  vector.node = node;
  vector.clearRanges();
  vector.takeRangesOf(node);
  if (vector.output(outFile))
    nBasicVectors++;
  else
    fprintf(stderr, "Warning: non-empty vector but output failed for node type %d at node %p\n", node->type,
            static_cast<void*>(node));
}

std::unique_ptr<TreeVector> TraVecOutput::countedVector(Tree* node) {
  std::unique_ptr<TreeVector> vector;
  if (spareVectors.empty()) {
    vector = std::make_unique<TreeVector>(config.parseTree);
    workingVectorsMade++;
  } else {
    vector = std::move(spareVectors.back());
    spareVectors.pop_back();
    // A pooled vector still holds the counts of the last node it served.
    vector->clearVector();
  }
  counter.addSubtree(node, *vector);
  return vector;
}

void TraVecOutput::keepForReuse(std::unique_ptr<TreeVector> vector) {
  // The vector is null when the heavy child has taken it from the frame.
  if (vector != nullptr) spareVectors.push_back(std::move(vector));
}

// An atomic node is written, never entered.
TraVecOutput::Frame TraVecOutput::enter(Tree* node, std::unique_ptr<TreeVector> vector) {
  // The record must be written before the vector moves into the frame, from which the heavy child
  // may take it.
  if (isWritten(node)) write(node, *vector);
  Frame frame{node, std::move(vector), nullptr, 0};
  if (config.isAtomic(node)) {
    // Starting past the last child makes the walk pop this frame at its next step.
    frame.nextChild = node->children.size();
    return frame;
  }
  // The strict comparison keeps the first of equals: with children of 5, 9 and 9 tokens the second
  // is heavy.
  for (Tree* child : node->children)
    if (child != nullptr && (frame.heavy == nullptr || child->tokenCount > frame.heavy->tokenCount))
      frame.heavy = child;
  return frame;
}

// The parent's vector less the parent itself and its other children.
std::unique_ptr<TreeVector> TraVecOutput::vectorOfHeavyChild(Frame& parent) {
  // This leaves parent.vector null, so it works once per frame.
  std::unique_ptr<TreeVector> vector = std::move(parent.vector);
  if (!config.isSkippable(parent.node)) config.decreaseVecCounters(parent.node, vector.get());
  for (Tree* child : parent.node->children)
    if (child != nullptr && child != parent.heavy) counter.removeSubtree(child, *vector);
  return vector;
}

void TraVecOutput::writeBasicVectors(Tree* root) {
  if (root == nullptr || !mayHoldWritten(root)) return;
  std::vector<Frame> stack;
  stack.push_back(enter(root, countedVector(root)));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.nextChild == top.node->children.size()) {
      keepForReuse(std::move(top.vector));
      stack.pop_back();
      continue;
    }
    Tree* child = top.node->children[top.nextChild++];
    // If the heavy child is skipped here, so are its siblings, which hold no more tokens; the
    // vector then stays in the frame until the pop.
    if (child == nullptr || !mayHoldWritten(child)) continue;
    std::unique_ptr<TreeVector> vector = child == top.heavy ? vectorOfHeavyChild(top) : countedVector(child);
    // The push may move the frames in memory, so top must not be used after it.
    stack.push_back(enter(child, std::move(vector)));
  }
}

void TraVecOutput::multipleWriteBasicVectors(Tree* root) {
  int tokens = config.mergeTokens;
  config.mergeTokens = multiTokensFirst;
  writeBasicVectors(root);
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
  // Both parameters are set before the reset, so the reset and the run see the same values.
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
    // With 30, 50 and 100 the passes use 30, 50 and 80; the next sum, 130, ends the series here.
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
