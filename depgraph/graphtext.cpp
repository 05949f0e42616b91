/*
 * Builds a graph from text in one pass. Each line is cut at '#', split at white space and handed
 * to a reader, which chooses a handler by the arrow or the keyword. Nodes are created at their
 * first mention, so edges, settings and the entry may come in any order. The first bad line ends
 * the reading: the half-built graph is deleted and the message gains the line number, and for
 * files the path in front of it.
 */
#include "depgraph/graphtext.h"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Builds one graph line by line; a node comes into being where it is first
// named.
class GraphReader {
 public:
  explicit GraphReader(Graph* graph) : graph(graph) {}

  /// Empty on success, otherwise what is wrong with the line.
  std::string readLine(const std::vector<std::string>& words) {
    // The arrow is tested before the keywords, so "node -> entry" is an edge between two nodes
    // with those names. words must not be empty; readGraph skips blank lines before calling.
    if (words.size() >= 2 && words[1] == "->") return readEdges(words);
    const std::string& keyword = words[0];
    if (keyword == "node") return readNode(words);
    if (keyword == "entry") return readEntry(words);
    if (keyword == "graph") return readDescription(words);
    if (keyword == "idname") return readIdName(words);
    return "expected node, an edge (a -> b), entry, graph or idname, not '" + keyword + "'";
  }

 private:
  // Borrowed: readGraph deletes it on failure or hands it to its caller.
  Graph* graph;
  std::map<std::string, GraphNode*> byName;

  GraphNode* named(const std::string& name) {
    // One emplace both looks up and reserves the slot, so createNode runs once per name and later
    // mentions get the same node.
    auto [slot, added] = byName.emplace(name, nullptr);
    if (added) slot->second = graph->createNode(name);
    return slot->second;
  }

  // Splits at the first '=', so "a=b=c" gives the key a and the value "b=c". The value may be
  // empty, the key may not.
  static bool splitSetting(const std::string& word, std::string& key, std::string& value) {
    size_t equals = word.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    key = word.substr(0, equals);
    value = word.substr(equals + 1);
    return true;
  }

  std::string readEdges(const std::vector<std::string>& words) {
    // Names stand at even positions and arrows at odd ones, so the word count is odd. The whole
    // line is checked before any edge is added.
    bool alternates = words.size() % 2 == 1;
    for (size_t i = 0; alternates && i < words.size(); i++)
      alternates = (words[i] == "->") == (i % 2 == 1);
    if (!alternates) return "an edge line is NAME -> NAME [-> NAME]...";
    // For "a -> b -> c", i = 2 links a to b and i = 4 links b to c. The left name is evaluated
    // before the argument, so nodes are created in reading order.
    for (size_t i = 2; i < words.size(); i += 2) named(words[i - 2])->addSuccessor(named(words[i]));
    return "";
  }

  std::string readNode(const std::vector<std::string>& words) {
    // An '=' in the first word means the name was left out, as in "node line=7".
    if (words.size() < 2 || words[1].find('=') != std::string::npos)
      return "node wants a name: node NAME [KEY=VALUE]...";
    GraphNode* node = named(words[1]);
    for (size_t i = 2; i < words.size(); i++) {
      std::string key, value;
      if (!splitSetting(words[i], key, value)) return "attribute wants KEY=VALUE, not '" + words[i] + "'";
      graph->setNodeAttribute(key, node, value);
    }
    return "";
  }

  std::string readEntry(const std::vector<std::string>& words) {
    if (words.size() != 2) return "entry wants one node name";
    graph->setEntry(named(words[1]));
    return "";
  }

  std::string readDescription(const std::vector<std::string>& words) {
    for (size_t i = 1; i < words.size(); i++) {
      std::string key, value;
      if (!splitSetting(words[i], key, value) || (key != "name" && key != "file"))
        return "graph settings are name=TEXT and file=TEXT, not '" + words[i] + "'";
      (key == "name" ? graph->name : graph->fileName) = value;
    }
    return "";
  }

  std::string readIdName(const std::vector<std::string>& words) {
    // Stays empty for a wrong word count as well as for an unreadable number, so the one check
    // below covers both and words[2] exists once it passes.
    std::vector<int> id;
    if (words.size() == 3) {
      std::string number = words[1];
      id = getNumbers(number, ' ');
    }
    if (id.empty()) return "idname wants a number and a name: idname NUMBER NAME";
    graph->idNames[id[0]] = words[2];
    return "";
  }
};

std::vector<std::string> wordsOf(const std::string& line) {
  // Without a '#', find returns npos and substr keeps the whole line. A '#' inside a value cuts it
  // too: "line=7#x" becomes "line=7".
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

Graph* readGraph(std::istream& in, std::string& error) {
  Graph* graph = new Graph;
  GraphReader reader(graph);
  std::string line;
  // Counts blank and comment lines as well, so the number in an error matches the line in the
  // text.
  for (long number = 1; std::getline(in, line); number++) {
    std::vector<std::string> words = wordsOf(line);
    if (words.empty()) continue;
    std::string problem = reader.readLine(words);
    if (problem.empty()) continue;
    error = std::to_string(number) + ": " + problem;
    delete graph;
    return nullptr;
  }
  return graph;
}

Graph* readGraphFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open";
    return nullptr;
  }
  Graph* graph = readGraph(in, error);
  // readGraph's "2: ..." becomes "path:2: ...".
  if (graph == nullptr) error = path + ":" + error;
  return graph;
}
