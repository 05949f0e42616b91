#include "depgraph/depfold.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <iostream>
#include <sstream>
#include <unordered_set>

const std::string& GraphTreeMapper::getFakeTypeName() {
  static const std::string fakeTypeName = "<FAKE_TYPE>";
  return fakeTypeName;
}

int& GraphTreeMapper::getFakeTypeID() {
  static int fakeTypeID = -1;
  return fakeTypeID;
}

namespace {

std::ostream& warnAbout(GraphNode* node) {
  return std::cerr << "Warning: GraphTreeMapper::copySubtrees: node (" << static_cast<void*>(node)
                   << ") ";
}

// A kind the vector passes can index their tables with. No registry, or an
// empty one, checks nothing: the kinds are then the caller's own.
bool isRegisteredKind(const NodeKinds* kinds, int kind) {
  return kinds == nullptr || kinds->id2name.empty() || kinds->id2name.count(kind) != 0;
}

int kindOf(GraphNode* node, Graph* ast, const NodeKinds* kinds) {
  std::string text = ast->getNodeAttribute("type", node);
  if (text == NameMap::getInvalidName()) return GraphTreeMapper::getFakeTypeID();
  std::istringstream in(text);
  int kind = 0;
  char rest = 0;
  if (in >> kind && !(in >> rest) && isRegisteredKind(kinds, kind)) return kind;
  warnAbout(node) << "has invalid type: " << text << "\n";
  return GraphTreeMapper::getFakeTypeID();
}

// A node of the given kind whose range matches no line until lines are set
// or its children widen it.
NonTerminal* emptyRangeNode(int kind) {
  NonTerminal* tree = new NonTerminal(kind);
  tree->max = -1;
  tree->min = INT_MAX;
  return tree;
}

void setLines(NonTerminal* tree, const std::vector<int>& numbers, const std::string& lineText,
              GraphNode* node) {
  if (numbers.empty()) return;
  tree->min = numbers[0];
  tree->max = numbers.size() == 1 ? numbers[0] : numbers[1];
  if (numbers.size() > 2) warnAbout(node) << "has more than two line numbers: " << lineText << "\n";
}

NonTerminal* makeWholeGraphNode(GraphNode* node, Graph* ast, const NodeKinds* kinds) {
  NonTerminal* tree = emptyRangeNode(kindOf(node, ast, kinds));
  std::string lineText = ast->getNodeAttribute("line", node);
  if (lineText == NameMap::getInvalidName()) return tree;
  std::vector<int> numbers = getNumbers(lineText, '-');
  if (numbers.empty()) warnAbout(node) << "has invalid line numbers: " << lineText << "\n";
  setLines(tree, numbers, lineText, node);
  return tree;
}

// Whether a line from the smallest to the largest of numbers (the lines
// enumerateNumers denotes) is among lines.
bool meetsLines(const std::vector<int>& numbers, const std::set<int>& lines) {
  if (numbers.empty()) return false;
  auto [lowest, highest] = std::minmax_element(numbers.begin(), numbers.end());
  auto touched = lines.lower_bound(*lowest);
  return touched != lines.end() && *touched <= *highest;
}

void adopt(Tree* parent, const std::vector<Tree*>& trees) {
  for (Tree* tree : trees) {
    parent->addChild(tree);
    tree->parent = parent;
  }
}

NonTerminal* fakeRootOver(const std::vector<Tree*>& trees) {
  NonTerminal* root = emptyRangeNode(GraphTreeMapper::getFakeTypeID());
  adopt(root, trees);
  root->lineRangeUpdate();
  return root;
}

// A graph node on the explicit stack of a copy, with what it has built so far:
// its own tree node, or the trees of its descendants passed through it.
struct CopyFrame {
  GraphNode* node;
  NonTerminal* created;
  size_t next;
  std::vector<Tree*> passed;
};

// The frame's result goes to its parent frame, or to the caller's list.
void handUp(CopyFrame& done, CopyFrame* parent, std::vector<Tree*>& result) {
  std::vector<Tree*> trees;
  if (done.created != nullptr) {
    done.created->lineRangeUpdate();
    trees.push_back(done.created);
  } else {
    trees.swap(done.passed);
  }
  if (parent == nullptr)
    result.swap(trees);
  else if (parent->created != nullptr)
    adopt(parent->created, trees);
  else
    parent->passed.insert(parent->passed.end(), trees.begin(), trees.end());
}

}  // namespace

