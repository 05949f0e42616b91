/*
 * Runs traversal passes over small hand-built trees and compares the log of callbacks with the
 * full expected sequence, so an extra, missing or reordered call fails a test just as a wrong
 * result does. The trees in the logged tests use distinct node kinds, which is how a log entry is
 * matched to its node. A second pass notes which inherited value reaches a node, where the two
 * orders differ. A third only counts nodes, which lets a very long chain be walked in both orders.
 */
#include "parsetree/traversal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every call as "operation:node kind", with -1 for a null node.
class CallRecorder : public ParseTreeTraversal<Tree*, long> {
 public:
  std::vector<std::string> calls;
  // No test tree holds a node of kind -100, so nothing is skipped or pruned until a test sets one
  // of these two fields.
  int skippedKind = -100;
  int prunedKind = -100;

  // Dereferences n without a check, which works because traverse() sends a null node to the two
  // defaults only.
  bool skipNode(Tree* n, Tree*) override {
    record("skipNode", n);
    return n->type == skippedKind;
  }
  bool skipSubTree(Tree* n, Tree*) override {
    record("skipSubTree", n);
    return n->type == prunedKind;
  }
  Tree* evaluateInheritedAttribute(Tree* n, Tree*) override {
    record("inh", n);
    return n;
  }
  // The number of child results becomes part of the entry: "syn2:1" is the node of kind 1
  // evaluated with two results.
  long evaluateSynthesizedAttribute(Tree* n, Tree*, std::vector<long>& results) override {
    record("syn" + std::to_string(results.size()), n);
    return n->type;
  }
  Tree* defaultInheritedAttribute(Tree* n, Tree* inh) override {
    record("defInh", n);
    return inh;
  }
  // Returns -1, not the 0 that the base class default gives for long, so a result also tells that
  // this override ran.
  long defaultSynthesizedAttribute(Tree* n, Tree*, std::vector<long>& results) override {
    record("defSyn" + std::to_string(results.size()), n);
    return -1;
  }

 private:
  void record(const std::string& operation, Tree* n) {
    calls.push_back(operation + ":" + std::to_string(n == nullptr ? -1 : n->type));
  }
};

// Kind 1 with children of kinds 2 and 3.
Tree* twoLeaves() {
  Tree* parent = new NonTerminal(1);
  parent->addChild(new NonTerminal(2));
  parent->addChild(new NonTerminal(3));
  return parent;
}

using Calls = std::vector<std::string>;

TEST(Traverse, NullRootGetsOnlyTheDefaults) {
  CallRecorder recorder;
  EXPECT_EQ(recorder.traverse(nullptr, nullptr, PREORDER), -1);
  EXPECT_EQ(recorder.calls, (Calls{"defInh:-1", "defSyn0:-1"}));
}

// skipNode is asked twice in one visit, before the inherited and before the synthesized step, so
// even a leaf costs five calls.
TEST(Traverse, LeafUnderPreorder) {
  NonTerminal leaf(7);
  CallRecorder recorder;
  EXPECT_EQ(recorder.traverse(&leaf, nullptr, PREORDER), 7);
  EXPECT_EQ(recorder.calls, (Calls{"skipNode:7", "inh:7", "skipSubTree:7", "skipNode:7", "syn0:7"}));
}

// Skipping swaps only the node's own two evaluations for the defaults. Both child results still
// arrive, hence "defSyn2:1" at the end.
TEST(Traverse, SkippedNodeStillVisitsItsChildren) {
  Tree* tree = twoLeaves();
  CallRecorder recorder;
  recorder.skippedKind = 1;
  recorder.traverse(tree, nullptr, PREORDER);
  EXPECT_EQ(recorder.calls, (Calls{"skipNode:1", "defInh:1", "skipSubTree:1",
                                   "skipNode:2", "inh:2", "skipSubTree:2", "skipNode:2", "syn0:2",
                                   "skipNode:3", "inh:3", "skipSubTree:3", "skipNode:3", "syn0:3",
                                   "skipNode:1", "defSyn2:1"}));
  delete tree;
}

