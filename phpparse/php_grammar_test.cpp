/*
 * Checks the PHP grammar by parsing short sources and comparing what comes back: the child kinds
 * of a chosen node, whole shapes, token text with lines, or the exact error text. Parsing goes
 * through parsePhp, whose result frees its tree at the end of its scope, except in the directory
 * and thread tests, which set phpin and call phprestart and phpparse themselves. The sources are
 * only parsed and not run, so undefined names in them do not matter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "phpparse/frontend.h"
#include "phpparse/parse_test_support.h"
#include "testing/registry.h"

namespace {

struct ShapeCase {
  const char* code;
  const char* kind;      // the first node of this kind in pre-order...
  const char* children;  // ...has children of these kinds
};

// Parses each case as a program of its own and compares the children of the first matching node.
// Since the search is pre-order, that is the outermost one on the leftmost path: for "($a == 1);"
// the first expr_without_variable is the parenthesised expression, not the comparison inside it. A
// failed ASSERT leaves this function, so later cases in the table are not tried.
void expectShapes(const std::vector<ShapeCase>& cases) {
  for (const ShapeCase& c : cases) {
    ParsedPhp parsed = parsePhp(std::string("<?php ") + c.code);
    ASSERT_NE(parsed.root, nullptr) << c.code << ": " << parsed.errors;
    Tree* node = findFirst(parsed.root, c.kind);
    ASSERT_NE(node, nullptr) << c.code << ": no " << c.kind;
    EXPECT_EQ(childKinds(node), c.children) << c.code;
  }
}

// N is deduced from the array, so a table can grow without a count to keep up to date. EXPECT
// rather than ASSERT lets one run report every snippet that fails.
template <size_t N>
void expectAllParse(const char* const (&snippets)[N]) {
  for (const char* snippet : snippets) {
    ParsedPhp parsed = parsePhp(std::string("<?php ") + snippet);
    EXPECT_NE(parsed.root, nullptr) << snippet << "\n" << parsed.errors;
  }
}

// The shapes the context rules index by child position.
TEST(Grammar, StatementShapes) {
  // An empty list is still a node, only without children, which is why some rows expect "". Lists
  // grow to the left: the first child of elseif_list is the list of the branches before it. The
  // first catch of a try is spelled out among the statement's own children and only later ones
  // become additional_catch, so the same source appears twice, once for each place. A change of
  // any position here also moves what the context rules look up.
  expectShapes({
      {"", "start", "top_statement_list"},
      {"", "top_statement_list", ""},
      {"$a;", "top_statement", "statement"},
      {"$a;", "statement", "unticked_statement"},
      {"function f() {}", "function_declaration_statement", "unticked_function_declaration_statement"},
      {"class C {}", "class_declaration_statement", "unticked_class_declaration_statement"},
      {"if ($a) $b; elseif ($c) $d; else $e;", "unticked_statement",
       "T_IF '(' expr ')' statement elseif_list else_single"},
      {"if ($a) $b; elseif ($c) $d;", "elseif_list", "elseif_list T_ELSEIF '(' expr ')' statement"},
      {"if ($a): $b; elseif ($c): $d; else: $e; endif;", "unticked_statement",
       "T_IF '(' expr ')' ':' inner_statement_list new_elseif_list new_else_single T_ENDIF ';'"},
      {"if ($a): elseif ($c): $d; endif;", "new_elseif_list",
       "new_elseif_list T_ELSEIF '(' expr ')' ':' inner_statement_list"},
      {"while ($a) {}", "unticked_statement", "T_WHILE '(' expr ')' while_statement"},
      {"do {} while ($a);", "unticked_statement", "T_DO statement T_WHILE '(' expr ')' ';'"},
      {"for ($i = 0; $i < 3, $j; $i++) {}", "unticked_statement",
       "T_FOR '(' for_expr ';' for_expr ';' for_expr ')' for_statement"},
      {"for (;$i < 3, $j;) {}", "non_empty_for_expr", "non_empty_for_expr ',' expr"},
      {"for (;;) {}", "for_expr", ""},
      {"switch ($a) { case 1: break; }", "unticked_statement", "T_SWITCH '(' expr ')' switch_case_list"},
      {"foreach ($a as $k => $v) {}", "unticked_statement",
       "T_FOREACH '(' variable T_AS foreach_variable foreach_optional_arg ')' foreach_statement"},
      {"try {} catch (E $e) {} catch (F | G $e) {}", "unticked_statement",
       "T_TRY '{' inner_statement_list '}' T_CATCH '(' catch_class_list T_VARIABLE ')' '{' "
       "inner_statement_list '}' additional_catches optional_finally"},
      {"try {} catch (E $e) {} catch (F | G $e) {}", "additional_catch",
       "T_CATCH '(' catch_class_list T_VARIABLE ')' '{' inner_statement_list '}'"},
      {"{ $a; }", "unticked_statement", "'{' inner_statement_list '}'"},
      {"echo 1, 2;", "unticked_statement", "T_ECHO echo_expr_list ';'"},
      {"return;", "unticked_statement", "T_RETURN ';'"},
  });
}

TEST(Grammar, ExpressionShapes) {
  // In the row for the coalescing assignment, the backslash between the question marks keeps them
  // from forming a trigraph with the equals sign; the parser still sees the plain operator.
  // Operators are children between their operands, so a binary expression has three children and
  // the operator is always at index 1, while a prefix operator is at index 0.
  expectShapes({
      {"$a;", "expr", "r_variable"},
      {"$a;", "r_variable", "variable"},
      {"list($a, $b) = $c;", "expr_without_variable", "T_LIST '(' assignment_list ')' '=' expr"},
      {"$a = 1;", "expr_without_variable", "variable '=' expr"},
      {"$a .= 1;", "expr_without_variable", "variable T_CONCAT_EQUAL expr"},
      {"$a ?\?= 1;", "expr_without_variable", "variable T_COALESCE_EQUAL expr"},
      {"$a++;", "expr_without_variable", "rw_variable T_INC"},
      {"--$a;", "expr_without_variable", "T_DEC rw_variable"},
      {"$a && $b;", "expr_without_variable", "expr T_BOOLEAN_AND expr"},
      {"$a & 1;", "expr_without_variable", "expr '&' expr"},
      {"$a ?? $b;", "expr_without_variable", "expr T_COALESCE expr"},
      {"!$a;", "expr_without_variable", "'!' expr"},
      {"(int) $a;", "expr_without_variable", "T_INT_CAST expr"},
      {"($a == 1);", "expr_without_variable", "'(' expr ')'"},
      {"$a ? 1 : 2;", "expr_without_variable", "expr '?' expr ':' expr"},
      {"isset($a, $b);", "internal_functions_in_yacc", "T_ISSET '(' isset_variables ')'"},
      {"empty($a);", "internal_functions_in_yacc", "T_EMPTY '(' expr ')'"},
      {"include 'a.php';", "internal_functions_in_yacc", "T_INCLUDE expr"},
      {"eval('1;');", "internal_functions_in_yacc", "T_EVAL '(' expr ')'"},
      {"1;", "expr_without_variable", "scalar"},
      {"1;", "scalar", "common_scalar"},
      {"array(1, 'a' => 2);", "expr_without_variable", "T_ARRAY '(' array_pair_list ')'"},
      {"[1, 2];", "expr_without_variable", "'[' array_pair_list ']'"},
      {"new A(1);", "expr_without_variable", "T_NEW class_name_reference ctor_arguments"},
      {"$a->b(1)->c;", "variable",
       "base_variable_with_function_calls T_OBJECT_OPERATOR object_property method_or_not variable_properties"},
      {"$$a;", "base_variable", "simple_indirect_reference reference_variable"},
      {"$a[1]{2};", "reference_variable", "reference_variable '{' expr '}'"},
      {"A::$b;", "static_member", "class_name T_PAAMAYIM_NEKUDOTAYIM variable_without_objects"},
      {"A::B;", "class_constant", "class_name T_PAAMAYIM_NEKUDOTAYIM T_STRING"},
      {"\"a $b\";", "scalar", "'\"' encaps_list '\"'"},
      {"exit;", "expr_without_variable", "T_EXIT exit_expr"},
  });
}

// PHP 5.3 to 8.3 syntax beyond PHP 5's grammar.
TEST(Grammar, ModernSyntaxParses) {
  // Each string is a separate program, so a namespace or declare in one cannot affect the next.
  // The enum row is one element made of two adjacent literals, and its parentheses show that no
  // comma is missing. The heredoc row needs its newlines, because the closing word must begin a
  // line, apart from indentation. After __halt_compiler(); the rest is data, so the unbalanced
  // parentheses there must not cause an error.
  const char* snippets[] = {
      "namespace A\\B; use C\\D as E, F; use function G\\h; use I\\{J, K as L,};",
      "namespace A { function f() {} } namespace { f(); }",
      "$f = function ($a) use ($b, &$c) { return $a; }; $g = static fn(int $x): int => $x * 2;",
      "trait T { abstract public function f(); } class C { use T, U { T::f insteadof U; f as protected g; } }",
      "function g() { yield 1; yield $k => $v; $x = yield; yield from h(); }",
      "try { f(); } catch (A | B) { } finally { g(); }",
      "try { f(); } finally { g(); }",
      "$a = 2 ** 3 ** 2; $b = $x ?? $y ?? 1; $c = $a <=> $b; $d **= 2;",
      "function f(?int $a, int|string|null $b = null, A&B $c = new D(), ...$rest): ?static {}",
      "function f(): never {} function g(): A|(B&C) {}",
      "$o = new class(1) extends A implements B { public function __construct(private readonly int $x) {} };",
      "class P { public int $a = 1; protected ?array $b; public static $c; private readonly string $d; }",
      "#[Attr] #[A\\B(1, name: 'x')] final class C { #[Pure] public function f(#[Sensitive] $p) {} }",
      "echo match ($a) { 1, 2 => 'a', default => throw new E(), };",
      "$a = $b?->c?->d(); $x = f(name: 1, other: $y); $h = strlen(...); $m = $o->m(...);",
      "$a = $b ?: throw new E(); $f = fn() => throw new E();",
      ("enum Suit: string implements I { case Hearts = 'H'; case Spades = 'S'; const X = self::Hearts; "
       "public function label(): string { return 'x'; } }"),
      "readonly class R { public function __construct(public int $x) {} }",
      "class C { const int A = 1; final public const B = 2; } echo C::{$name}; $x = $o::class;",
      "[$a, [$b, $c]] = $d; ['x' => $a, 'y' => $b] = $e; [, $f] = $g; list('k' => $h) = $i;",
      "foreach ($a as [$b, $c]) {} foreach ($a as list(, $d)) {}",
      "f(...$args, ...$more); $a = [...$b, 1]; $c = 1_000_000 + 0x1F + 0b101 + 0o17 + 1.5e3;",
      "$a = (new Foo)->bar()['x']; $b = foo()[0]->c; $c = ($f)(1); $d = 'abc'[1]; $e = [1, 2][0];",
      "$a = A::B['c']; $b = static::$c[0]; $d = $e::f(); $g = $h->i()();",
      "$s = (unset) $a; $t = $str{0}; $u = $obj->list; $v = A::new(); function list2() {}",
      "declare(strict_types=1); goto end; end: echo 1;",
      "$x = `ls $dir`; $y = \"${a} {$b['c']} $d[0] $e->f ${g['h']} $i[-1]\";",
      "static $a = 1, $b; global $c, $$d; unset($e, $f,); isset($g,);",
      "if ($a): ?> html <?php elseif ($b): ?> more <?php else: ?> rest <?php endif; ?>",
      "$a = <<<EOT\n  one $b\n  two {$c}\n  EOT;\n$d = <<<'NOW'\n raw $x\n NOW;\n",
      "switch ($a): case 1; default: endswitch; while ($a): endwhile; for (;;): endfor;",
      "__halt_compiler(); this is ) not PHP (",
      "use \"old.php\"; $a = &$b; $c = &f(); $d = array(&$e, 'k' => &$f);",
      "interface I extends J, K { public function f(); } abstract class A extends B implements I {}",
      "$a = new $b->c; $d = new static; $e = new ($f); $g instanceof $h;",
      "$f = #[Pure] fn($x) => $x; $g = #[A] static function() {}; $o = new #[A] class {};",
      "#[A] function f() {} #[B] interface I {} #[C] enum E {} #[D] abstract class C {}",
      "f(default: 1, array: [], class: 2, list: 3); $x = 'strlen'('a') + [$o, 'm']() + $c::{'m'}();",
  };
  expectAllParse(snippets);
}

// Forms PHP 8.2 accepts that PHP 5's rule shapes had no place for: member
// and constant fetches on constants and other expressions, dereferenced
// constant expressions, semi-reserved words as names.
TEST(Grammar, DereferencedExpressionsAndSemiReservedNamesParse) {
  // Several rows turn on how the scanner splits words. After -> or :: a keyword such as class, use
  // or new is a plain name, even with a comment between the arrow and the word. A newline may
  // separate yield from from, whereas from1234 is an ordinary function name, so that statement is
  // a yield of a call. In a trait's block, "as public list" gives both a visibility and a new
  // name.
  const char* snippets[] = {
      "FOO->length(); A::B->name; Bar::FOO?->length(); false?->bar(); null?->bar()::$baz;",
      "$this->cache::TTL_HOUR; $o->p::m(); $o->p::$s; $o?->p::C; (self::class)::test(); ((int)1)::$b;",
      "\"abc\"[0]::d; A::B::C; Test::NAME::$foo; A::$b::$c; 'A'::$b; f()::X; f()::class;",
      "(new Foo)->self()::new()->self()::use; [0, 1]->p; []?->m(); \"s\"->length(); __DIR__?->a;",
      "\"foo$bar\"[0]; \"foo$bar\"->p; \"foo$bar\"::$p; \"foo$bar\"(); __FUNCTION__[0];",
      "f()[1]()('x')(5); [, &$x] = f(); [$a, , &$b] = g(); Obj::class(); readonly();",
      "$o = &new Foo(); $p = & new Bar;",
      "const X = Foo::Bar[0], Y = ['a' => 3]['a'], Z = -A::B['c'], W = E::Foo->name;",
      "class C { public $p = A::B['default']; const C = (new A)->{new B}; const D = E::F?->value; }",
      "use function Foo\\Bar\\{a, b}; use const Foo\\{X, Y,}; use function \\F\\{g};",
      "function f(): X|static {} function g(): static|array|null {} function h(): ?static {}",
      "enum E { case Case; case Default = 'd'; } class enum extends Bar {} namespace iter\\fn;",
      "class C { use T { a as foreach; b as public list; namespace as bar; c as protected; } }",
      "class C { const RETURN = 1, INSTEADOF = 2; public readonly (A&B)|C $p; } $c->class; $c->/* c */class;",
      "function g() { yield\n from f(); yield from1234(42); }",
      "$this->className::$name(...$args); get_class($o)::$wrap; self::CHECKS[$type]($value); A::B['c']['d']();",
  };
  expectAllParse(snippets);
}

