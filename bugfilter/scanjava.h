// The Java rule set of the bug filter, for a Java front end.
#pragma once

#include "bugfilter/scanbase.h"

/// The null-terminated contextual kinds of the Java rules: declarations of
/// classes, interfaces, constructors and methods, every control statement,
/// and the parts of exception handling.
extern const char** const javaCxtNodes;

/// Finds a Java clone's context, its condition (for a catch clause the
/// caught exception's declaration, for a throw the thrown expression, for a
/// synchronized block its lock) and the condition's operator, and ranks how
/// a cluster's contexts disagree; filter2, grouping by the kind of the
/// conditions' operators, is the C rules' own. Construct it with javaCxtNodes.
class TokenTreeMap_Java : public TokenTreeMap {
 public:
  using TokenTreeMap::TokenTreeMap;

  /// A declaration or exception part stands for the construct holding it.
  Tree* getContextNode(Tree* n) override;
  Tree* get_conditional_operator(Tree* n) override;
  bool isMainOperator(Tree* n) override;
  Tree* get_condition_within(Tree* n) override;
  /// Groups by context class: if and switch; for and while; catch and finally; else the kind.
  bool filter1() override;
  int buggy1() override;

  bool compareJContext2(_CloneContextT& a, _CloneContextT& b);
  bool compareJConditions(_CloneContextT& a, _CloneContextT& b);
};
