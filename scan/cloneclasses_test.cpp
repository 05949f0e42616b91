#include "scan/cloneclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>

namespace {

// Fragments are given as (file, first token, last token); lines follow tokens.
struct Fixture {
  std::vector<FragmentPlace> places;
  std::vector<VerifiedPair> pairs;
  FormingRulesOf rulesOf;

  uint32_t fragment(uint32_t file, uint32_t first, uint32_t last, bool window = false) {
    places.push_back({file, first, last, first, last, window});
    return uint32_t(places.size() - 1);
  }
  void pair(uint32_t a, uint32_t b) { pairs.push_back({a, b, 0.9f}); }
  std::string classes(const RegionSimilarity& similarity = [](const CloneRegion&, const CloneRegion&) { return 1.0; }) {
    std::ostringstream out;
    for (const CloneClass& found : formCloneClasses(places, pairs, similarity, 0.7, rulesOf)) {
      for (const CloneRegion& region : found.regions)
        out << region.file << ":" << region.firstToken << "-" << region.lastToken << " ";
      out << "\n";
    }
    return out.str();
  }
};

// A copied method: the method, a branch and two windows of each copy are
// verified pairs. They make one class of the two whole methods.
TEST(CloneClasses, PairsInsideOneCopyMergeIntoWholeRegions) {
  Fixture f;
  f.pair(f.fragment(0, 100, 200), f.fragment(1, 10, 110));
  f.pair(f.fragment(0, 120, 150), f.fragment(1, 30, 60));
  f.pair(f.fragment(0, 100, 160), f.fragment(1, 10, 70));
  f.pair(f.fragment(0, 161, 200), f.fragment(1, 71, 110));  // touches the window before it
  EXPECT_EQ(f.classes(), "0:100-200 1:10-110 \n");
}

TEST(CloneClasses, CopiesLinkedThroughOneAnotherFormOneClass) {
  Fixture f;
  uint32_t a = f.fragment(0, 1, 50), b = f.fragment(1, 1, 50), c = f.fragment(2, 5, 56);
  f.pair(a, b);
  f.pair(c, b);
  EXPECT_EQ(f.classes(), "0:1-50 1:1-50 2:5-56 \n");
}

// A snippet repeated inside a copy of a larger class adds nothing; one with
// a copy outside that class is a class of its own.
TEST(CloneClasses, ContainedClassesGoAndOthersStay) {
  Fixture f;
  f.pair(f.fragment(0, 1, 100), f.fragment(1, 1, 100));
  uint32_t s0 = f.fragment(0, 20, 40), s1 = f.fragment(1, 20, 40);
  f.pair(s0, f.fragment(0, 60, 80));  // a repeat within copy 0
  EXPECT_EQ(f.classes(), "0:1-100 1:1-100 \n");
  f.pair(s1, f.fragment(2, 5, 25));  // in copy 1 and in a third file
  EXPECT_EQ(f.classes(), "0:1-100 1:1-100 \n1:20-40 2:5-25 \n");
}

// Windows of a run of like statements overlap one another and pair with
// the windows further on: joined, the copies of the run are one region, a
// list repeating itself, not copies.
// Classes do not cross: the smaller class's copy that crosses a copy of a
// larger one leaves it, and a class left with one copy goes.
TEST(CloneClasses, ACopyThatCrossesALargerClassLeavesItsClass) {
  Fixture f;
  f.pair(f.fragment(0, 1, 100), f.fragment(1, 1, 100));
  uint32_t crossing = f.fragment(0, 80, 130);
  f.pair(crossing, f.fragment(2, 1, 50));
  f.pair(crossing, f.fragment(3, 1, 50));
  f.pair(f.fragment(1, 90, 120), f.fragment(4, 1, 30));
  EXPECT_EQ(f.classes(), "0:1-100 1:1-100 \n2:1-50 3:1-50 \n");
}

TEST(CloneClasses, ARunRepeatingItselfIsNoClass) {
  Fixture f;
  for (uint32_t start = 0; start < 50; start += 5)
    f.pair(f.fragment(0, start, start + 9, true), f.fragment(0, start + 10, start + 19, true));
  EXPECT_EQ(f.classes(), "");
}

// Copies of one function side by side in a file pair each with the next:
// they touch, but merging them would make each pair's sides cover each
// other, so they stay copies of one class.
TEST(CloneClasses, CopiesSideBySideInOneFileAreOneClass) {
  Fixture f;
  for (uint32_t start = 0; start < 50; start += 10) f.pair(f.fragment(0, start, start + 9), f.fragment(0, start + 10, start + 19));
  EXPECT_EQ(f.classes(), "0:0-9 0:10-19 0:20-29 0:30-39 0:40-49 0:50-59 \n");
}

// A chain A-B-C-D gathers D, unlike the centre: it leaves the class.
TEST(CloneClasses, RegionsUnlikeTheCentreLeave) {
  Fixture f;
  uint32_t a = f.fragment(0, 1, 50), b = f.fragment(1, 1, 50), c = f.fragment(2, 1, 50), d = f.fragment(3, 1, 50);
  f.pair(a, b);
  f.pair(b, c);
  f.pair(c, d);
  f.pair(a, c);
  auto alike = [](const CloneRegion& x, const CloneRegion& y) { return x.file == 3 || y.file == 3 ? 0.5 : 0.9; };
  EXPECT_EQ(f.classes(alike), "0:1-50 1:1-50 2:1-50 \n");
}

// A snippet pairs with a part of each of two copies: it links as often as
// they do, but the copies are the class, and the snippet leaves it.
TEST(CloneClasses, TheCentreIsNoSnippetOfTheCopies) {
  Fixture f;
  uint32_t snippet = f.fragment(0, 131, 140);
  f.pair(snippet, f.fragment(1, 90, 99));
  f.pair(snippet, f.fragment(2, 290, 299));
  f.pair(f.fragment(1, 50, 100), f.fragment(2, 250, 300));
  auto alike = [](const CloneRegion& x, const CloneRegion& y) { return x.file == 0 || y.file == 0 ? 0.3 : 1.0; };
  EXPECT_EQ(f.classes(alike), "1:50-100 2:250-300 \n");
}

// Two short host methods hold copies of one block and pair as wholes; a
// third copy of the block, bare, pairs with the block in each host but is
// unlike the hosts as a whole. It makes a class with the two blocks, beside
// the hosts' class; alike to the block in one host only, it makes none.
TEST(CloneClasses, ACopyOfWhatAGroupHoldsInCommonIsAClassWithIt) {
  auto alike = [](const CloneRegion& x, const CloneRegion& y) {
    auto host = [](const CloneRegion& r) { return r.lastToken - r.firstToken > 90; };
    return host(x) == host(y) ? 0.9 : 0.5;
  };
  for (bool inBothHosts : {true, false}) {
    Fixture f;
    f.pair(f.fragment(0, 1, 100), f.fragment(1, 1, 100));
    uint32_t bare = f.fragment(2, 5, 85);
    f.pair(f.fragment(0, 10, 90), bare);
    if (inBothHosts) f.pair(f.fragment(1, 10, 90), bare);
    EXPECT_EQ(f.classes(alike), inBothHosts ? "0:10-90 1:10-90 2:5-85 \n0:1-100 1:1-100 \n" : "0:1-100 1:1-100 \n");
  }
}

// Two methods copied twice each, whose copies a short window links: the
// links make one component; split around centres it is the two classes.
TEST(CloneClasses, WhatLinksChainSplitsIntoItsKinds) {
  Fixture f;
  uint32_t m0 = f.fragment(0, 1, 60), m1 = f.fragment(1, 1, 60), n2 = f.fragment(2, 1, 50), n3 = f.fragment(3, 1, 50);
  f.pair(m0, m1);
  f.pair(n2, n3);
  f.pair(f.fragment(1, 40, 60), f.fragment(2, 30, 50));
  auto alike = [](const CloneRegion& x, const CloneRegion& y) { return (x.file < 2) == (y.file < 2) ? 0.9 : 0.4; };
  EXPECT_EQ(f.classes(alike), "0:1-60 1:1-60 \n2:1-50 3:1-50 \n");
}

// Twenty methods copied once each, every copy linked to the next method by
// a short window, as test methods of one shape chain: one component, which
// the rounds split into pairs until their limit; what is left is lost.
TEST(CloneClasses, ASplitEndsAtItsLimits) {
  constexpr uint32_t METHODS = 20;
  struct Case {
    FormingRules limits;
    size_t classes;
  };
  const Case cases[] = {
      {{}, 16},                   // sixteen rounds
      {{INT_MAX, 256}, METHODS},  // every method, within the comparisons
      {{INT_MAX, 2}, 2},          // 80 and 76 comparisons: the third round would begin past 2 * 40
  };
  auto alike = [](const CloneRegion& x, const CloneRegion& y) { return x.file / 2 == y.file / 2 ? 0.9 : 0.4; };
  for (const Case& c : cases) {
    Fixture f;
    for (uint32_t m = 0; m < METHODS; m++) {
      f.pair(f.fragment(2 * m, 1, 60), f.fragment(2 * m + 1, 1, 60));
      if (m + 1 < METHODS) f.pair(f.fragment(2 * m + 1, 20, 60), f.fragment(2 * m + 2, 20, 60));
    }
    f.rulesOf = [&](uint32_t) { return c.limits; };
    std::string found = f.classes(alike);
    EXPECT_EQ(size_t(std::count(found.begin(), found.end(), '\n')), c.classes) << c.limits.rounds;
  }
}

// Two methods side by side in one file, copied side by side in another:
// in the same order, one copied run; the other way round, or one method
// alike to both (two copies of one shape side by side), one run only where
// the order does not matter, else copies each.
TEST(CloneClasses, CopiesSideBySideAreOneRunWhenBothSidesGrowInStep) {
  struct Case {
    bool runsInOrder;
    uint32_t secondFirst;  ///< where the second method's side in file 0 begins
    bool swapped;
    const char* classes;
  };
  const Case cases[] = {
      {false, 51, true, "0:1-100 1:1-100 \n"},
      {true, 51, true, "0:1-50 1:51-100 \n0:51-100 1:1-50 \n"},
      {true, 51, false, "0:1-100 1:1-100 \n"},
      {false, 1, false, "0:1-50 1:1-100 \n"},
      {true, 1, false, "0:1-50 1:1-50 1:51-100 \n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    uint32_t secondLast = c.secondFirst + 49;
    f.pair(f.fragment(0, 1, 50), f.fragment(1, c.swapped ? 51 : 1, c.swapped ? 100 : 50));
    f.pair(f.fragment(0, c.secondFirst, secondLast), f.fragment(1, c.swapped ? 1 : 51, c.swapped ? 50 : 100));
    f.rulesOf = [&](uint32_t) { return FormingRules{.runsInOrder = c.runsInOrder}; };
    EXPECT_EQ(f.classes(), c.classes) << c.runsInOrder << " " << c.secondFirst << " " << c.swapped;
  }
}

}  // namespace

namespace {

// Many copies of one function side by side in one file, each with a loop
// inside: every copy pairs with the first three (as the nearest neighbours
// of equal vectors are chosen by id), whole and loop alike. The loops merge
// into their functions' pairs, however many pairs share one copy, and all
// copies form one class; the first copies' own nested pairs stay apart.
TEST(CloneClasses, CopiesPairedWithTheFirstOnesFormOneClassOfWholeFunctions) {
  constexpr uint32_t COPIES = 60, LENGTH = 100;
  Fixture f;
  std::vector<uint32_t> whole, loop;
  for (uint32_t c = 0; c < COPIES; c++) {
    whole.push_back(f.fragment(0, 1 + c * LENGTH, (c + 1) * LENGTH));
    loop.push_back(f.fragment(0, 1 + c * LENGTH + 20, c * LENGTH + 60));
  }
  for (uint32_t c = 0; c < COPIES; c++)
    for (uint32_t first = 0; first < 3; first++)
      if (c != first) f.pair(loop[first], loop[c]), f.pair(whole[first], whole[c]);
  std::string expected;
  for (uint32_t c = 0; c < COPIES; c++)
    expected += "0:" + std::to_string(1 + c * LENGTH) + "-" + std::to_string((c + 1) * LENGTH) + " ";
  EXPECT_EQ(f.classes(), expected + "\n");
}

}  // namespace
