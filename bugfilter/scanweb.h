// The PHP rule set of the bug filter.
#pragma once

#include <string>
#include <utility>

#include "bugfilter/scanbase.h"

/// Finds a PHP clone's context (the if, loop, switch, try, catch, function,
/// class or file around it), its condition and the condition's operator,
/// and ranks how a cluster's contexts disagree.
class ContextInconsistency_PHP : public TokenTreeMap {
 public:
  using TokenTreeMap::TokenTreeMap;

  /// The nearest context construct above the clone; plain statements are skipped.
  _CloneContextT getContext2(std::pair<long, long> range, std::string& file) override;
  Tree* getContextNode(Tree* n) override;
  Tree* getContextParent(Tree* n) override;
  Tree* get_conditional_operator(Tree* n) override;
  bool isMainOperator(Tree* n) override;
  Tree* get_condition_within(Tree* n) override;
  /// Groups by context class: ifs, elseifs and switches; while, do and for; else the kind.
  bool filter1() override;
  /// Groups by the shape of the contexts' conditions.
  bool filter2() override;
  int buggy1() override;

  bool comparePHPContext2(_CloneContextT& a, _CloneContextT& b);
  bool comparePHPConditions(_CloneContextT& a, _CloneContextT& b);

 protected:
  /// A contextual node that is not a plain statement.
  bool isContextConstruct(Tree* node);
};
