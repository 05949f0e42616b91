/*
 * Runs small PHP sources through the front end and compares the tokens that come out with expected
 * text kept beside each source. That text has two forms: tokenKinds() gives token names, which
 * pins down how the input is split and classified, while parsePhp() followed by tokensOf() gives
 * each token's own text with "@" and its line, which pins down bytes and positions. The second
 * form needs a tree, so those tests check the root before they read it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <utility>

#include "phpparse/frontend.h"
#include "phpparse/parse_test_support.h"

namespace {

// The names in tokens follow source order with one space between them; the string is empty when
// the source yields no token, as for a bare "<?php". Since code is a C string, a source ends at
// its first NUL byte, so sources with NULs inside have a table of std::string further down.
struct TokenCase {
  const char* code;
  const char* tokens;
};

// Open tags, white space and comments leave no token, but "<?=" counts as T_ECHO. A closing tag
// counts as ';' where the statement is still open, as in "$x ?>", and adds nothing straight after
// a ';', as in "$x; ?>".
TEST(Scanner, TokenKinds) {
  TokenCase cases[] = {
      // Open and close tags, inline HTML.
      {"a<b <?php $x ?>\nc", "T_INLINE_HTML T_VARIABLE ';' T_INLINE_HTML"},
      {"<? $x; ?><?= $y ?>", "T_VARIABLE ';' T_ECHO T_VARIABLE ';'"},
      {"<?php", ""},
      {"<?php $a; // c ?> b", "T_VARIABLE ';' T_INLINE_HTML"},
      {"<?php # c\n#[A] $a /* ?> */;", "T_ATTRIBUTE T_STRING ']' T_VARIABLE ';'"},
      // Keywords are case-insensitive; names where only a name can stand.
      {"<?php IF ElseIf eNdIf", "T_IF T_ELSEIF T_ENDIF"},
      {"<?php $a->list; $a?->class; A::new; A::class; function list() {}",
       "T_VARIABLE T_OBJECT_OPERATOR T_STRING ';' T_VARIABLE T_NULLSAFE_OBJECT_OPERATOR T_STRING ';' "
       "T_STRING T_PAAMAYIM_NEKUDOTAYIM T_STRING ';' T_STRING T_PAAMAYIM_NEKUDOTAYIM T_CLASS ';' "
       "T_FUNCTION T_STRING '(' ')' '{' '}'"},
      {"<?php enum Suit {} enum(1); yield from $a;", "T_ENUM T_STRING '{' '}' T_STRING '(' T_LNUMBER ')' ';' "
                                                     "T_YIELD_FROM T_VARIABLE ';'"},
      {"<?php A\\B\\c(); \\D;", "T_STRING T_NS_SEPARATOR T_STRING T_NS_SEPARATOR T_STRING '(' ')' ';' "
                                "T_NS_SEPARATOR T_STRING ';'"},
      // Numbers of every base, with separators; too large an integer is a float.
      {"<?php 1_000 0x1F 0b10 0o17 017 1.5 .5 1e3 9223372036854775807 9223372036854775808 0xFFFFFFFFFFFFFFFF",
       "T_LNUMBER T_LNUMBER T_LNUMBER T_LNUMBER T_LNUMBER T_DNUMBER T_DNUMBER T_DNUMBER T_LNUMBER "
       "T_DNUMBER T_DNUMBER"},
      // Casts, operators, the two ampersands (both '&' in the tree).
      {"<?php ( int )$a; (unset)$b; (binary)$c;", "T_INT_CAST T_VARIABLE ';' T_UNSET_CAST T_VARIABLE ';' "
                                                 "T_STRING_CAST T_VARIABLE ';'"},
      {"<?php ?\?= ** ... <=> ?-> <> !==", "T_COALESCE_EQUAL T_POW T_ELLIPSIS T_SPACESHIP "
                                           "T_NULLSAFE_OBJECT_OPERATOR T_IS_NOT_EQUAL T_IS_NOT_IDENTICAL"},
      {"<?php &$a & 1 & ...", "'&' T_VARIABLE T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG T_LNUMBER '&' T_ELLIPSIS"},
      // Strings: plain ones are one token, interpolated ones are split.
      {"<?php 'a\\'b' \"c $ d\" \"$\" b\"x\"", "T_CONSTANT_ENCAPSED_STRING T_CONSTANT_ENCAPSED_STRING "
                                              "T_CONSTANT_ENCAPSED_STRING T_CONSTANT_ENCAPSED_STRING"},
      {"<?php \"a $b[0] $c->d ${e} {$f} $$g\"",
       "'\"' T_ENCAPSED_AND_WHITESPACE T_VARIABLE '[' T_NUM_STRING ']' T_ENCAPSED_AND_WHITESPACE "
       "T_VARIABLE T_OBJECT_OPERATOR T_STRING T_ENCAPSED_AND_WHITESPACE T_DOLLAR_OPEN_CURLY_BRACES "
       "T_STRING_VARNAME '}' T_ENCAPSED_AND_WHITESPACE T_CURLY_OPEN T_VARIABLE '}' "
       "T_ENCAPSED_AND_WHITESPACE T_VARIABLE '\"'"},
      {"<?php \"${a['b']} $c[d] $e[-1] $f[$g]\"",
       "'\"' T_DOLLAR_OPEN_CURLY_BRACES T_STRING_VARNAME '[' T_CONSTANT_ENCAPSED_STRING ']' '}' "
       "T_ENCAPSED_AND_WHITESPACE T_VARIABLE '[' T_STRING ']' T_ENCAPSED_AND_WHITESPACE T_VARIABLE '[' '-' "
       "T_NUM_STRING ']' T_ENCAPSED_AND_WHITESPACE T_VARIABLE '[' T_VARIABLE ']' '\"'"},
      {"<?php `ls $d`", "'`' T_ENCAPSED_AND_WHITESPACE T_VARIABLE '`'"},
      // Heredoc and nowdoc, with indented (PHP 7.3) closing markers.
      {"<?php <<<EOT\n  a $b\n  EOTX\n  EOT;", "T_START_HEREDOC T_ENCAPSED_AND_WHITESPACE T_VARIABLE "
                                              "T_ENCAPSED_AND_WHITESPACE T_END_HEREDOC ';'"},
      {"<?php <<<\"EOT\"\nEOT\n;", "T_START_HEREDOC T_END_HEREDOC ';'"},
      {"<?php <<<'EOT'\n$a {$b}\nEOT, 1", "T_START_HEREDOC T_ENCAPSED_AND_WHITESPACE T_END_HEREDOC ',' T_LNUMBER"},
      {"<?php <<<A\n{$x[<<<B\nb\nB]}\nA;", "T_START_HEREDOC T_CURLY_OPEN T_VARIABLE '[' T_START_HEREDOC "
                                            "T_ENCAPSED_AND_WHITESPACE T_END_HEREDOC ']' '}' "
                                            "T_ENCAPSED_AND_WHITESPACE T_END_HEREDOC ';'"},
      // After __halt_compiler(); the rest is data.
      {"<?php __halt_compiler(); ) ( \"", "T_HALT_COMPILER '(' ')' ';'"},
      {"<?php \x01", "T_BAD_CHARACTER"},
      // Keywords PHP takes for names where the grammar cannot tell.
      {"<?php namespace iter\\fn; fn\\x(); enum extends; readonly(); case Case; const X = 1, LIST = 2;",
       "T_NAMESPACE T_STRING T_NS_SEPARATOR T_STRING ';' T_STRING T_NS_SEPARATOR T_STRING '(' ')' ';' "
       "T_STRING T_EXTENDS ';' T_STRING '(' ')' ';' T_CASE T_STRING ';' T_CONST T_STRING '=' T_LNUMBER ',' "
       "T_STRING '=' T_LNUMBER ';'"},
      {"<?php a as /* c */ public foreach; namespace as b; A::class(); $a->/* c */list; yield from1;",
       "T_STRING T_AS T_PUBLIC T_STRING ';' T_STRING T_AS T_STRING ';' T_STRING T_PAAMAYIM_NEKUDOTAYIM "
       "T_STRING '(' ')' ';' T_VARIABLE T_OBJECT_OPERATOR T_STRING ';' T_YIELD T_STRING ';'"},
      {"<?php readonly (A&B)|C $p; as protected; default => 1; $a == list", "T_READONLY '(' T_STRING "
       "T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG T_STRING ')' '|' T_STRING T_VARIABLE ';' T_AS T_PROTECTED ';' "
       "T_DEFAULT T_DOUBLE_ARROW T_LNUMBER ';' T_VARIABLE T_IS_EQUAL T_LIST"},
      // A backslash ending a heredoc's last line escapes nothing beyond it.
      {"<?php $a = <<<EOT\n\\\nEOT;\n$b;", "T_VARIABLE '=' T_START_HEREDOC T_ENCAPSED_AND_WHITESPACE "
                                            "T_END_HEREDOC ';' T_VARIABLE ';'"},
  };
  // Lists are compared as whole strings, so a token too many, too few or out of order fails its
  // row. EXPECT lets the remaining rows run, and the printed source tells which one failed.
  for (const TokenCase& c : cases) EXPECT_EQ(tokenKinds(c.code), c.tokens) << c.code;
}

