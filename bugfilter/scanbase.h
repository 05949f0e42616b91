// The bug filter's engine: the clone record, the parse cache, the mapping of
// token ranges onto trees, and the pipeline the rule sets plug into.
#pragma once

#include <regex.h>

#include <functional>
#include <istream>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bugfilter/parsecache.h"
#include "cloneline/cloneline.h"
#include "languages/language.h"
#include "parsetree/synmodel.h"


/// One clone of a cluster, read from one cluster line: its fields, and the
/// line as read, which the report repeats.
struct _ClonePointT : CloneLine {
  std::string text;  ///< the whole line, without its line break

  _ClonePointT() = default;
  /// A clone not read from a line: its text is the line written for it.
  explicit _ClonePointT(const CloneLine& clone) : CloneLine(clone), text(writeCloneLine(clone)) {}

  /// Fills the record from line as the cluster-line patterns match it; true
  /// when the line names a file. Null, empty and line-feed-led lines change
  /// nothing. The patterns are not run: read matches as they do.
  bool parse(char* line, regex_t* patterns, int count);
  /// parse on a line that need not be writable: the one reader of clone lines.
  bool read(const char* line);
  /// The line as an HTML row linking the file and its lines.
  std::ostream& out2html(std::ostream& out);
  /// The line as read, with only its file and line part turned into links.
  std::ostream& out2html0(std::ostream& out);
  /// The record as XML attribute assignments, without node_num.
  std::ostream& out2xml(std::ostream& out);
};

/// Text made safe for HTML and XML element content and quoted attribute values.
std::string escapeMarkup(const std::string& text);
/// A relative path for a link: everything but the characters of a plain path
/// percent-encoded, so no name can start a scheme or leave the attribute.
std::string encodeForLink(const std::string& file);

/// Writes the line as it was read, without a line break.
std::ostream& operator<<(std::ostream& out, const _ClonePointT& clone);

/// Where a clone sits: null context_node_begin means its file has no tree.
struct _CloneContextT {
  Tree* context_node_begin;
  Tree* context_node_end;
};

/// Indices of TokenTreeMap::clonePatterns().
enum {
  ENUM_CLONE_INDEX = 0,
  ENUM_CLONE_DIST,
  ENUM_CLONE_FILE,
  ENUM_CLONE_LINE,
  ENUM_CLONE_OFFSET,
  ENUM_CLONE_TBID,
  ENUM_CLONE_TEID,
  ENUM_CLONE_NODE_KIND,
  ENUM_CLONE_NODE_NUM,
  ENUM_CLONE_nVARs,
  CLONE_PATTERN_COUNT
};

/// The classes of contexts a ranking counts, as tests on a context node; a
/// null test is a class the language lacks (C has no exception contexts,
/// only Java has synchronized blocks).
struct ContextClasses {
  using Test = bool (*)(const NodeKinds& kinds, Tree* context);
  Test ifLike;
  Test isSwitch;  ///< among the if-like ones
  Test control;   ///< constructs that make an if nested
  Test loop;
  Test synchronized;
  Test exception;
};

/// How many of a cluster's contexts fall into each class.
struct ContextCounts {
  int ifLike = 0;        // A: if-like contexts
  int switches = 0;      // E
  int nestedIfs = 0;     // C: ifs whose enclosing context is a control construct
  int ifsInLoops = 0;    // B: if-like contexts whose enclosing context is a loop
  int loops = 0;         // H
  int synchronized = 0;  // S
  int exceptions = 0;    // D
  int others = 0;        // G
};

/// The ranking code of the counts of a cluster of clones: 3 some but not all
/// in synchronized blocks, 2 likewise in exception contexts, then 4, -5 and 6
/// for if-like contexts without loops, 1 and 0 with loops, -2 and -4 for
/// loops only, -8 for nothing conditional.
int rankingCode(const ContextCounts& counts, int clones);

/// The null-terminated contextual kinds of the C rules: every if, loop and
/// switch statement, and function definitions.
extern const char** const cCxtNodes;

