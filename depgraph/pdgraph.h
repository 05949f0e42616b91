// Dependence graphs: nodes with named attributes and directed edges, and the
// graphs (whole programs, slices, threads, syntax graphs) that hold them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

/// Attribute names of a graph and the small ids its nodes store them under.
class NameMap {
 public:
  /// The id of name, or -1 when the name is not registered.
  int getID(const std::string& name) const;
  /// The id of name, registering the name first when it is new.
  int addName(const std::string& name);
  /// The name of id, or the invalid name when no name has that id.
  const std::string& getName(int id) const;
  int size() const { return static_cast<int>(names.size()); }

  /// Stands for a missing attribute or name wherever a text is returned.
  static const std::string& getInvalidName();

 private:
  std::map<std::string, int> ids;
  std::vector<std::string> names;
};

/// One node of a dependence or syntax graph.
///
/// Nodes are shared: a slice holds the very nodes of the graph it was cut
/// from. A node is made by a graph (Graph::createNode), counted once by every
/// graph that holds it, and freed when the last of them is deleted; freeing
/// it removes it from the edge lists of the nodes that survive it, so no
/// edge ever leads to a freed node. Nobody deletes a node directly.
class GraphNode {
 public:
  std::string name;
  std::vector<GraphNode*> successors;    ///< targets of the outgoing edges, in order added
  std::vector<GraphNode*> predecessors;  ///< sources of the incoming edges, in order added

  GraphNode(const GraphNode&) = delete;
  GraphNode& operator=(const GraphNode&) = delete;

  /// The value stored under an attribute id, or the invalid name.
  std::string getAttribute(int id) const;
  void setAttribute(int id, const std::string& value);
  /// Adds the edge this -> target to both nodes' lists.
  void addSuccessor(GraphNode* target);

 private:
  friend class Graph;
  explicit GraphNode(const std::string& name) : name(name) {}
  ~GraphNode() = default;

  std::map<int, std::string> attributes;
  int holders = 0;  ///< number of graphs whose collection holds this node
};

/// A set of shared nodes with the description of the program it stands for.
/// Graphs live on the heap and are released with delete; see GraphNode for
/// who frees the nodes.
class Graph {
 public:
  // The description that slices and threads copy from their source graph.
  std::string name;                     ///< what the graph stands for, e.g. a function
  std::string fileName;                 ///< the source file it was built from
  NameMap nameMap;                      ///< the attribute names of the nodes' attributes
  std::map<int, std::string> idNames;   ///< names for numbers the attributes hold

  Graph() = default;
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
  ~Graph();

  /// A new node, held by this graph.
  GraphNode* createNode(const std::string& name);
  /// Adds a node made by any graph; a node already held is not added twice.
  /// Attributes are stored by id and read through this graph's name map, so
  /// a graph that takes another's nodes copies that one's description first.
  void addNode(GraphNode* node);
  bool hasNode(GraphNode* node) const { return members.count(node) != 0; }
  int nodeCount() const { return static_cast<int>(nodes.size()); }
  /// The node collection, in the order the nodes were added.
  const std::vector<GraphNode*>& getNodes() const { return nodes; }

  GraphNode* getEntry() const { return entry; }
  void setEntry(GraphNode* node) { entry = node; }
  /// The node a tree of the graph is built from: the entry node when one is
  /// set; otherwise the first node that no node of the graph points to, or
  /// failing that the first node, which then becomes the entry. Null for a
  /// graph without nodes.
  GraphNode* updateEntriesForTree();

  /// Copies name, fileName, nameMap and idNames from source, in that order.
  void copyDescription(const Graph& source);

  /// The id of an attribute name, or -1 when no node can have it.
  int getAttributeID(std::string attribute) const { return nameMap.getID(attribute); }
  /// The node's value of the named attribute, or the invalid name.
  std::string getNodeAttribute(std::string attribute, GraphNode* node) const;
  void setNodeAttribute(const std::string& attribute, GraphNode* node, const std::string& value);

  /// The nodes ordered by the numbers of the named attribute (as getNumbers
  /// reads them at '-'): "7" before "7-9" before "12". Nodes without such
  /// numbers come last; ties keep the collection order.
  std::vector<GraphNode*> reorderNodes(std::string attribute) const;

  /// A new graph with a's nodes that b holds, in a's order, a's description,
  /// and a's entry when that is among them. The caller deletes it.
  static Graph* intersect(Graph* a, Graph* b);
  /// A new graph with a's nodes followed by b's others, a's description, and
  /// a's entry (b's when a has none). The caller deletes it.
  static Graph* combine(Graph* a, Graph* b);

 private:
  std::vector<GraphNode*> nodes;
  std::unordered_set<GraphNode*> members;
  GraphNode* entry = nullptr;

  static void freeNodes(const std::vector<GraphNode*>& released);
};

/// The numbers of text split at separator, in order. Empty when a piece is
/// not a decimal int, so "7-x" and "-7" (read at '-') hold no numbers.
std::vector<int> getNumbers(std::string& text, char separator);

/// Every line from the smallest to the largest of numbers ("7-9-11" denotes
/// 7 to 11). A span of more lines than any source file holds (over
/// maxEnumeratedSpan) stands for the listed numbers only, so that a broken
/// line text cannot exhaust memory.
std::set<int> enumerateNumers(std::vector<int>& numbers);
constexpr long maxEnumeratedSpan = 1L << 20;
