/*
 * Keeps dependence graphs whose nodes several graphs can hold at once, and parses the number lists
 * stored on them as text. A node files its attribute texts under small ids that a graph's name map
 * hands out, so access by name goes through a graph. Adding a node raises its holder count;
 * destroying a graph lowers it and frees, in one batch, the nodes that reach zero. Intersecting
 * and combining build new graphs over the same nodes and rely on that count.
 */
#include "depgraph/pdgraph.h"

#include <algorithm>
#include <charconv>

int NameMap::getID(const std::string& name) const {
  auto found = ids.find(name);
  return found == ids.end() ? -1 : found->second;
}

int NameMap::addName(const std::string& name) {
  // The new id is the current size, which is also the index the name gets in names, so the two
  // containers must grow together. With two names registered, a third gets id 2.
  auto [slot, added] = ids.emplace(name, size());
  if (added) names.push_back(name);
  return slot->second;
}

const std::string& NameMap::getName(int id) const {
  if (id < 0 || id >= size()) return getInvalidName();
  return names[id];
}

const std::string& NameMap::getInvalidName() {
  static const std::string invalidName = "<INVALID_NAME>";
  return invalidName;
}

std::string GraphNode::getAttribute(int id) const {
  auto found = attributes.find(id);
  return found == attributes.end() ? NameMap::getInvalidName() : found->second;
}

void GraphNode::setAttribute(int id, const std::string& value) { attributes[id] = value; }

void GraphNode::addSuccessor(GraphNode* target) {
  successors.push_back(target);
  target->predecessors.push_back(this);
}

Graph::~Graph() {
  // The whole batch is gathered before anything is freed, because freeNodes must tell dying
  // neighbours from surviving ones.
  std::vector<GraphNode*> released;
  for (GraphNode* node : nodes)
    if (--node->holders == 0) released.push_back(node);
  freeNodes(released);
}

// Edges between two released nodes vanish with them; a surviving neighbour
// has its lists filtered once, however many released nodes it touched, so
// that releasing the leaves of a hub costs the hub's degree, not its square.
void Graph::freeNodes(const std::vector<GraphNode*>& released) {
  std::unordered_set<GraphNode*> dying(released.begin(), released.end());
  std::unordered_set<GraphNode*> survivors;
  for (GraphNode* node : released) {
    for (GraphNode* next : node->successors)
      if (!dying.count(next)) survivors.insert(next);
    for (GraphNode* previous : node->predecessors)
      if (!dying.count(previous)) survivors.insert(previous);
  }
  auto isDying = [&dying](GraphNode* node) { return dying.count(node) != 0; };
  for (GraphNode* survivor : survivors) {
    std::erase_if(survivor->successors, isDying);
    std::erase_if(survivor->predecessors, isDying);
  }
  for (GraphNode* node : released) delete node;
}

GraphNode* Graph::createNode(const std::string& name) {
  GraphNode* node = new GraphNode(name);
  addNode(node);
  return node;
}

void Graph::addNode(GraphNode* node) {
  // Stopping here for a held node keeps holders at one per graph, matching the single decrement in
  // the destructor.
  if (!members.insert(node).second) return;
  nodes.push_back(node);
  node->holders++;
}

GraphNode* Graph::updateEntriesForTree() {
  // An entry once found is kept, even if nodes or edges added later would give another root.
  if (entry != nullptr || nodes.empty()) return entry;
  auto isRoot = [this](GraphNode* node) {
    return std::none_of(node->predecessors.begin(), node->predecessors.end(),
                        [this](GraphNode* previous) { return hasNode(previous); });
  };
  auto root = std::find_if(nodes.begin(), nodes.end(), isRoot);
  entry = root == nodes.end() ? nodes.front() : *root;
  return entry;
}

void Graph::copyDescription(const Graph& source) {
  name = source.name;
  fileName = source.fileName;
  nameMap = source.nameMap;
  idNames = source.idNames;
}

std::string Graph::getNodeAttribute(std::string attribute, GraphNode* node) const {
  return node->getAttribute(getAttributeID(attribute));
}

void Graph::setNodeAttribute(const std::string& attribute, GraphNode* node,
                             const std::string& value) {
  node->setAttribute(nameMap.addName(attribute), value);
}

std::vector<GraphNode*> Graph::reorderNodes(std::string attribute) const {
  struct Keyed {
    std::vector<int> numbers;
    GraphNode* node;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(nodes.size());
  for (GraphNode* node : nodes) {
    std::string text = getNodeAttribute(attribute, node);
    keyed.push_back({getNumbers(text, '-'), node});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // Empty lists tie with each other and follow all others, which keeps the order strict, as
    // sorting requires. The rest compare number by number, so {7, 9} precedes {12} although the
    // text "12" sorts before "7-9".
    if (a.numbers.empty() || b.numbers.empty()) return !a.numbers.empty() && b.numbers.empty();
    return a.numbers < b.numbers;
  });
  std::vector<GraphNode*> ordered;
  ordered.reserve(keyed.size());
  for (const Keyed& item : keyed) ordered.push_back(item.node);
  return ordered;
}

Graph* Graph::intersect(Graph* a, Graph* b) {
  Graph* common = new Graph;
  common->copyDescription(*a);
  for (GraphNode* node : a->nodes)
    if (b->hasNode(node)) common->addNode(node);
  // A null entry is never a member, so the result's entry then stays null.
  if (common->hasNode(a->entry)) common->entry = a->entry;
  return common;
}

Graph* Graph::combine(Graph* a, Graph* b) {
  Graph* both = new Graph;
  both->copyDescription(*a);
  both->entry = a->entry != nullptr ? a->entry : b->entry;
  for (GraphNode* node : a->nodes) both->addNode(node);
  for (GraphNode* node : b->nodes) both->addNode(node);
  return both;
}

std::vector<int> getNumbers(std::string& text, char separator) {
  std::vector<int> numbers;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    int number = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + end;
    auto [stop, failure] = std::from_chars(first, last, number);
    // One bad piece discards the numbers already read. For "7-", 7 is stored, start becomes 2, the
    // text's size, and the empty second piece fails; 99999999999 fails because it overflows int.
    if (first == last || failure != std::errc() || stop != last) return {};
    numbers.push_back(number);
    if (end == text.size()) return numbers;
    start = end + 1;
  }
}

std::set<int> enumerateNumers(std::vector<int>& numbers) {
  if (numbers.empty()) return {};
  auto [lowest, highest] = std::minmax_element(numbers.begin(), numbers.end());
  // The subtraction is done in long, since INT_MAX - INT_MIN does not fit an int.
  if (static_cast<long>(*highest) - *lowest >= maxEnumeratedSpan)
    return std::set<int>(numbers.begin(), numbers.end());
  std::set<int> lines;
  // The highest line is added after the loop; included in it, line++ would overflow when highest
  // is INT_MAX.
  for (int line = *lowest; line < *highest; line++) lines.insert(lines.end(), line);
  lines.insert(lines.end(), *highest);
  return lines;
}
