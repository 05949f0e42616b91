#include "parsetree/synmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/registry.h"

namespace {

// Logs its kind when destroyed, to pin the order of destruction.
class LoggedNode : public NonTerminal {
 public:
  LoggedNode(int type, std::vector<int>& log) : NonTerminal(type), log(log) {}
  ~LoggedNode() override { log.push_back(type); }

 private:
  // Held by reference, so the vector must outlive the nodes that log to it.
  std::vector<int>& log;
};

// Terminal's constructor moves the text out and deletes the string, so the inner new needs no
// delete here.
Terminal* token(int type, const char* text, int line) {
  return new Terminal(type, new std::string(text), line);
}

// A null child still takes a place in the list, which lets the tests check that walks skip it.
// Returning the parent lets calls nest.
Tree* adopt(Tree* parent, std::vector<Tree*> children) {
  for (Tree* child : children) {
    parent->addChild(child);
    if (child != nullptr) child->parent = parent;
  }
  return parent;
}

std::string printed(Tree* tree) {
  testing::internal::CaptureStdout();
  tree->print();
  return testing::internal::GetCapturedStdout();
}

TEST(Tree, PrintsBracketedKinds) {
  Tree* tree = adopt(new NonTerminal(5), {new NonTerminal(3), new NonTerminal(4)});
  EXPECT_EQ(printed(tree), "[ 5 [ 3 ][ 4 ]]");
  Tree* nested = adopt(new NonTerminal(1), {adopt(new NonTerminal(2), {token(9, "$a", 1)}), nullptr});
  EXPECT_EQ(printed(nested), "[ 1 [ 2 [ 9 ]]]");
  testing::internal::CaptureStdout();
  nested->printTok();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "$a ");
  delete tree;
  delete nested;
}

TEST(Tree, LeftMostChildFollowsFirstChildren) {
  Tree* leaf = token(9, "$a", 1);
  Tree* tree = adopt(new NonTerminal(1), {adopt(new NonTerminal(2), {leaf}), token(9, "$b", 2)});
  EXPECT_EQ(tree->getLeftMostChild(), leaf);
  EXPECT_EQ(leaf->getLeftMostChild(), leaf);
  delete tree;
}

TEST(Tree, LineRangeSpansTheTerminalsBelow) {
  Tree* empty = new NonTerminal(3);
  Tree* statement = adopt(new NonTerminal(2), {token(9, "$a", 4), token(9, "$b", 6)});
  Tree* tree = adopt(new NonTerminal(1), {token(9, "$x", 2), statement, empty});
  tree->min = tree->max = 100;  // stale values are reset, not widened
  tree->lineRange();
  EXPECT_EQ(std::make_pair(tree->min, tree->max), std::make_pair(2, 6));
  EXPECT_EQ(std::make_pair(statement->min, statement->max), std::make_pair(4, 6));
  // A nonterminal with no terminals below keeps its reset values. As -1 is never above the
  // parent's max and INT_MAX never below its min, it leaves the root at 2 to 6.
  EXPECT_EQ(std::make_pair(empty->min, empty->max), std::make_pair(INT_MAX, -1));
  delete tree;
}

TEST(Tree, LineRangeUpdateWidensByDirectChildrenOnly) {
  Tree* grandchild = token(9, "$a", 1);
  Tree* child = adopt(new NonTerminal(2), {grandchild});
  child->min = 5;
  child->max = 8;
  Tree* tree = adopt(new NonTerminal(1), {child, token(9, "$b", 12)});
  tree->min = INT_MAX;
  tree->max = -1;
  tree->lineRangeUpdate();
  EXPECT_EQ(std::make_pair(tree->min, tree->max), std::make_pair(5, 12));
  delete tree;
}