// A NUL byte is a byte like any other of the token it sits in.
TEST(Scanner, NulBytesBelongToTheirToken) {
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length, where a plain C string would end at the first
  // \0. A digit from 0 to 7 written right after \0 would become part of the same octal escape.
  std::pair<std::string, const char*> cases[] = {
      {"a\0b<?php $x;"s, "T_INLINE_HTML T_VARIABLE ';'"},
      {"<?php 'a\0b' \"c\0$d\0\" /* \0 */ // \0\n$e; ?>\0\0"s,
       "T_CONSTANT_ENCAPSED_STRING '\"' T_ENCAPSED_AND_WHITESPACE T_VARIABLE T_ENCAPSED_AND_WHITESPACE '\"' "
       "T_VARIABLE ';' T_INLINE_HTML"},
      {"<?php <<<E\n\0\nE;\n"s, "T_START_HEREDOC T_ENCAPSED_AND_WHITESPACE T_END_HEREDOC ';'"},
  };
  for (const auto& [code, tokens] : cases) EXPECT_EQ(tokenKinds(code), tokens) << code;
  ParsedPhp parsed = parsePhp(std::string(1000000, '\0') + "<?php $a;");
  ASSERT_NE(parsed.root, nullptr) << parsed.errors;
  // Only the length is compared, which spares a failure message a million bytes long. The tail "@1
  // $a@1 ;@1" has 11 characters, so the total is 1000011; splitting the NUL run would add at least
  // one more "@1" and a space.
  EXPECT_EQ(tokensOf(parsed.root).size(), 1000000 + "@1 $a@1 ;@1"s.size()) << "one inline HTML token";
}

