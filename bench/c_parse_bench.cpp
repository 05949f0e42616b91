// c-parse-bench [--functions OUT] LIST: loads every C file named in LIST (one
// path a line) on one thread, as kindred-vec loads it, and writes the counts
// and the time; with --functions, every function definition it read to OUT,
// "path<TAB>name<TAB>line<TAB>last line", the line the name's.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cparse/cfile.h"

namespace {

// The name of a function definition: the first identifier of the first
// function declarator outside its body (a pointer's declarator may wrap it).
Terminal* firstOfKind(Tree* root, int kind, int skipped) {
  std::vector<Tree*> pending{root};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    if (node->type == kind) return node->toTerminal();
    if (node->type == skipped) continue;
    for (auto at = node->children.rbegin(); at != node->children.rend(); ++at) pending.push_back(*at);
  }
  return nullptr;
}

Terminal* nameOf(Tree* function, int identifier, int declaratorKind, int body) {
  std::vector<Tree*> pending{function};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    if (node->type == declaratorKind) return firstOfKind(node, identifier, body);
    if (node->type == body) continue;
    for (auto at = node->children.rbegin(); at != node->children.rend(); ++at) pending.push_back(*at);
  }
  return nullptr;
}

// A definition a macro opens, `TEST_BEGIN(name) {`, reads as a type and a
// parenthesized declarator: named by its first word, as ctags names it.
Terminal* firstWord(Tree* function, int identifier, int typeName) {
  for (Tree* node = function; node != nullptr && !node->children.empty(); node = node->children.front())
    if (node->children.front()->type == identifier || node->children.front()->type == typeName)
      return node->children.front()->toTerminal();
  return nullptr;
}

void listFunctions(Tree* root, const std::string& path, std::ostream& out) {
  const NodeKinds& kinds = cKinds();
  int function = kinds.id("fndef"), identifier = kinds.id("IDENTIFIER"), typeName = kinds.id("TYPENAME");
  int declarator = kinds.id("function_declarator"), body = kinds.id("compound_statement");
  std::vector<Tree*> pending{root};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    if (node->type == function) {
      Terminal* name = nameOf(node, identifier, declarator, body);
      if (name == nullptr) name = firstWord(node, identifier, typeName);
      if (name != nullptr) out << path << '\t' << *name->value << '\t' << name->min << '\t' << node->max << '\n';
    }
    for (Tree* child : node->children) pending.push_back(child);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string functionsPath;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--functions") {
    functionsPath = argv[2];
    first = 3;
  }
  if (argc != first + 1) {
    std::cerr << "usage: c-parse-bench [--functions OUT] LIST" << std::endl;
    return 2;
  }
  std::ifstream list(argv[first]);
  std::vector<std::string> paths;
  for (std::string path; std::getline(list, path);)
    if (!path.empty()) paths.push_back(path);
  std::vector<std::string> texts;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  std::ofstream functions;
  if (!functionsPath.empty()) functions.open(functionsPath);
  long withLoss = 0, failed = 0, partsLost = 0, bytes = 0;
  double seconds = 0;
  for (size_t i = 0; i < paths.size(); i++) {
    std::string error;
    std::vector<std::string> leftOut;
    auto start = std::chrono::steady_clock::now();
    Tree* root = parseCText(texts[i], paths[i], &error, &leftOut);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes += static_cast<long>(texts[i].size());
    if (root == nullptr) {
      failed++;
      std::cerr << error << '\n';
      continue;
    }
    if (!leftOut.empty()) withLoss++;
    partsLost += static_cast<long>(leftOut.size());
    for (const std::string& line : leftOut) std::cerr << line << '\n';
    if (functions.is_open()) listFunctions(root, paths[i], functions);
    auto start2 = std::chrono::steady_clock::now();
    delete root;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start2).count();
  }
  std::printf("files %zu\nfailed %ld\nwith_parts_skipped %ld\nparts_skipped %ld\nbytes %ld\nseconds %.3f\n",
              paths.size(), failed, withLoss, partsLost, bytes, seconds);
  return 0;
}