TEST(Tree, DestroysChildrenDepthFirstInSourceOrder) {
  std::vector<int> log;
  Tree* tree = new LoggedNode(1, log);
  adopt(tree, {adopt(new LoggedNode(2, log), {new LoggedNode(3, log), nullptr, new LoggedNode(4, log)}),
               nullptr, new LoggedNode(5, log)});
  delete tree;
  // A subclass's destructor body runs before Tree's, and the walk deletes a
  // node once its children are gone: the root logs first, every other node
  // after its own children.
  EXPECT_EQ(log, (std::vector<int>{1, 3, 4, 2, 5}));
}

// Run under LeakSanitizer, this shows every attribute value is released.
TEST(Tree, ReleasesItsAttributeValues) {
  registerNodeKinds({"start", "T_VARIABLE"});
  Tree* leaf = token(1, "$a", 3);
  Tree* root = adopt(new NonTerminal(0), {leaf});
  root->lineRange();
  ParseTree tree(root, 2, &testKinds().id2name, &testKinds().name2id);
  tree.filename = "a.php";
  for (Tree* node : {root, leaf}) node->attributes[NODE_TOKEN_RANGE] = nodepool::newRecord<std::pair<long, long>>(1, 1);
  for (Tree* node : {root, leaf}) {
    node->attributes[NODE_SERIALIZED_ID] = nodepool::newRecord<std::pair<long, long>>(2, 2);
    node->attributes[NODE_SERIALIZED_NEIGHBOR] = nodepool::newRecord<std::pair<Tree*, Tree*>>(nullptr, nullptr);
    node->attributes[NODE_VECTOR] = new int(7);
  }
  // A null value is skipped.
  nodepool::releaseRecord(root->attributes[NODE_SERIALIZED_ID]);
  root->attributes[NODE_SERIALIZED_ID] = nullptr;
  // The vector's module frees its values; the records go back to the pools.
  static int vectorsFreed;
  vectorsFreed = 0;
  AttributeDeleter previous = setAttributeDeleter(NODE_VECTOR, [](void* value) {
    delete static_cast<int*>(value);
    vectorsFreed++;
  });
  tree.root = nullptr;
  delete root;
  setAttributeDeleter(NODE_VECTOR, previous);
  EXPECT_EQ(vectorsFreed, 2);
}

TEST(Tree, SurvivesAChainOfAMillionNodes) {
  Tree* root = new NonTerminal(0);
  Tree* last = root;
  // adopt returns the parent, so children[0] is the node just added and becomes the new end of the
  // chain. With the root this makes 1,000,000 levels, deep enough that a recursive walk could
  // exhaust the call stack.
  for (int i = 1; i < 1000000; i++) last = adopt(last, {new NonTerminal(0)})->children[0];
  last->addChild(token(1, "$deep", 42));
  root->lineRange();
  EXPECT_EQ(std::make_pair(root->min, root->max), std::make_pair(42, 42));
  EXPECT_EQ(root->getLeftMostChild(), last->children[0]);
  delete root;
}

// One child is held in the list itself, more in an array: the children stay
// in order through growth one at a time and through reassignment.
TEST(ChildList, KeepsItsChildrenAsItGrowsAndIsReassigned) {
  std::vector<Tree*> nodes;
  for (int i = 0; i < 9; i++) nodes.push_back(new NonTerminal(i));
  Tree parent(0);
  for (size_t count = 1; count <= nodes.size(); count++) {
    parent.children.push_back(nodes[count - 1]);
    ASSERT_EQ(parent.children.size(), count);
    EXPECT_EQ(std::vector<Tree*>(parent.children.begin(), parent.children.end()),
              std::vector<Tree*>(nodes.begin(), nodes.begin() + count));
    EXPECT_EQ(parent.children.back(), nodes[count - 1]);
  }
  for (size_t count : {1, 0, 3, 1, 9}) {
    parent.children.assign(nodes.data(), nodes.data() + count);
    EXPECT_EQ(std::vector<Tree*>(parent.children.rbegin(), parent.children.rend()),
              std::vector<Tree*>(nodes.rend() - count, nodes.rend()));
  }
  Tree* nothing = nullptr;
  parent.children.assign(&nothing, &nothing + 1);
  EXPECT_EQ(parent.children.size(), 1u);
  EXPECT_EQ(parent.children[0], nullptr);
  parent.children.clear();
  for (Tree* node : nodes) delete node;
}

