/*
 * Checks the C string helpers: clones are compared by content and freed by the caller, while the
 * case-insensitive compare must return exact differences, not just the right sign.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "vectors/strhelp.h"

TEST(StringHelpers, CloneCopiesAndEndsWithZero) {
  char* whole = stringclone("kindred");
  EXPECT_STREQ(whole, "kindred");
  char* prefix = stringnclone("kindred", 4);
  EXPECT_STREQ(prefix, "kind");
  // With n past the end, strncpy zero-fills indexes 2 to 4 and the terminator lands at 5, the last
  // byte allocated.
  char* longer = stringnclone("ab", 5);
  EXPECT_STREQ(longer, "ab");
  EXPECT_EQ(longer[5], '\0');
  free(whole);
  free(prefix);
  free(longer);
}

TEST(StringHelpers, CompareNoCase) {
  const struct {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"abc", "ABC", 0},
      {"abc", "ABD", 'C' - 'D'},
      {"ab", "abc", -'c'},
      {"abc", "ab", 'c'},
      {"", "", 0},
      // Bytes above 127 compare as signed chars and must not upset toupper.
      {"\xe9", "a", static_cast<signed char>('\xe9') - 'A'},
      {"a", "a\xe9", -static_cast<signed char>('\xe9')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_string_nocase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  // strcmp guarantees only the sign for unequal strings.
  EXPECT_LT(compare_string("abc", "abd"), 0);
  EXPECT_EQ(compare_string("abc", "abc"), 0);
}