/// The engine. It reads one cluster at a time into clones(), parses each
/// clone's file once (the parse cache outlives the clusters), and runs the
/// rules, which a rule set replaces through the virtual slots below; the
/// rules call each other only through those slots. The base class carries
/// the C rules: construct it with cCxtNodes for C trees.
///
/// Calling order: id_init(), init_shared_data(), construction, initNodes,
/// then per cluster createFN2Tree (or readCluster and runRules), reading
/// filterMask() and buggyScores(), and optionally outputCluster.
class TokenTreeMap {
 public:
  /// The parse cache: each file parsed once per engine with parseFile,
  /// kept for every later cluster, a failure remembered too. Its trees are
  /// never deleted: they live until the process ends.
  ParseCache& parseCache() { return fn2tree; }
  /// The clones of the cluster read (readCluster) or added, in order.
  const std::vector<_ClonePointT>& clones() const { return clone_buffer; }
  /// Appends a clone to the cluster the rules run on.
  void addClone(_ClonePointT clone) { clone_buffer.push_back(std::move(clone)); }
  /// Bit 0: contexts differ; bit 1: conditions differ; bit 2: numbers of
  /// variables differ (a set bit: that filter let the cluster through).
  unsigned int filterMask() const { return filter_mask; }
  /// [0] ranking code, [1] variable-count difference, [2] line gap,
  /// [3] if-like contexts directly in a loop, [4] unused.
  const int* buggyScores() const { return buggy_scores; }
  /// Puts the results outputCluster writes, as runRules leaves them.
  void setResults(unsigned int filterMask, const int (&buggyScores)[5]);
  /// The cluster-line patterns, by the ENUM_CLONE_ indices; compiled by init_shared_data.
  static regex_t* clonePatterns() { return clone_patterns; }

  /// Compiles clonePatterns(); once per process, before any line is parsed.
  static bool init_shared_data();

  /// The engine for trees of language, which reads each clone's file with it.
  explicit TokenTreeMap(const Language& language);
  /// The engine for trees of the registry kinds: with language null (trees
  /// built by hand) it reads no file. The contextual kinds are sized by the
  /// registry, so construct it once the registry is filled.
  explicit TokenTreeMap(const NodeKinds& kinds, const Language* language = nullptr);
  TokenTreeMap(const TokenTreeMap&) = delete;
  TokenTreeMap& operator=(const TokenTreeMap&) = delete;

  /// Marks the null-terminated names contextual; true when one was unknown.
  bool initNodes(const char* const* names);
  /// Loads one file with the engine's language; null (with a message) on failure.
  ParseTree* parseFile(const char* path);
  /// The language whose trees the rules read; null for trees built by hand.
  const Language* language() const { return language_; }
  /// The registry of the grammar whose kinds the rules name.
  const NodeKinds& kinds() const { return kinds_; }
  /// The smallest node holding both end tokens of range; the root when either
  /// token is missing; null without a tree.
  Tree* tokenRange2Tree2(std::pair<long, long> range, ParseTree* tree);
  /// A second mapping: the node below which two children meet the range.
  Tree* tokenRange2Tree1(std::pair<long, long> range, ParseTree* tree);
  Tree* tokenRange2TreeAux1(std::pair<long, long> range, Tree* node);
  /// Appends, in pre-order, every node of node's subtree whose range holds token.
  bool root2TokenAux(long token, Tree* node, std::list<Tree*>& path);
  /// The chain from the root down to token, owned by the caller; null if none.
  std::list<Tree*>* root2Token(long token, ParseTree* tree);

  bool parseClonePoint(char* line, _ClonePointT* p);
  void clearBuffer();
  /// Forgets the cached trees without deleting them, and what the engine
  /// found in them.
  void clearMap();
  /// The rank line and every clone line of the cluster.
  std::ostream& outputCluster(std::ostream& out);

  /// Reads clone lines up to an empty line or the end of in into the buffer.
  void readCluster(std::istream& in);
  /// Runs the three filters and the ranking on the buffer.
  void runRules();