// A tree built in an arena: a root over `width` statements of a long and a
// short token each, and what the arena held before.
struct ArenaTree {
  long arenasBefore = nodepool::TreeArena::live();
  nodepool::TreeArena* arena = nodepool::TreeArena::create();
  Tree* root = nullptr;

  explicit ArenaTree(int width, std::vector<int>* log = nullptr) {
    nodepool::ArenaScope building(arena);
    root = log ? new LoggedNode(0, *log) : new NonTerminal(0);
    for (int i = 0; i < width; i++) {
      Tree* statement = log ? new LoggedNode(i + 1, *log) : new NonTerminal(1);
      adopt(statement, {token(9, "a text longer than any string holds in itself", i), token(9, "$a", i)});
      adopt(root, {statement});
    }
    nodepool::TreeArena::adopt(arena, root);
  }
};

TEST(TreeArena, TakesTheWholeTreeWithItsRoot) {
  ArenaTree tree(20000);
  if (tree.arena == nullptr) GTEST_SKIP() << "no arenas under AddressSanitizer";
  EXPECT_EQ(nodepool::arenaOf(tree.root), tree.arena);
  EXPECT_EQ(nodepool::arenaOf(tree.root->children[19999]->children[0]), tree.arena);
  EXPECT_EQ(*tree.root->children[7]->children[0]->toTerminal()->value, "a text longer than any string holds in itself");
  EXPECT_EQ(nodepool::TreeArena::live(), tree.arenasBefore + 1);
  EXPECT_GT(tree.arena->bytes(), 20000UL * 3 * 80);
  // A node, a stack object and a heap block outside any arena lie in none.
  Tree* loose = new NonTerminal(0);
  int local = 0;
  auto heap = std::make_unique<int>(0);
  for (const void* address : {static_cast<const void*>(loose), static_cast<const void*>(&local),
                              static_cast<const void*>(heap.get())})
    EXPECT_EQ(nodepool::arenaOf(address), nullptr);
  delete loose;
  EXPECT_TRUE(tree.arena->releasesWhole(tree.root));
  delete tree.root;
  EXPECT_EQ(nodepool::TreeArena::live(), tree.arenasBefore);
}

// Deleting a subtree runs its destructors and leaves its memory (and its
// long texts) to the arena; the root still takes the rest at once.
TEST(TreeArena, ASubtreeDeletedBeforeItsRootIsDestroyed) {
  std::vector<int> log;
  ArenaTree tree(3, &log);
  if (tree.arena == nullptr) GTEST_SKIP() << "no arenas under AddressSanitizer";
  delete tree.root->children[1];
  tree.root->children[1] = nullptr;
  EXPECT_EQ(log, (std::vector<int>{2}));
  delete tree.root;
  EXPECT_EQ(log, (std::vector<int>{2, 0}));
  EXPECT_EQ(nodepool::TreeArena::live(), tree.arenasBefore);
}

// A value whose key has a deleter makes the root destroy the nodes one by
// one, so that the deleter sees every value.
TEST(TreeArena, ValuesWithADeleterAreFreedThroughIt) {
  static int freed;
  freed = 0;
  AttributeDeleter previous = setAttributeDeleter(NODE_VECTOR, [](void* value) {
    delete static_cast<int*>(value);
    freed++;
  });
  ArenaTree tree(3);
  for (Tree* statement : tree.root->children) statement->attributes[NODE_VECTOR] = new int(1);
  if (tree.arena != nullptr) {
    EXPECT_FALSE(tree.arena->releasesWhole(tree.root));
  }
  delete tree.root;
  setAttributeDeleter(NODE_VECTOR, previous);
  EXPECT_EQ(freed, 3);
}

