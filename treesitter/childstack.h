// What the tree-sitter front ends share in translating a syntax tree: a
// node's children without the extras (comments), gathered on one stack for
// the whole recursive translation, so that no level allocates its own list.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <vector>

class ChildStack {
 public:
  /// One node's children: the stack's entries [first, first + count).
  struct Span {
    size_t first, count;
  };

  ChildStack() = default;
  ~ChildStack() { ts_tree_cursor_delete(&cursor_); }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;

  /// Pushes node's children that are no extras, in source order.
  Span push(TSNode node) {
    Span kids{nodes_.size(), 0};
    ts_tree_cursor_reset(&cursor_, node);
    if (!ts_tree_cursor_goto_first_child(&cursor_)) return kids;
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor_);
      if (!ts_node_is_extra(child)) nodes_.push_back(child);
    } while (ts_tree_cursor_goto_next_sibling(&cursor_));
    kids.count = nodes_.size() - kids.first;
    return kids;
  }

  TSNode at(Span kids, size_t i) const { return nodes_[kids.first + i]; }

  /// Where the stack stands, and a return there once a level is done.
  size_t mark() const { return nodes_.size(); }
  void popTo(size_t mark) { nodes_.resize(mark); }

 private:
  TSTreeCursor cursor_ = ts_tree_cursor_new(TSNode{});
  std::vector<TSNode> nodes_;
};