// What the new forms do not change: the old shapes stay as they were.
TEST(Grammar, OldShapesKeepTheirKinds) {
  // Each row is a spot where a newer rule could also match. "$a->b::X" must stay one flat
  // class_constant with seven children instead of a constant fetched on a nested expression. In "a
  // as protected" the word is a modifier and not a new name, although semi-reserved words are
  // allowed as names there. A lone static return type stays a direct T_STATIC child.
  expectShapes({
      {"$a::X;", "class_constant", "variable_class_name T_PAAMAYIM_NEKUDOTAYIM T_STRING"},
      {"$a->b::X;", "class_constant",
       "base_variable_with_function_calls T_OBJECT_OPERATOR object_property method_or_not variable_properties "
       "T_PAAMAYIM_NEKUDOTAYIM T_STRING"},
      {"class C { use T { a as protected; } }", "trait_adaptation", "trait_method_reference T_AS member_modifier ';'"},
      {"function f(): static {}", "optional_return_type", "':' T_STATIC"},
      {"$o = &new Foo();", "expr_without_variable",
       "variable '=' '&' T_NEW class_name_reference ctor_arguments"},
  });
}

// The registry is the grammar's symbol table both ways. (That PHP's kind
// tables name only its symbols is languages_test's.)
TEST(Grammar, EveryKindTheTablesNameIsRegistered) {
  std::vector<const char*> tableNames;
  for (const char* name : {"top_statement", "inner_statement", "start", "T_VARIABLE", "'('"}) tableNames.push_back(name);
  id_init();
  for (const char* name : tableNames) EXPECT_NE(getTypeID(testKinds().name2id, name), -1) << name;
  // Equal sizes, together with each id leading to a name that leads back to the same id, make the
  // two maps exact inverses: two ids sharing a name would fail the loop, and a name without an id
  // of its own would fail the size check.
  EXPECT_EQ(testKinds().name2id.size(), testKinds().id2name.size());
  for (auto& [id, name] : testKinds().id2name) EXPECT_EQ(testKinds().name2id.at(name), id);
}