// Beyond a thread's spares, a freed tree's chunks stay for the next tree
// while a reserve is held, and go back when it ends.
TEST(TreeArena, AReserveKeepsFreedChunksForTheNextTree) {
  constexpr int kWide = 120000;  // about 30 MB, more than a thread's spares
  std::size_t kept = 0;
  {
    nodepool::ChunkReserve reserve;
    auto* first = new ArenaTree(kWide);
    if (first->arena == nullptr) GTEST_SKIP() << "no arenas under AddressSanitizer";
    delete first->root;
    delete first;
    kept = nodepool::ChunkReserve::reservedChunks();
    EXPECT_GT(kept, 0u);
    ArenaTree second(kWide);
    EXPECT_LT(nodepool::ChunkReserve::reservedChunks(), kept);
    delete second.root;
    EXPECT_GT(nodepool::ChunkReserve::reservedChunks(), 0u);
    // Told the next trees take nothing, it gives everything back.
    nodepool::ChunkReserve::keepAtMost(0);
    EXPECT_EQ(nodepool::ChunkReserve::reservedChunks(), 0u);
  }
  EXPECT_EQ(nodepool::ChunkReserve::reservedChunks(), 0u);
  // Without a reserve the chunks beyond the spares go back at once.
  ArenaTree third(kWide);
  delete third.root;
  EXPECT_EQ(nodepool::ChunkReserve::reservedChunks(), 0u);
}

TEST(TreeArena, AnArenaWithoutARootIsDiscarded) {
  long before = nodepool::TreeArena::live();
  nodepool::TreeArena* arena = nodepool::TreeArena::create();
  {
    nodepool::ArenaScope building(arena);
    Tree* orphan = adopt(new NonTerminal(1), {token(9, "a text longer than any string holds in itself", 1)});
    delete orphan;
  }
  nodepool::TreeArena::discard(arena);
  EXPECT_EQ(nodepool::TreeArena::live(), before);
}

TEST(Registry, LooksKindsUpBothWays) {
  registerNodeKinds({"start", "T_VARIABLE", "'('"});
  EXPECT_EQ(typeCount(testKinds().id2name), 3);
  EXPECT_EQ(typeCount(testKinds().name2id), 3);
  EXPECT_EQ(getTypeName(testKinds().id2name, 2), "'('");
  EXPECT_EQ(getTypeID(testKinds().name2id, "T_VARIABLE"), 1);
  EXPECT_EQ(getTypeID(testKinds().name2id, "no_such_kind"), -1);

  std::map<int, std::string> withGap{{0, "a"}, {2, "c"}, {3, "d"}};
  EXPECT_THROW(getTypeName(withGap, 1), const char*);
  EXPECT_DEATH(getTypeName(testKinds().id2name, 3), "id < typeCount\\(id2name\\) && id >= 0");
}

TEST(ParseTree, HoldsTheRegistryAndOwnsTheRoot) {
  registerNodeKinds({"start", "T_VARIABLE"});
  std::vector<int> log;
  {
    ParseTree tree(new LoggedNode(0, log), typeCount(testKinds().id2name), &testKinds().id2name, &testKinds().name2id);
    EXPECT_EQ(tree.typeCount(), 2);
    EXPECT_EQ(tree.getTypeName(1), "T_VARIABLE");
    EXPECT_EQ(tree.getTypeID("start"), 0);
    EXPECT_EQ(tree.getTypeID("unknown"), -1);
    EXPECT_TRUE(tree.filename.empty());
    EXPECT_TRUE(tree.relevantNodeIds.empty());
    EXPECT_DEATH(tree.getTypeName(2), "id < nTypes && id >= 0");
  }
  EXPECT_EQ(log, (std::vector<int>{0}));
  ParseTree empty(nullptr, 0, &testKinds().id2name, &testKinds().name2id);
  EXPECT_EQ(empty.getRoot(), nullptr);
}

}  // namespace
