/*
 * Checks the ids and links a serializer leaves on small trees. Each test runs a traversal, then
 * reads the records back from the nodes' attributes, where a node without a record is as telling
 * as one with the right numbers. The relevant-only serializer is tested throughout, and the base
 * class once for contrast.
 */
#include "vectors/linearize.h"

#include <gtest/gtest.h>

#include <utility>

#include "vectors/testtrees.h"

namespace {

using Ids = std::pair<long, long>;
using Links = std::pair<Tree*, Tree*>;

bool has(Tree* t, NodeAttributeName_t key) { return t->attributes.count(key) == 1; }
// The attribute must be present: at() throws for a node that got no ids.
Ids idsOf(Tree* t) { return *static_cast<Ids*>(t->attributes.at(NODE_SERIALIZED_ID)); }
Links linksOf(Tree* t) { return *static_cast<Links*>(t->attributes.at(NODE_SERIALIZED_NEIGHBOR)); }

TEST(TreeSerializer, NumbersInPostOrderAndLinksTheRelevantNodes) {
  SmallTree t;
  TraGenConfiguration config = t.config();
  RelevantNoAtomicParent_TreeSerializer serializer(config);
  // In post-order $a takes 0, $b 1, their group 2, the expression 3, the semicolon 4 and the
  // statement 5. The statement's low id 0 comes from $a, handed up through the group.
  EXPECT_EQ(serializer.traverse(t.statement, nullptr, PREORDER), Ids(5, 0));

  const struct {
    Tree* node;
    Ids ids;
  } numbered[] = {{t.a, {0, 0}}, {t.b, {1, 1}}, {t.expr, {3, 3}}, {t.statement, {5, 0}}};
  for (const auto& n : numbered) EXPECT_EQ(idsOf(n.node), n.ids) << n.ids.first;
  EXPECT_FALSE(has(t.number, NODE_SERIALIZED_ID));  // below an atomic node
  // Skippable: numbered 2 and 4, but nothing stored.
  for (Tree* skippable : {t.group, t.semicolon})
    for (NodeAttributeName_t key : {NODE_SERIALIZED_ID, NODE_SERIALIZED_NEIGHBOR})
      EXPECT_FALSE(has(skippable, key)) << skippable->type << " " << key;

  EXPECT_EQ(linksOf(t.a), Links(nullptr, t.b));
  // The group between them in post-order is not linked, so $b leads straight to the expression.
  EXPECT_EQ(linksOf(t.b), Links(t.a, t.expr));
  EXPECT_EQ(linksOf(t.expr), Links(t.b, t.statement));
  EXPECT_EQ(linksOf(t.statement), Links(t.expr, nullptr));
  EXPECT_EQ(serializer.serialized_tree.first_node, t.a);
  EXPECT_EQ(serializer.serialized_tree.last_node, t.statement);
  // Six ids were given out, but only the four relevant nodes joined the sequence.
  EXPECT_EQ(serializer.next_id, 6);
  EXPECT_EQ(serializer.sqtree_length(), 4);
}

TEST(TreeSerializer, OneNodeAndNoRelevantNode) {
  VecTree single;
  Tree* leaf = var("$a", 1);
  single.adopt(leaf);
  TraGenConfiguration config = single.config();
  RelevantNoAtomicParent_TreeSerializer one(config);
  one.traverse(leaf, nullptr, PREORDER);
  EXPECT_EQ(idsOf(leaf), Ids(0, 0));
  EXPECT_EQ(linksOf(leaf), Links(nullptr, nullptr));
  EXPECT_EQ(one.serialized_tree.first_node, leaf);
  EXPECT_EQ(one.serialized_tree.last_node, leaf);
  EXPECT_EQ(one.sqtree_length(), 1);

  VecTree none;
  Tree* top = node("top_statement", {tok("';'", ";", 1), tok("';'", ";", 1)});
  none.adopt(top);
  TraGenConfiguration noneConfig = none.config();
  RelevantNoAtomicParent_TreeSerializer empty(noneConfig);
  empty.traverse(top, nullptr, PREORDER);
  EXPECT_EQ(empty.serialized_tree.first_node, nullptr);
  EXPECT_EQ(empty.serialized_tree.last_node, nullptr);
  EXPECT_EQ(empty.sqtree_length(), 0);
  // The two semicolons and their parent still use up ids 0, 1 and 2.
  EXPECT_EQ(empty.next_id, 3);
}

// statement( null, top_statement( null, $a ) )
struct WithMissingChildren : VecTree {
  Tree* a = var("$a", 1);
  Tree* skippable = node("top_statement", {nullptr, a});
  Tree* statement = node("unticked_statement", {nullptr, skippable});
  // Must stay the last member: members are initialized in declaration order, and adopt needs the
  // finished statement. The comma runs adopt before config().
  TraGenConfiguration cfg = (adopt(statement), config());
};

// A missing child gets nothing and lowers no low id, in either serializer.
TEST(TreeSerializer, MissingChildrenArePassedOver) {
  WithMissingChildren t;
  RelevantNoAtomicParent_TreeSerializer relevantOnly(t.cfg);
  relevantOnly.traverse(t.statement, nullptr, PREORDER);
  EXPECT_FALSE(has(t.skippable, NODE_SERIALIZED_ID));
  // $a takes 0, the skippable node 1 and the statement 2; the two null children take no id.
  EXPECT_EQ(idsOf(t.statement), Ids(2, 0));
  EXPECT_EQ(relevantOnly.next_id, 3);

  // A second tree, since the first one's nodes still hold the records of the pass above.
  WithMissingChildren u;
  TreeSerializer every(u.cfg);
  every.traverse(u.statement, nullptr, PREORDER);
  EXPECT_EQ(idsOf(u.skippable), Ids(1, 0));
  EXPECT_EQ(linksOf(u.a), Links(nullptr, u.skippable));  // the base class links every node
  EXPECT_EQ(every.sqtree_length(), 3);
}

}  // namespace
