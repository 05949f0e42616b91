// What the system expects of the generated parser and of the token counters.
#pragma once

#include <cstdio>
#include <vector>

#include "parsetree/synmodel.h"
#include "parsetree/traversal.h"

class TraGenConfiguration;

// The generated parser. Its state is global to a thread: one parse at a time
// per thread, and threads may parse side by side (after id_init()).
extern thread_local FILE* phpin;
/// The tree of the last phpparse(), or null when parsing failed; the caller takes it over.
extern thread_local Tree* phproot;
int phpparse();
/// Resets every piece of scanner state and reads from f next.
void phprestart(FILE* f);
/// The PHP grammar's node-kind registry: every symbol of the grammar, tokens
/// and nonterminals alike, numbered as bison numbers them.
NodeKinds& phpKinds();
/// Fills phpKinds() with the grammar's symbols again. Only before threads
/// read it: programs call it first, and tests after giving it names of
/// their own; phpKinds() alone registers them on its first call.
void id_init();
/// The name that error messages give the stream in phpin (kept until set
/// again). Without one they name the path the stream was opened from.
void setParseFileName(const char* name);

/// Sets every node's tokenCount to the number of tokens in its subtree.
class TokenCounter final : public ParseTreeTraversal<Tree*, long> {
 public:
  TokenCounter() = default;
  /// The configuration plays no part in counting.
  explicit TokenCounter(TraGenConfiguration& config);
  /// Counts in a walk of its own in pre-order (the result is the framework's,
  /// without its hooks); other orders use the framework.
  long traverse(Tree* node, Tree* inh, t_traverseOrder order);
  bool skipNode(Tree* node, Tree* inh) override;
  bool skipSubTree(Tree* node, Tree* inh) override;
  Tree* evaluateInheritedAttribute(Tree* node, Tree* inh) override;
  long evaluateSynthesizedAttribute(Tree* node, Tree* inh, std::vector<long>& childResults) override;
};

/// Numbers the tokens consecutively in source order, the first one 1, and sets
/// every node's NODE_TOKEN_RANGE to its first and last token. A node without
/// tokens gets (next, next - 1), where next is the number of the token after
/// it: a range that holds no token and still lies within its parent's.
/// The numbering does not depend on the configuration, so every program that
/// parses a file numbers its tokens alike.
class TokenRangeCounter final : public ParseTreeTraversal<Tree*, long> {
 public:
  TokenRangeCounter() = default;
  explicit TokenRangeCounter(TraGenConfiguration& config);
  /// Restarts the numbering for a new tree.
  void reinit();
  /// Numbers in a walk of its own in pre-order (the result is the
  /// framework's, without its hooks); other orders use the framework.
  long traverse(Tree* node, Tree* inh, t_traverseOrder order);
  bool skipNode(Tree* node, Tree* inh) override;
  bool skipSubTree(Tree* node, Tree* inh) override;
  Tree* evaluateInheritedAttribute(Tree* node, Tree* inh) override;
  long evaluateSynthesizedAttribute(Tree* node, Tree* inh, std::vector<long>& childResults) override;

 private:
  long nextToken = 1;
};