TEST(Grammar, TerminalsHoldTheirTextAndLineAndEveryNodeItsParent) {
  ParsedPhp parsed = parsePhp("<?php\n$a = 'x';\n\n$b\n  = $a;\n");
  ASSERT_NE(parsed.root, nullptr) << parsed.errors;
  EXPECT_EQ(parsed.root->parent, nullptr);
  // The order of this walk does not matter, as each child is compared only with the node it was
  // reached from, so children are pushed as they come.
  std::vector<Tree*> pending{parsed.root};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    for (Tree* child : node->children) {
      EXPECT_EQ(child->parent, node);
      pending.push_back(child);
    }
  }
  EXPECT_EQ(tokensOf(parsed.root), "$a@2 =@2 'x'@2 ;@2 $b@4 =@5 $a@5 ;@5");
}

// "?>" stands for the ';' it implies, "<?=" for an echo.
TEST(Grammar, OpenAndCloseTagsInTheTree) {
  ParsedPhp parsed = parsePhp("<p><?= $a ?></p><?php $b; ?>");
  ASSERT_NE(parsed.root, nullptr) << parsed.errors;
  Tree* echo = findFirst(parsed.root, "T_ECHO");
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(*echo->toTerminal()->value, "<?=");
  // The short tag yields the same three children as a written echo, so rules for T_ECHO need no
  // case for it; only the terminals' text tells the two apart.
  EXPECT_EQ(childKinds(echo->parent), "T_ECHO echo_expr_list ';'");
  EXPECT_EQ(*echo->parent->children[2]->toTerminal()->value, "?>");
  int semicolons = 0;
  std::vector<Tree*> pending{parsed.root};
  while (!pending.empty()) {
    Tree* node = pending.back();
    pending.pop_back();
    if (kindName(node) == "';'") semicolons++;
    for (Tree* child : node->children) pending.push_back(child);
  }
  // One is the closing tag that ends the short echo and the other is the written one after $b.
  EXPECT_EQ(semicolons, 2) << "the ?> after $b; adds no empty statement";
}

