#include "scan/tokenmatch.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Tokens = std::vector<uint16_t>;

size_t referenceLcs(const Tokens& a, const Tokens& b) {
  std::vector<std::vector<size_t>> table(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); i++)
    for (size_t j = 1; j <= b.size(); j++)
      table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
  return table[a.size()][b.size()];
}

// The bit-parallel LCS against the textbook table, across word boundaries
// (the carries between 64-bit words) and with few and many distinct tokens.
TEST(TokenMatcher, AgreesWithTheTableOnRandomStrings) {
  std::mt19937 random(7);
  TokenMatcher matcher;
  for (size_t length : {1u, 5u, 63u, 64u, 65u, 130u, 300u})
    for (uint16_t alphabet : {uint16_t(2), uint16_t(12), uint16_t(0xFFF0)}) {
      Tokens a(length), b(length + random() % 40);
      for (uint16_t& token : a) token = uint16_t(random() % alphabet);
      for (uint16_t& token : b) token = uint16_t(random() % alphabet);
      double expected = double(referenceLcs(a, b)) / double(std::max(a.size(), b.size()));
      EXPECT_DOUBLE_EQ(matcher.similarity(a, b), expected) << length << " " << alphabet;
      EXPECT_DOUBLE_EQ(matcher.similarity(b, a), expected) << length << " " << alphabet;
    }
}

TEST(TokenMatcher, EditsCostTheirShare) {
  TokenMatcher matcher;
  Tokens method(100);
  for (size_t i = 0; i < method.size(); i++) method[i] = uint16_t(i % 17);
  Tokens inserted = method;
  inserted.insert(inserted.begin() + 50, {900, 901, 902, 903, 904, 905, 906, 907, 908, 909});
  EXPECT_DOUBLE_EQ(matcher.similarity(method, method), 1.0);
  EXPECT_DOUBLE_EQ(matcher.similarity(method, inserted), 100.0 / 110.0);
  EXPECT_TRUE(matcher.alike(method, inserted, 0.9));
  EXPECT_FALSE(matcher.alike(method, Tokens(method.begin(), method.begin() + 60), 0.7));  // lengths alone
  EXPECT_DOUBLE_EQ(matcher.similarity({}, {}), 1.0);
  EXPECT_DOUBLE_EQ(matcher.similarity(Tokens{1, 2, 3}, Tokens{4, 5, 6}), 0.0);
}

// Two huge strings of distinct tokens (templates of many different texts)
// would need masks growing with the square of their length: they count as
// unlike, and their parts are compared instead.
TEST(TokenMatcher, RefusesMasksBeyondItsBound) {
  TokenMatcher matcher;
  Tokens huge(40000);
  for (size_t i = 0; i < huge.size(); i++) huge[i] = uint16_t(i);
  Tokens edited = huge;
  edited[20000] = 65535;
  EXPECT_DOUBLE_EQ(matcher.similarity(huge, edited), 0.0);
  Tokens small(huge.begin(), huge.begin() + 2000), smallEdited(edited.begin(), edited.begin() + 2000);
  smallEdited[1000] = 65535;
  EXPECT_DOUBLE_EQ(matcher.similarity(small, smallEdited), 1999.0 / 2000.0);
}

TEST(SharedSpellings, CountsTheMultisetOverTheLargerSide) {
  struct Case {
    Tokens a, b;
    double expected;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 0, 0}, {4, 3, 2, 1}, 1.0},
      {{1, 1, 2, 3}, {1, 2, 3, 5, 6}, 3.0 / 5.0},  // one of the two 1s is matched
      {{1, 2, 3, 4}, {5, 6, 7, 8}, 0.0},
      {{1, 2, 3}, {5, 6, 7, 8}, 1.0},  // too few to judge
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(sharedSpellings(c.a, c.b, 4), c.expected);
}

}  // namespace