// Pruning is the reverse of skipping: the node is evaluated itself, but with an empty result
// vector, hence "syn0:1".
TEST(Traverse, PrunedSubtreeGetsNoChildResults) {
  Tree* tree = twoLeaves();
  CallRecorder recorder;
  recorder.prunedKind = 1;
  recorder.traverse(tree, nullptr, PREORDER);
  EXPECT_EQ(recorder.calls, (Calls{"skipNode:1", "inh:1", "skipSubTree:1", "skipNode:1", "syn0:1"}));
  delete tree;
}

// The null child takes up a slot, so results keep the same indexes as children and the parent sees
// two. Unlike a null root, it gets no defaultInheritedAttribute call.
TEST(Traverse, NullChildGetsADefaultResultInItsPlace) {
  Tree* tree = new NonTerminal(1);
  tree->addChild(new NonTerminal(2));
  tree->addChild(nullptr);
  CallRecorder recorder;
  recorder.traverse(tree, nullptr, PREORDER);
  // The default for the null child sees the one result collected before it.
  EXPECT_EQ(recorder.calls, (Calls{"skipNode:1", "inh:1", "skipSubTree:1",
                                   "skipNode:2", "inh:2", "skipSubTree:2", "skipNode:2", "syn0:2",
                                   "defSyn1:-1", "skipNode:1", "syn2:1"}));
  delete tree;
}

// skipSubTree still runs on the way down, before the children. Both skipNode calls and the
// inherited step wait until the children are done.
TEST(Traverse, PostorderEvaluatesTheParentAfterItsChildren) {
  Tree* tree = twoLeaves();
  CallRecorder recorder;
  recorder.traverse(tree, nullptr, POSTORDER);
  EXPECT_EQ(recorder.calls, (Calls{"skipSubTree:1",
                                   "skipSubTree:2", "skipNode:2", "inh:2", "skipNode:2", "syn0:2",
                                   "skipSubTree:3", "skipNode:3", "inh:3", "skipNode:3", "syn0:3",
                                   "skipNode:1", "inh:1", "skipNode:1", "syn2:1"}));
  delete tree;
}

// Hands each node's own pointer down and collects what every node received.
class InheritedWitness : public ParseTreeTraversal<Tree*, long> {
 public:
  std::vector<std::pair<int, Tree*>> received;
  bool skipNode(Tree*, Tree*) override { return false; }
  bool skipSubTree(Tree*, Tree*) override { return false; }
  Tree* evaluateInheritedAttribute(Tree* n, Tree* inh) override {
    received.push_back({n->type, inh});
    return n;
  }
  long evaluateSynthesizedAttribute(Tree*, Tree*, std::vector<long>&) override { return 0; }
};

TEST(Traverse, ChildrenSeeTheInheritedValueOfTheirOrder) {
  Tree* tree = twoLeaves();
  InheritedWitness preorder;
  preorder.traverse(tree, nullptr, PREORDER);
  // received[0] is the parent, evaluated first; its child of kind 2 then gets the parent's own
  // pointer.
  EXPECT_EQ(preorder.received[1], std::make_pair(2, tree));
  InheritedWitness postorder;
  postorder.traverse(tree, nullptr, POSTORDER);
  // Here the child of kind 2 is evaluated first and gets the null passed to traverse(), because
  // its parent has no evaluated value yet.
  EXPECT_EQ(postorder.received[0], std::make_pair(2, static_cast<Tree*>(nullptr)));
  delete tree;
}

class NodeCounter : public ParseTreeTraversal<Tree*, long> {
  bool skipNode(Tree*, Tree*) override { return false; }
  bool skipSubTree(Tree*, Tree*) override { return false; }
  Tree* evaluateInheritedAttribute(Tree* n, Tree*) override { return n; }
  long evaluateSynthesizedAttribute(Tree*, Tree*, std::vector<long>& results) override {
    long sum = 1;
    for (long r : results) sum += r;
    return sum;
  }
};

TEST(Traverse, WalksAChainOfAMillionNodes) {
  const int depth = 1000000;
  Tree* root = new NonTerminal(0);
  Tree* last = root;
  // Starts at 1 because the root is already the first node; the chain ends up with exactly depth
  // nodes.
  for (int i = 1; i < depth; i++) {
    Tree* next = new NonTerminal(0);
    last->addChild(next);
    last = next;
  }
  NodeCounter counter;
  EXPECT_EQ(counter.traverse(root, nullptr, PREORDER), depth);
  EXPECT_EQ(counter.traverse(root, nullptr, POSTORDER), depth);
  delete root;
}

}  // namespace
