#include "vectors/nodeclass.h"

#include <cassert>
#include <cstdio>

#include "vectors/featcount.h"
#include "vectors/genlog.h"

TraGenConfiguration::TraGenConfiguration(ParseTree* pt) : TraGenConfiguration(pt, 30, 1, 3) {}

// nodekinds is declared ahead of the flag vectors, so it is already set when they take their size
// from it.
TraGenConfiguration::TraGenConfiguration(ParseTree* pt, int mergeTokens, int mergeStride,
                                         int mergeLists)
    : parseTree(pt),
      nodekinds(pt->typeCount()),
      relevantKinds(nodekinds, false),
      outputtableKinds(nodekinds, false),
      atomicKinds(nodekinds, false),
      mergeableKinds(nodekinds, false),
      mergeTokens(mergeTokens),
      mergeLists(mergeLists),
      mergeStride(mergeStride) {
  init();
}

TraGenConfiguration::TraGenConfiguration(const char*) {}

namespace {

// Ids outside the flag vector come from a broken id list; they set nothing.
void setKinds(std::vector<bool>& flags, const std::vector<int>& ids) {
  // Flags are only set, never cleared: with five kinds, the list 0, 1, 1, 77 leaves flags 0 and 1
  // true.
  for (int id : ids)
    if (id >= 0 && id < static_cast<int>(flags.size())) flags[id] = true;
}

}  // namespace

void TraGenConfiguration::init() {
  generatorProgress("typeCount after init() = %d\n", parseTree->typeCount());
  setKinds(relevantKinds, parseTree->relevantNodeIds);
  setKinds(atomicKinds, parseTree->atomicNodeIds);
  setKinds(outputtableKinds, parseTree->valParentNodeIds);
  setKinds(mergeableKinds, parseTree->mergeableNodeIds);
  // A tree made from two bare maps has no registry to name its identifiers.
  identifierTypeId = parseTree->kinds == nullptr ? -1 : parseTree->getTypeID(parseTree->kinds->identifierTypeName);
}

bool TraGenConfiguration::isSkippable(Tree* astNode) {
  assert(astNode->type>=0 && astNode->type<nodekinds);
  return !relevantKinds[astNode->type];
}

bool TraGenConfiguration::isOutputtable(Tree* astNode) {
  assert(astNode->type>=0 && astNode->type<nodekinds);
  return outputtableKinds[astNode->type];
}

bool TraGenConfiguration::isAtomic(Tree* astNode) {
  assert(astNode->type>=0 && astNode->type<nodekinds);
  return atomicKinds[astNode->type];
}

bool TraGenConfiguration::isMergeable(Tree* node) {
  assert(node->type>=0 && node->type<nodekinds);
  return mergeableKinds[node->type];
}

// A tree built by the graph mapper can hold a non-terminal of the identifier
// kind; only a terminal has a text to record.
bool TraGenConfiguration::increaseVecCounters(Tree* n, TreeVector* tv) {
  // A refused kind returns before the variable is added, so a false result leaves nothing to undo.
  if (!tv->countKindAndRanges(n)) return false;
  if (n->type == identifierTypeId && n->isTerminal()) tv->addVariable(n->toTerminal()->value);
  return true;
}

// Call it only for a node whose increaseVecCounters returned true; nothing here checks that n was
// counted.
void TraGenConfiguration::decreaseVecCounters(Tree* n, TreeVector* tv) {
  tv->uncountKind(n);
  if (n->type == identifierTypeId && n->isTerminal()) tv->removeVariable(n->toTerminal()->value);
}