NonTerminal* GraphTreeMapper::makeTouchedNode(GraphNode* node, Graph* ast, std::set<int>& lines) {
  std::string lineText = ast->getNodeAttribute(attributeName, node);
  if (lineText == NameMap::getInvalidName()) return nullptr;
  std::vector<int> numbers = getNumbers(lineText, '-');
  if (!meetsLines(numbers, lines)) return nullptr;
  NonTerminal* tree = emptyRangeNode(kindOf(node, ast, kinds_));
  setLines(tree, numbers, lineText, node);
  return tree;
}

NonTerminal* GraphTreeMapper::makeNode(GraphNode* node, Graph* ast, std::set<int>* lines) {
  if (!ast->hasNode(node)) return nullptr;
  return lines == nullptr ? makeWholeGraphNode(node, ast, kinds_) : makeTouchedNode(node, ast, *lines);
}

// Depth first along successor edges, children in list order. The nodes on
// the current path are kept so that an edge back to one of them (a cycle,
// which a syntax graph should not have) is reported and not followed.
std::vector<Tree*> GraphTreeMapper::copyWalk(GraphNode* start, Graph* ast, std::set<int>* lines) {
  std::vector<Tree*> result;
  std::unordered_set<GraphNode*> onPath;
  std::vector<CopyFrame> stack;
  auto enter = [&](GraphNode* node) {
    NonTerminal* created = makeNode(node, ast, lines);
    if (node->predecessors.size() >= 2)
      std::cerr << "Warning: a supposed Tree node has more than one parent node: " << node->name
                << "\n-> Continue anyway; may cause undefined behavior.\n";
    onPath.insert(node);
    stack.push_back({node, created, 0, {}});
  };
  enter(start);
  while (!stack.empty()) {
    CopyFrame& top = stack.back();
    if (top.next < top.node->successors.size()) {
      GraphNode* child = top.node->successors[top.next++];
      if (onPath.count(child))
        warnAbout(top.node) << "has an edge back to " << child->name
                            << ", which closes a cycle: edge not followed\n";
      else
        enter(child);
      continue;
    }
    CopyFrame done = std::move(top);
    stack.pop_back();
    onPath.erase(done.node);
    handUp(done, stack.empty() ? nullptr : &stack.back(), result);
  }
  return result;
}

std::vector<Tree*> GraphTreeMapper::copySubtrees(GraphNode* astroot, Graph* ast) {
  assert(astroot!=NULL && ast!=NULL);
  return copyWalk(astroot, ast, nullptr);
}

std::vector<Tree*> GraphTreeMapper::copySubtrees(GraphNode* astroot, Graph* ast,
                                                 std::set<int>& lines) {
  assert(astroot!=NULL && ast!=NULL);
  return copyWalk(astroot, ast, &lines);
}

Tree* GraphTreeMapper::graph2tree(Graph* ast) {
  assert(ast!=NULL);
  GraphNode* entry = ast->updateEntriesForTree();
  if (entry == nullptr) return nullptr;
  std::vector<Tree*> trees = copySubtrees(entry, ast);
  if (trees.empty()) return nullptr;
  if (trees.size() == 1) return trees[0];
  return fakeRootOver(trees);
}

NonTerminal* GraphTreeMapper::graph2tree(Graph* pdg, Graph* ast) {
  assert(pdg!=NULL && ast!=NULL);
  int lineID = pdg->getAttributeID(attributeName);
  std::set<int> lines;
  for (GraphNode* node : pdg->getNodes()) {
    std::string text = node->getAttribute(lineID);
    if (text == NameMap::getInvalidName()) continue;
    std::vector<int> numbers = getNumbers(text, '-');
    std::set<int> touched = enumerateNumers(numbers);
    lines.insert(touched.begin(), touched.end());
  }
  GraphNode* entry = ast->updateEntriesForTree();
  if (entry == nullptr) return fakeRootOver({});
  return fakeRootOver(copySubtrees(entry, ast, lines));
}
