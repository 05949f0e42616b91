// Parsing Java source (Java 8 to 21) into kindred's parse trees. tree-sitter's
// Java grammar parses; the translation renames and reshapes its nodes into the
// vocabulary the Java bug-filter rules read (README.md lists the shapes).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "parsetree/synmodel.h"

/// The node kinds of Java trees and the load of a Java file. The kinds live in
/// the registry given at construction, which the trees' ParseTree points to.
/// One value serves every thread: each thread parses with a parser of its own.
class JavaGrammar {
 public:
  /// Registers every kind a Java tree can hold in kinds: a name it holds
  /// keeps its id, a new one is numbered on from its size; identifiers are
  /// "identifier" tokens. The registry must outlive this value and every
  /// tree it makes.
  explicit JavaGrammar(NodeKinds& kinds);
  ~JavaGrammar();
  JavaGrammar(const JavaGrammar&) = delete;
  JavaGrammar& operator=(const JavaGrammar&) = delete;

  /// Parses text, naming it `name` in messages. Returns the root (the caller
  /// owns it) with every node's line range, token count and NODE_TOKEN_RANGE
  /// set, tokens numbered from 1; or null with one line in *error,
  /// "name:line: what went wrong".
  Tree* parseText(const std::string& text, const std::string& name, std::string* error) const;

  /// Reads the file at path and parses it as parseText does; its text in
  /// *text when not null. Null with why in *error, as load gives it.
  Tree* parseFile(const std::string& path, std::string* error, std::string* text = nullptr) const;

  /// The whole load of one file: reads and parses it as parseText does and
  /// wraps the root in a ParseTree named by the path. Null on failure, with
  /// why in *error ("cannot open: ...", "cannot read: ..." or the parser's
  /// line) and *unreadable (when not null) telling a file that could not be
  /// read from one that does not parse.
  ParseTree* load(const std::string& path, std::string* error, bool* unreadable = nullptr) const;

  /// The id of a kind, -1 for a name Java trees never hold.
  int kind(const std::string& name) const;
  NodeKinds& kinds() const { return kinds_; }

  /// The kind names of identifier tokens.
  static const char* const kIdentifierKinds[];

  /// The translation tables (javatables.h, inside javaparse/).
  struct Tables;

 private:
  NodeKinds& kinds_;
  std::unique_ptr<Tables> tables_;
};

/// The process's Java grammar, its kinds in a registry of its own
/// (javaKinds()); made on first use.
const JavaGrammar& javaGrammar();
NodeKinds& javaKinds();

// The load through javaGrammar(), as plain functions.
ParseTree* loadJavaFile(const std::string& path, std::string* error, bool* unreadable);
Tree* parseJavaFile(const std::string& path, std::string* error, std::string* text);
Tree* parseJavaText(const std::string& text, const std::string& name, std::string* error);