TEST(Scanner, MultiLineTokensStartOnTheirFirstLine) {
  ParsedPhp parsed = parsePhp("<p>\n</p><?php\n$a = \"x\n$b\";\n$c = <<<E\n  l1\n  l2 $d\n  E;\n?>\n\nz");
  ASSERT_NE(parsed.root, nullptr) << parsed.errors;
  EXPECT_EQ(tokensOf(parsed.root),
            "<p>\n</p>@1 $a@3 =@3 \"@3 x\n@3 $b@4 \"@4 ;@4 $c@5 =@5 <<<E\n@5   l1\n  l2 @6 $d@7 \n@7   E@8 "
            ";@8 \nz@10");
}

// A line ends at "\n", "\r\n" or a lone "\r", as in PHP, in every kind of token.
TEST(Scanner, EveryLineEndCountsOnce) {
  // Both columns are written with "\n" alone and converted for each kind of line end. The second
  // row ends in a comment that is never closed, which yields no token.
  const struct {
    std::string code;
    std::string tokens;
  } cases[] = {
      {"<p>\n</p><?php\n$a = \"x\n$b\";\n$c = <<<E\n  l1\n  l2 $d\n  E;\n?>\n\nz",
       "<p>\n</p>@1 $a@3 =@3 \"@3 x\n@3 $b@4 \"@4 ;@4 $c@5 =@5 <<<E\n@5   l1\n  l2 @6 $d@7 \n@7   E@8 ;@8 \nz@10"},
      {"<?php\n// c\n/* a\nb */ $x = <<<'N'\nn1\nN;\n$y = 'q\n'; # d\n$z;\n/* open\n\n",
       "$x@4 =@4 <<<'N'\n@4 n1\n@5 N@6 ;@6 $y@7 =@7 'q\n'@7 ;@8 $z@9 ;@9"},
  };
  for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
    auto withEnds = [&](std::string text) {
      // The search resumes behind the inserted line end, because "\n" and "\r\n" contain the very
      // character searched for and would be found again without end. With "\r\n", "a\nb" becomes
      // "a\r\nb" and at moves from 1 to 3.
      for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += strlen(lineEnd))
        text.replace(at, 1, lineEnd);
      return text;
    };
    for (const auto& c : cases) {
      ParsedPhp parsed = parsePhp(withEnds(c.code));
      ASSERT_NE(parsed.root, nullptr) << parsed.errors;
      // Token text keeps the line ends of the source, so the expected text is converted too, while
      // the numbers after "@" must stay the same. PrintToString shows "\r" and "\n" as escapes, so
      // a failure tells which line end was in use.
      EXPECT_EQ(tokensOf(parsed.root), withEnds(c.tokens)) << testing::PrintToString(withEnds(c.code));
    }
  }
}

}  // namespace
