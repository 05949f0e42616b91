// For the bug filter's tests: trees written in a bracket notation that reads
// like the PHP it stands for, fixtures of our own, and clone lines pointing
// into either.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bugfilter/scanbase.h"
#include "testing/handtree.h"
#include "testing/registry.h"

/// Registers the PHP kinds the rules and the test trees name.
inline void registerPhpKinds() {
  registerNodeKinds({"start", "top_statement_list", "top_statement", "statement", "inner_statement_list",
                     "inner_statement", "unticked_statement", "unticked_function_declaration_statement",
                     "unticked_class_declaration_statement", "elseif_list", "new_elseif_list",
                     "else_single", "additional_catch", "additional_catches", "expr", "r_variable",
                     "variable", "rw_variable", "expr_without_variable", "internal_functions_in_yacc",
                     "for_expr", "non_empty_for_expr", "scalar", "T_IF", "T_ELSEIF", "T_ELSE", "T_WHILE",
                     "T_DO", "T_FOR", "T_SWITCH", "T_FOREACH", "T_TRY", "T_CATCH", "T_LIST", "T_ISSET",
                     "T_FUNCTION", "T_STRING", "T_VARIABLE", "T_LNUMBER", "T_ECHO", "T_IS_EQUAL", "'('",
                     "')'", "'{'", "'}'", "';'", "'='", "'<'", "'!'", "','", "T_INC"});
}

/// "[kind child ...]" is a node of kind with its children, a bare name a
/// token of that kind (its text is the name), and "@" in front of either
/// marks it. Token ranges are set as the range counter sets them.
struct TreeNotation {
  Tree* root = nullptr;
  std::vector<Tree*> marked;

  explicit TreeNotation(const std::string& text) {
    std::istringstream words(text);
    std::vector<Tree*> open;
    for (std::string word; words >> word;) {
      bool mark = word[0] == '@';
      if (mark) word.erase(0, 1);
      bool inner = word[0] == '[';
      if (inner) word.erase(0, 1);
      size_t closing = 0;
      while (!word.empty() && word.back() == ']' && word != "']'") {
        word.pop_back();
        closing++;
      }
      Tree* made = inner ? node(word, {}) : tok(word, word.c_str(), 1);
      if (mark) marked.push_back(made);
      if (!open.empty()) {
        open.back()->addChild(made);
        made->parent = open.back();
      }
      if (root == nullptr) root = made;
      if (inner) open.push_back(made);
      for (; closing > 0; closing--) open.pop_back();
    }
    prepareTree(root);
  }
};

/// In a case whose answer is a node, the marked node; null when none is marked.
inline Tree* markedOrNull(const TreeNotation& t) { return t.marked.empty() ? nullptr : t.marked[0]; }

inline std::pair<long, long> rangeOf(Tree* node) {
  return *static_cast<std::pair<long, long>*>(node->attributes.at(NODE_TOKEN_RANGE));
}

/// A cluster line for a clone of file covering the tokens of range.
inline std::string cloneLine(const std::string& file, std::pair<long, long> range, long line = 1,
                             long offset = 1, int nvars = 1) {
  std::ostringstream text;
  text << "1\t\tdist:0\t\tFILE " << file << " LINE:" << line << ":" << offset << " NODE_KIND:0 nVARs:"
       << nvars << " NUM_NODE:1 TBID:" << range.first << " TEID:" << range.second;
  return text.str();
}

/// Runs the rules over one cluster: a clone line of file for each node.
inline void judgeClones(TokenTreeMap& rules, const std::string& file, const std::vector<Tree*>& clones) {
  std::string lines;
  for (Tree* clone : clones) lines += cloneLine(file, rangeOf(clone)) + "\n";
  std::istringstream in(lines);
  rules.readCluster(in);
  rules.runRules();
}

/// Hands tree to rules' parse cache as the tree of file.
inline void cacheTree(TokenTreeMap& rules, const std::string& file, Tree* root) {
  rules.parseCache().adopt(file, new ParseTree(root, typeCount(testKinds().id2name), &testKinds().id2name, &testKinds().name2id));
}

/// The path of a fixture of testdata/bugfilter/.
inline std::string fixturePath(const std::string& name) {
  const char* source = std::getenv("KINDRED_SOURCE_DIR");
  return std::string(source == nullptr ? ".." : source) + "/testdata/bugfilter/" + name;
}

/// The number of the first line of path that holds text; 0 when none does.
inline long lineHolding(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  long number = 0;
  for (std::string line; std::getline(in, line);) {
    number++;
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

/// The cluster line of a clone that is the smallest node covering the line of
/// file that holds marker; the file's tree comes from rules' parse cache.
inline std::string markerClone(TokenTreeMap& rules, const std::string& file, const std::string& marker) {
  ParseTree* tree = rules.parseCache().treeOf(file);
  if (tree == nullptr) return "no tree for " + file;
  long line = lineHolding(file, marker);
  Tree* covering = tree->line2Tree(line);
  if (covering == nullptr) return "no line holds " + marker;
  return cloneLine(file, rangeOf(covering), line);
}