TEST(Grammar, SyntaxErrorIsOneLineAndGivesNoTree) {
  struct ErrorCase {
    const char* code;
    const char* message;
  } cases[] = {
      {"<?php\n$a = ;", "broken.php:2: syntax error, unexpected ';'\n"},
      {"<?php\nif ($a) {\n", "broken.php:3: syntax error, unexpected end of file\n"},
      {"<?php $a = \"x", "broken.php:1: syntax error, unexpected end of file\n"},
      {"<?php $a = 1 \x01;", "broken.php:1: syntax error, unexpected T_BAD_CHARACTER\n"},
      {"<?php class { }", "broken.php:1: syntax error, unexpected '{'\n"},
      // A complete statement list must not count as a tree when more follows.
      {"<?php $a;\n<", "broken.php:2: syntax error, unexpected '<'\n"},
      {"<?php\n<?php", "broken.php:2: syntax error, unexpected '<'\n"},
  };
  for (const ErrorCase& c : cases) {
    ParsedPhp parsed = parsePhp(c.code, "broken.php");
    EXPECT_EQ(parsed.root, nullptr) << c.code;
    // The whole captured text is compared, so a second message for the same source would fail as
    // well.
    EXPECT_EQ(parsed.errors, c.message) << c.code;
  }
}

// A parse that fails inside a string, a heredoc or nested braces leaves
// nothing behind that changes the next parse.
TEST(Grammar, RestartForgetsTheFailedParse) {
  // Mixes HTML, a function body, an interpolated string and a short echo tag, so that a scanner
  // still in a string, a heredoc or a property name, or a brace count left above zero, would read
  // it differently.
  const std::string good = "<html><?php function f($a) { return \"v $a\"; } ?>\n<b><?= f(1) ?></b>\n";
  ParsedPhp first = parsePhp(good);
  ASSERT_NE(first.root, nullptr) << first.errors;
  const char* broken[] = {"<?php $a = \"x {$b", "<?php $a = <<<EOT\n  $x\n", "<?php { { {",
                          "<?php __halt_compiler();", "<?php $a->"};
  for (const char* code : broken) {
    // The result is not checked, because only what the parse leaves behind matters here; any tree
    // is freed at the end of the statement.
    parsePhp(code, "broken.php");
    ParsedPhp again = parsePhp(good);
    ASSERT_NE(again.root, nullptr) << "after " << code << ": " << again.errors;
    // Both comparisons are needed: the shape holds only kinds, while the tokens also show changed
    // text or a line count that was not reset.
    EXPECT_EQ(shapeOf(again.root), shapeOf(first.root)) << "after " << code;
    EXPECT_EQ(tokensOf(again.root), tokensOf(first.root)) << "after " << code;
  }
}

