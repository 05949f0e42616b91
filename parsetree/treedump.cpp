// The two dump files of a parse tree: a numbered node and edge list (.grp)
// and a Graphviz graph (.dot).
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "parsetree/outputfile.h"
#include "parsetree/printable.h"
#include "parsetree/synmodel.h"

namespace {

// Numbers the subtree in pre-order from id and calls writeNode(node, number)
// for every node and writeEdge(parentNumber, childNumber) just before each
// child's subtree. Returns the next free number. Iterative, for deep trees.
template <typename NodeWriter, typename EdgeWriter>
long numberSubtree(Tree* top, long id, NodeWriter writeNode, EdgeWriter writeEdge) {
  struct Pending {
    Tree* node;
    long id;
    size_t next;
  };
  long nextId = id;
  writeNode(top, nextId++);
  std::vector<Pending> stack{{top, id, 0}};
  while (!stack.empty()) {
    Pending& parent = stack.back();
    if (parent.next == parent.node->children.size()) {
      stack.pop_back();
      continue;
    }
    Tree* child = parent.node->children[parent.next++];
    if (child == nullptr) continue;
    long childId = nextId++;
    writeEdge(parent.id, childId);
    writeNode(child, childId);
    stack.push_back({child, childId, 0});
  }
  return nextId;
}

// A double-quoted dot string: Graphviz reads every name, whatever it holds.
std::string dotQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c == '\n' ? ' ' : c;
  }
  return quoted + "\"";
}

// The words of one kind of dump file.
struct DumpKind {
  const char* suffix;
  const char* existsWarning;
  const char* openError;
  const char* writeError;
  const char* progress;
};

const DumpKind GRP = {".grp", "Warning: parse tree dump file exists already: ", "Error: cannot open dump file: ",
                      "Error: cannot write dump file: ", "# Dumping the parse tree to file: "};
const DumpKind DOT = {".dot", "Warning: parse tree dot file exists already: ", "Error: cannot open dot file: ",
                      "Error: cannot write dot file: ", "# Writing the parse tree to dot file: "};

// Opens base + suffix for writing unless it exists and may not be
// overwritten; null after the message. The file takes its name only when
// written whole (OutputFile), so that a failure leaves no half of a dump.
std::unique_ptr<OutputFile> openDump(const DumpKind& kind, const std::string& base, bool overwrite) {
  std::string path = base + kind.suffix;
  if (!overwrite && std::ifstream(path).is_open()) {
    fprintf(stderr, "%s%s ...skip\n", kind.existsWarning, printable(path).c_str());
    return nullptr;
  }
  auto out = std::make_unique<OutputFile>(path);
  if (!out->isOpen()) {
    fprintf(stderr, "%s%s\n", kind.openError, printable(path).c_str());
    return nullptr;
  }
  fprintf(stderr, "%s%s\n", kind.progress, printable(path).c_str());
  return out;
}

// Everything written must have reached the file.
bool closeDump(const DumpKind& kind, OutputFile& out) {
  if (out.commit()) return true;
  fprintf(stderr, "%s%s: %s\n", kind.writeError, printable(out.path()).c_str(), out.failure().c_str());
  return false;
}

}  // namespace

long Tree::dumpTree(std::ostream& out, long id, std::map<int, std::string>& idToName) {
  return numberSubtree(
      this, id,
      [&](Tree* node, long number) {
        out << "n " << number << " " << getTypeName(idToName, node->type) << " [min,max]=[" << node->min << ","
            << node->max << "] TC=" << node->tokenCount << "\n";
      },
      [&out](long parent, long child) { out << "e " << parent << " " << child << "\n"; });
}

long Tree::outputTree2Dot(std::ostream& out, long id, std::map<int, std::string>& idToName) {
  return numberSubtree(
      this, id,
      [&](Tree* node, long number) {
        out << "nodeid" << number << " [ type=" << node->type
            << ", typeName=" << dotQuoted(getTypeName(idToName, node->type)) << ", min=" << node->min
            << ", max=" << node->max << ", tokenCount=" << node->tokenCount << " ] ;\n";
      },
      [&out](long parent, long child) { out << "nodeid" << parent << " -> nodeid" << child << "\n"; });
}

bool ParseTree::dumpParseTree(const char* name, bool overwrite) {
  std::unique_ptr<OutputFile> out = openDump(GRP, name ? name : filename, overwrite);
  if (out == nullptr) return false;
  out->stream() << "# " << filename << "\n";
  if (root != nullptr) root->dumpTree(out->stream(), 1, *idToName);
  return closeDump(GRP, *out);
}

bool ParseTree::outputParseTree2Dot(const char* name, bool overwrite) {
  std::unique_ptr<OutputFile> out = openDump(DOT, name ? name : filename, overwrite);
  if (out == nullptr) return false;
  out->stream() << "# This graph is supposed to be a parse tree.\n";
  out->stream() << "digraph " << dotQuoted(filename) << " {\n";
  if (root != nullptr) root->outputTree2Dot(out->stream(), 1, *idToName);
  out->stream() << "}\n";
  return closeDump(DOT, *out);
}
