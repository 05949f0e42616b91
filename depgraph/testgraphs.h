// Helpers of the depgraph tests: graphs stated in the text format, and
// compact forms of what a test compares.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "depgraph/graphtext.h"
#include "depgraph/pdgraph.h"

inline Graph* graphOf(const std::string& text) {
  std::istringstream in(text);
  std::string error;
  Graph* graph = readGraph(in, error);
  EXPECT_NE(graph, nullptr) << error;
  return graph;
}

inline GraphNode* nodeNamed(Graph* graph, const std::string& name) {
  for (GraphNode* node : graph->getNodes())
    if (node->name == name) return node;
  ADD_FAILURE() << "no node " << name;
  return nullptr;
}

/// The names of nodes, blank-separated.
template <typename Nodes>
std::string namesOf(const Nodes& nodes) {
  std::string names;
  for (GraphNode* node : nodes) names += (names.empty() ? "" : " ") + node->name;
  return names;
}

inline std::string namesOf(Graph* graph) { return namesOf(graph->getNodes()); }

/// A graph of count nodes n0 -> n1 -> ... in one line each, built directly.
inline Graph* chainOf(int count) {
  Graph* chain = new Graph;
  GraphNode* previous = nullptr;
  for (int i = 0; i < count; i++) {
    GraphNode* node = chain->createNode("n" + std::to_string(i));
    chain->setNodeAttribute("type", node, "1");
    chain->setNodeAttribute("line", node, std::to_string(i + 1));
    if (previous != nullptr) previous->addSuccessor(node);
    previous = node;
  }
  return chain;
}