// times must not be negative, since it is multiplied as an unsigned size. Reserving first avoids
// regrowing the text: 200,000 pieces of 3 characters take 600,000 bytes at once.
std::string repeated(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (int i = 0; i < times; i++) text += piece;
  return text;
}

// Long lists test the number of nodes, while parentheses and prefix operators test nesting: none
// of the million "!" can be completed until the 1 has been read, so all of them wait on the
// parser's stack together. Each tree is deleted at the end of its iteration, so freeing has to
// cope with the same depth. The array source ends in a comma, which PHP allows.
TEST(Grammar, DeepAndLongInputParses) {
  struct DeepCase {
    std::string code;
    const char* what;
  } cases[] = {
      {"<?php $a = [" + repeated("1, ", 200000) + "];", "a 200,000-element array"},
      {"<?php " + repeated("$a = 1;\n", 100000), "100,000 statements"},
      {"<?php $a = " + repeated("(", 10000) + "1" + repeated(")", 10000) + ";", "10,000 parentheses"},
      {"<?php $a = " + repeated("!", 1000000) + "1;", "a million prefix operators"},
  };
  for (const DeepCase& c : cases) {
    ParsedPhp parsed = parsePhp(c.code);
    EXPECT_NE(parsed.root, nullptr) << c.what << ": " << parsed.errors;
  }
}

