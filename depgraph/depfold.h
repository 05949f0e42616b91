// Turns a syntax graph (nodes with a node kind and lines, edges from a
// construct to its parts) into a parse tree, whole or restricted to the lines
// a slice touches.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "depgraph/pdgraph.h"
#include "parsetree/synmodel.h"

/// Builds NonTerminal trees from the "type" and line attributes of a syntax
/// graph. Graph nodes that get no tree node are passed through: the trees of
/// their descendants move up to the nearest created ancestor.
///
/// A node's kind is the number in its "type" text. A missing type, a text
/// that is not a number, or (once the registry is filled) a number that names
/// no registered kind gives the fake kind, whose id getFakeTypeID() holds and
/// which starts at -1: register "<FAKE_TYPE>" and store its id there before a
/// mapped tree goes to the vector passes, which index their tables by kind.
///
/// The walks keep their stack on the heap. A cycle in the syntax graph is
/// reported and the edge that closes it is not followed; a node reached along
/// several paths is copied once per path.
class GraphTreeMapper {
 public:
  /// attributeName names the attribute holding lines for the second form.
  /// kinds, when given, is the registry whose kinds the graph's type
  /// attributes must be (others are fake); without one any kind passes.
  explicit GraphTreeMapper(const std::string& attributeName, const NodeKinds* kinds = nullptr)
      : attributeName(attributeName), kinds_(kinds) {}

  /// The tree of the whole syntax graph; null when it yields no tree node.
  Tree* graph2tree(Graph* ast);
  /// A new root of the fake kind over the trees of the constructs of ast whose
  /// lines meet the lines of pdg's nodes; without children when none does.
  NonTerminal* graph2tree(Graph* pdg, Graph* ast);

  /// The trees built from node's subgraph: one node, or the trees its
  /// descendants yield when node itself has no counterpart in ast.
  std::vector<Tree*> copySubtrees(GraphNode* node, Graph* ast);
  /// The same, creating tree nodes only for graph nodes whose lines (in the
  /// attributeName attribute) meet lines.
  std::vector<Tree*> copySubtrees(GraphNode* node, Graph* ast, std::set<int>& lines);

  /// "<FAKE_TYPE>", the name to register the fake kind under.
  static const std::string& getFakeTypeName();
  /// The id every fake node gets, read afresh each time; -1 until set.
  static int& getFakeTypeID();

 private:
  std::string attributeName;
  const NodeKinds* kinds_;

  // The walk of both forms: lines is null for the first.
  std::vector<Tree*> copyWalk(GraphNode* start, Graph* ast, std::set<int>* lines);
  // The tree node of one graph node, or null when it gets none.
  NonTerminal* makeNode(GraphNode* node, Graph* ast, std::set<int>* lines);
  NonTerminal* makeTouchedNode(GraphNode* node, Graph* ast, std::set<int>& lines);
};
