// The traversal framework every pass over a parse tree is written in.
#pragma once

#include <cstddef>
#include <vector>

#include "parsetree/synmodel.h"

enum t_traverseOrder { PREORDER = 0, POSTORDER = 1 };

/// Base of every pass over a tree. traverse() walks a subtree, handing an
/// inherited attribute (Inh, always Tree* here) down and a synthesized
/// attribute (T) up. For each non-null node, under PREORDER:
///
///   1. skipNode(node, inh)? inh = defaultInheritedAttribute : evaluateInheritedAttribute
///   2. unless skipSubTree(node, inh): each child c gets traverse(c, inh), a null
///      child gets defaultSynthesizedAttribute(null, inh, results so far)
///   3. skipNode(node, inh)? defaultSynthesizedAttribute : evaluateSynthesizedAttribute
///
/// POSTORDER visits the children first with the incoming inh and evaluates the
/// node's inherited attribute afterwards, for its own synthesized step only.
/// A null root gets only the two defaults. Passes usually override the four
/// pure operations and keep the defaults:
///
///   class NodeCounter : public ParseTreeTraversal<Tree*, long> {
///     bool skipNode(Tree*, Tree*) override { return false; }
///     bool skipSubTree(Tree*, Tree*) override { return false; }
///     Tree* evaluateInheritedAttribute(Tree* n, Tree*) override { return n; }
///     long evaluateSynthesizedAttribute(Tree*, Tree*, std::vector<long>& r) override {
///       long sum = 1; for (long c : r) sum += c; return sum; }
///   };
///
/// The walk keeps its own stack on the heap, so tree depth is bounded by memory,
/// not by the call stack; the order and number of calls are those of the
/// recursive walk described above.
template <typename Inh, typename T>
class ParseTreeTraversal {
 public:
  virtual ~ParseTreeTraversal() = default;
  virtual bool skipNode(Tree* node, Inh inh) = 0;
  virtual bool skipSubTree(Tree* node, Inh inh) = 0;
  virtual Inh evaluateInheritedAttribute(Tree* node, Inh inh) = 0;
  virtual T evaluateSynthesizedAttribute(Tree* node, Inh inh, std::vector<T>& childResults) = 0;
  virtual Inh defaultInheritedAttribute(Tree* node, Inh inh) { (void)node; return inh; }
  virtual T defaultSynthesizedAttribute(Tree* node, Inh inh, std::vector<T>& childResults) {
    (void)node; (void)inh; (void)childResults;
    return T();
  }

  T traverse(Tree* node, Inh inh, t_traverseOrder order);

 private:
  // One level of the walk: what the recursive version keeps in its locals.
  struct Frame {
    Tree* node;
    Inh inh;  // the evaluated inh under PREORDER, the incoming one under POSTORDER
    bool visitChildren;
    size_t nextChild = 0;
  };

  Frame enter(Tree* node, Inh inh, bool preorder);
  T leave(Frame& frame, std::vector<T>& childResults, bool preorder);
};

template <typename Inh, typename T>
typename ParseTreeTraversal<Inh, T>::Frame ParseTreeTraversal<Inh, T>::enter(Tree* node, Inh inh,
                                                                            bool preorder) {
  if (preorder)
    inh = skipNode(node, inh) ? defaultInheritedAttribute(node, inh)
                              : evaluateInheritedAttribute(node, inh);
  bool visitChildren = !skipSubTree(node, inh);
  return Frame{node, inh, visitChildren, 0};
}

template <typename Inh, typename T>
T ParseTreeTraversal<Inh, T>::leave(Frame& frame, std::vector<T>& childResults, bool preorder) {
  Inh inh = frame.inh;
  if (!preorder)
    inh = skipNode(frame.node, inh) ? defaultInheritedAttribute(frame.node, inh)
                                    : evaluateInheritedAttribute(frame.node, inh);
  if (skipNode(frame.node, inh)) return defaultSynthesizedAttribute(frame.node, inh, childResults);
  return evaluateSynthesizedAttribute(frame.node, inh, childResults);
}

template <typename Inh, typename T>
T ParseTreeTraversal<Inh, T>::traverse(Tree* node, Inh inh, t_traverseOrder order) {
  if (node == nullptr) {
    std::vector<T> none;
    inh = defaultInheritedAttribute(nullptr, inh);
    return defaultSynthesizedAttribute(nullptr, inh, none);
  }
  bool preorder = order == PREORDER;
  std::vector<Frame> stack;
  // The child results of each level, kept from one node to the next at the
  // same depth, so that a walk allocates per depth reached, not per node.
  std::vector<std::vector<T>> results(1);
  stack.push_back(enter(node, inh, preorder));
  for (;;) {
    Frame& top = stack.back();
    std::vector<T>& childResults = results[stack.size() - 1];
    if (top.visitChildren && top.nextChild < top.node->children.size()) {
      Tree* child = top.node->children[top.nextChild++];
      if (child == nullptr) {
        childResults.push_back(defaultSynthesizedAttribute(nullptr, top.inh, childResults));
        continue;
      }
      Frame entered = enter(child, top.inh, preorder);
      stack.push_back(entered);
      if (results.size() < stack.size()) results.emplace_back();
      results[stack.size() - 1].clear();
      continue;
    }
    T result = leave(top, childResults, preorder);
    stack.pop_back();
    if (stack.empty()) return result;
    results[stack.size() - 1].push_back(result);
  }
}

/// A pre-order walk of the subtree under root (not null) on a stack of its
/// own, for passes that need no attributes: enter(node) runs before the
/// node's children and returns what leave gets once they are done. Null
/// children are skipped.
template <typename Enter, typename Leave>
void walkSubtree(Tree* root, Enter&& enter, Leave&& leave) {
  using Entered = decltype(enter(root));
  struct Pending {
    Tree* node;
    Entered entered;
    size_t next;
  };
  std::vector<Pending> stack;
  stack.push_back({root, enter(root), 0});
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next < top.node->children.size()) {
      Tree* child = top.node->children[top.next++];
      if (child != nullptr) stack.push_back({child, enter(child), 0});
      continue;
    }
    leave(top.entered);
    stack.pop_back();
  }
}