// A stream that cannot be read (here a directory) is an error, not an empty file.
TEST(Grammar, UnreadableInputGivesNoTree) {
  id_init();
  // Opening a directory for reading succeeds and only the first read fails, which is the case
  // wanted here. The stream is set up by hand because parsePhp takes only a string.
  phpin = fopen("/", "r");
  ASSERT_NE(phpin, nullptr);
  setParseFileName("/");
  testing::internal::CaptureStderr();
  phprestart(phpin);
  phpparse();
  std::string errors = testing::internal::GetCapturedStderr();
  fclose(phpin);
  phpin = nullptr;
  EXPECT_EQ(phproot, nullptr);
  EXPECT_EQ(errors, "/: cannot read: Is a directory\n");
}

}  // namespace

namespace {

// Parses code on the calling thread without capturing standard error (which
// is process-wide); the tree's shape, or "" when it does not parse.
std::string shapeParsedHere(const std::string& code) {
  // code must not be empty, because fmemopen may fail on a buffer of size zero, and it must
  // outlive the stream, which reads it in place. The caller has to run id_init beforehand.
  FILE* in = fmemopen(const_cast<char*>(code.data()), code.size(), "r");
  phpin = in;
  setParseFileName("thread.php");
  phprestart(phpin);
  phpparse();
  fclose(in);
  phpin = nullptr;
  // The shape has to be taken before the tree is deleted. A tree's shape begins with a bracket, so
  // an empty string can only mean that nothing was parsed.
  std::string shape = phproot ? shapeOf(phproot) : "";
  delete phproot;
  phproot = nullptr;
  return shape;
}

// Each thread has its own scanner and parser state: files parsed side by
// side, with heredocs and nested interpolation that keep scanner state across
// tokens, give the trees they give one at a time.
TEST(Grammar, ThreadsParseSideBySide) {
  const std::vector<std::string> sources = {
      "<?php $a = <<<EOT\n  x {$b[1]} ${c}\n  EOT;\nif ($a) { echo \"$d->e\"; }\n",
      "<?php class K { public function f(int ...$x): ?int { return match($x) { 1 => 2, default => 3 }; } }\n",
      "<html><?= $title ?></html><?php foreach ($rows as $r): ?><td><?php echo $r ?></td><?php endforeach; ?>",
  };
  // Done once, before any thread starts, as shapeParsedHere does not do it itself.
  id_init();
  std::vector<std::string> alone;
  for (const std::string& source : sources) alone.push_back(shapeParsedHere(source));
  // Without this check a source that fails both alone and in a thread would compare equal, and the
  // test would pass without having parsed it.
  for (const std::string& shape : alone) ASSERT_NE(shape, "");
  // All six lists exist before the threads start and the outer vector is not resized afterwards,
  // so each thread appends to its own list without a lock.
  std::vector<std::vector<std::string>> seen(6);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); t++)
    threads.emplace_back([&, t] {
      // The offset makes neighbouring threads start on different sources: thread 0 begins with
      // source 0, thread 1 with source 1, and thread 4 with source 1 again. t is captured by value
      // because the loop goes on changing it; the other variables are captured by reference and
      // outlive the threads, which are joined below.
      for (int round = 0; round < 50; round++) seen[t].push_back(shapeParsedHere(sources[(t + round) % sources.size()]));
    });
  // Joining comes before any comparison, so the lists are complete and no longer written to when
  // they are read. The comparisons then use the same index formula to find the shape each round
  // should have given.
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < seen.size(); t++)
    for (size_t round = 0; round < seen[t].size(); round++)
      ASSERT_EQ(seen[t][round], alone[(t + round) % sources.size()]) << "thread " << t << " round " << round;
}

}  // namespace