  // The virtual slots, in this order.
  /// Reads a cluster from standard input and runs the rules on it.
  virtual void createFN2Tree();
  virtual bool isContextual(Tree* node);
  /// The clone's covering node and that node's parent.
  virtual _CloneContextT getContext1(std::pair<long, long> range, std::string& file);
  /// The nearest contextual node at or above where the clone's search starts.
  virtual _CloneContextT getContext2(std::pair<long, long> range, std::string& file);
  virtual Tree* getContextNode(Tree* n);
  /// The context that encloses the context n, or null.
  virtual Tree* getContextParent(Tree* n);
  /// The operator at the top of the expression n.
  virtual Tree* get_conditional_operator(Tree* n);
  /// Whether two conditions with this operator must match as whole trees.
  virtual bool isMainOperator(Tree* n);
  /// The condition guarding the context n, or null.
  virtual Tree* get_condition_within(Tree* n);
  virtual bool compareConditionalOperators(_CloneContextT& a, _CloneContextT& b);
  virtual bool isAnyFiltered();
  virtual bool isAllFiltered();
  /// A filter answers true when the clones agree (the cluster is filtered out).
  virtual bool filter1();
  virtual bool filter2();
  /// Agreement in the number of variables; also measures the clones' line gap.
  virtual bool filter3();
  /// The ranking code of the clones' contexts.
  virtual int buggy1();

  virtual ~TokenTreeMap();

  bool compareContext1(_CloneContextT& a, _CloneContextT& b);
  /// C contexts by class: if and switch; while and for; else the kind.
  bool compareCContext2(_CloneContextT& a, _CloneContextT& b);
  bool compareCConditions(_CloneContextT& a, _CloneContextT& b);

 private:
  ParseCache fn2tree;
  std::vector<_ClonePointT> clone_buffer;
  unsigned int filter_mask = 0;
  int buggy_scores[5] = {0, 0, 0, 0, 0};
  std::vector<bool> contextual_kinds;
  /// The contexts getContext2 found for token ranges of cached trees.
  std::map<std::tuple<ParseTree*, long, long>, Tree*> found_contexts;
  /// For nodes that searchContext's walk passed, the context it found above
  /// them: clones deep in one long statement list share the climb through
  /// the list's levels, and it is made once.
  std::unordered_map<Tree*, Tree*> context_above;

  static regex_t clone_patterns[CLONE_PATTERN_COUNT];

 protected:
  const Language* language_;
  const NodeKinds& kinds_;

  /// The context search every getContext2 shares: from the start node
  /// upwards, the first node isContext accepts; the root when none does.
  _CloneContextT searchContext(std::pair<long, long> range, std::string& file,
                               const std::function<bool(Tree*)>& isContext);
  /// searchContext's walk, on a tree that exists.
  Tree* climbToContext(ParseTree* tree, std::pair<long, long> range, const std::function<bool(Tree*)>& isContext);
  /// The nearest node above the context n (through getContextNode) that
  /// isContext accepts; null when none does.
  Tree* enclosingContext(Tree* n, const std::function<bool(Tree*)>& isContext);
  /// Groups the clones by same() on their contexts; true for at most one group.
  bool fallsIntoOneGroup(const std::function<bool(_CloneContextT&, _CloneContextT&)>& same);
  _CloneContextT contextOf(_ClonePointT& clone);
  /// Counts the context of every clone that has one, with its enclosing
  /// context (getContextParent), into classes; records B when the cluster
  /// mixes if-like and loop contexts, and returns the ranking code.
  int rankContexts(const ContextClasses& classes);
  /// The two contexts' conditions compared as whole trees.
  bool compareConditions(_CloneContextT& a, _CloneContextT& b);
};

/// Loads path with language on the calling thread (tokens numbered from 1),
/// as TokenTreeMap::parseFile does; null (with a message) on failure.
/// Threads may load side by side.
ParseTree* parseAndNumber(const Language& language, const char* path);

/// Whether a cluster with these results is written: some filter let it
/// through, the ranking does not reject it, and its copies are alike in
/// their variables and lie apart.
bool isClusterReported(unsigned int filterMask, const int* buggyScores);
