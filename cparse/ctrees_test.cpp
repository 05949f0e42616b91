// The C front end: the shapes the C rules read, the numbering, and what a
// text that does not parse as written becomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cparse/cfile.h"

namespace {

const std::string& nameOf(Tree* node) { return cKinds().id2name.at(node->type); }

std::string kindsOf(Tree* node) {
  std::string kinds;
  for (Tree* child : node->children) kinds += (kinds.empty() ? "" : " ") + nameOf(child);
  return kinds;
}

Tree* firstOfKind(Tree* node, const std::string& kind) {
  if (nameOf(node) == kind) return node;
  for (Tree* child : node->children)
    if (Tree* found = firstOfKind(child, kind)) return found;
  return nullptr;
}

int countOfKind(Tree* node, const std::string& kind) {
  int count = nameOf(node) == kind ? 1 : 0;
  for (Tree* child : node->children) count += countOfKind(child, kind);
  return count;
}

std::pair<long, long> rangeOf(Tree* node) {
  return *static_cast<std::pair<long, long>*>(node->attributes.at(NODE_TOKEN_RANGE));
}

struct Parsed {
  Tree* root = nullptr;
  std::vector<std::string> leftOut;
  std::string error;
  explicit Parsed(const std::string& text) { root = parseCText(text, "t.c", &error, &leftOut); }
  ~Parsed() { delete root; }
};

// Each control statement, in a function, as the C rules read it.
TEST(CShapes, ControlStatementsInTheRulesPositions) {
  const struct {
    const char* statement;
    const char* children;  ///< of the select_or_iter_stmt
    const char* leading;   ///< the children of its first child, when it has any
  } cases[] = {
      {"if (a) x();", "simple_if", "if_prefix expression_statement"},
      {"if (a) x(); else y();", "simple_if ELSE expression_statement", "if_prefix expression_statement"},
      {"while (a) x();", "WHILE '(' expr ')' expression_statement", ""},
      {"do x(); while (a);", "do_stmt_start '(' expr ')' ';'", "DO expression_statement WHILE"},
      {"for (i = 0; i < n; i++) x();", "FOR '(' for_init_stmt xexpr ';' xexpr ')' expression_statement", ""},
      {"for (int i = 0; i < n;) x();", "FOR '(' for_init_stmt xexpr ';' xexpr ')' expression_statement", ""},
      {"for (;;) x();", "FOR '(' for_init_stmt xexpr ';' xexpr ')' expression_statement", ""},
      {"switch (a) { case 1: break; }", "SWITCH '(' expr ')' compound_statement", ""},
  };
  for (const auto& c : cases) {
    Parsed parsed(std::string("void f(void) { ") + c.statement + " }");
    ASSERT_NE(parsed.root, nullptr) << c.statement;
    EXPECT_TRUE(parsed.leftOut.empty()) << c.statement;
    Tree* statement = firstOfKind(parsed.root, "select_or_iter_stmt");
    ASSERT_NE(statement, nullptr) << c.statement;
    EXPECT_EQ(kindsOf(statement), c.children) << c.statement;
    if (*c.leading != '\0') {
      EXPECT_EQ(kindsOf(statement->children[0]), c.leading) << c.statement;
    }
  }
  Parsed ifStatement("void f(void) { if (a) x(); }");
  Tree* prefix = firstOfKind(ifStatement.root, "if_prefix");
  EXPECT_EQ(kindsOf(prefix), "IF '(' expr ')'");
  Parsed forever("void f(void) { for (;;) x(); }");
  EXPECT_TRUE(firstOfKind(forever.root, "xexpr")->children.empty());
}

// Expressions in the kinds and child positions the C rules descend through.
TEST(CShapes, Expressions) {
  const struct {
    const char* expression;
    const char* kind;
    const char* children;
  } cases[] = {
      {"a < b", "expr_no_commas", "IDENTIFIER '<' IDENTIFIER"},
      {"a = b", "expr_no_commas", "IDENTIFIER '=' IDENTIFIER"},
      {"a ? b : c", "expr_no_commas", "IDENTIFIER '?' IDENTIFIER ':' IDENTIFIER"},
      {"a, b", "nonnull_exprlist", "IDENTIFIER ',' IDENTIFIER"},
      {"(long) a", "cast_expr", "'(' type_descriptor ')' IDENTIFIER"},
      {"!a", "unary_expr", "unop IDENTIFIER"},
      {"-a", "unary_expr", "unop IDENTIFIER"},
      {"&a", "unary_expr", "unop IDENTIFIER"},
      {"*a", "unary_expr", "'*' IDENTIFIER"},
      {"++a", "unary_expr", "unop IDENTIFIER"},
      {"a++", "primary", "IDENTIFIER '++'"},
      {"sizeof a", "unary_expr", "SIZEOF IDENTIFIER"},
      {"__extension__ a", "unary_expr", "extension IDENTIFIER"},
      {"(a)", "primary", "'(' expr ')'"},
      {"f(a)", "primary", "IDENTIFIER argument_list"},
      {"a->b", "primary", "IDENTIFIER '->' FIELDNAME"},
      {"a[1]", "primary", "IDENTIFIER '[' CONSTANT ']'"},
      {"\"s\" \"t\"", "concatenated_string", "STRING STRING"},
  };
  for (const auto& c : cases) {
    Parsed parsed(std::string("void f(void) { if (") + c.expression + ") g(); }");
    Tree* condition = firstOfKind(parsed.root, "if_prefix")->children[2];
    ASSERT_EQ(nameOf(condition), "expr") << c.expression;
    Tree* expression = condition->children[0];
    EXPECT_EQ(nameOf(expression), c.kind) << c.expression;
    EXPECT_EQ(kindsOf(expression), c.children) << c.expression;
  }
}

// Tokens are numbered from 1 in source order; every node's token range,
// count and lines cover its tokens; a token keeps its text.
TEST(CShapes, TokensNumberedInSourceOrder) {
  Parsed parsed("int\nf(int a)\n{\n  return a + 1; /* one */\n}\n");
  ASSERT_NE(parsed.root, nullptr);
  EXPECT_EQ(rangeOf(parsed.root), std::make_pair(1L, 13L));
  EXPECT_EQ(parsed.root->tokenCount, 13);
  EXPECT_EQ(parsed.root->min, 1);
  EXPECT_EQ(parsed.root->max, 5);
  Tree* sum = firstOfKind(parsed.root, "expr_no_commas");
  EXPECT_EQ(rangeOf(sum), std::make_pair(9L, 11L));
  EXPECT_EQ(sum->min, 4);
  EXPECT_EQ(*sum->children[1]->toTerminal()->value, "+");
  EXPECT_EQ(sum->children[1]->parent, sum);
}

// C as written before the preprocessor: what each reading keeps.
TEST(CReadings, MacrosAndConditionalsAsWritten) {
  const struct {
    const char* text;
    const char* kind;  ///< a kind the tree holds
    int count;         ///< this many times
  } cases[] = {
      // A call as a statement, and one heading a loop (read as a while).
      {"void f(void) { LOCK(m); list_for_each(p, head) { g(p); } }", "select_or_iter_stmt", 1},
      {"void f(void) {\n  list_for_each(p, head)\n    g(p);\n  h();\n}", "WHILE", 1},
      // A function or a declaration amid macros of the platform.
      {"ZEXTERN int ZEXPORT compress OF((Bytef *dest, uLong n));\nint g(void) { return 0; }", "fndef", 1},
      {"LUAI_FUNC const char *name (lua_State *L);", "declaration", 1},
      {"DEFINE_PATH(merge, \"MERGE\")\nDEFINE_PATH(squash, \"SQUASH\")\nint g(void) { return 0; }", "fndef", 1},
      // #if branches that each open the same statement.
      {"int f(int a) {\n#ifdef X\n  if (a) {\n#else\n  if (!a) {\n#endif\n    g();\n  }\n  return 0;\n}\n", "fndef", 1},
      // #if 0 is read through its #else.
      {"int f(int a) {\n#if 0\n  if (a) {\n#else\n  while (a) {\n#endif\n    g();\n  }\n}\n", "WHILE", 1},
      // A balanced #if inside a function stays in the tree.
      {"int f(int a) {\n#if X\n  g();\n#else\n  h();\n#endif\n  return a;\n}\n", "preproc_if", 1},
      // A storage class's macro at the margin ("#define local static").
      {"local block_state fast OF((deflate_state *s));\nlocal inline size_t map(int syms) { return syms; }\n", "fndef", 1},
      // A type's macros, and one between a type and a name.
      {"local int check OF((z_streamp strm));\nlocal void fixed OF((struct state FAR *state));", "declaration", 2},
      {"static int\ninternal_function\nupdate_regs (int a)\n{\n  return a;\n}\n", "fndef", 1},
      {"int f(int flag UNUSED, const char *s UNUSED) { return 0; }", "fndef", 1},
      {"void f(va_list ap) { int *p = va_arg(ap, int *); g(p); }", "init_declarator", 1},
      // Where macros are read as code, a cast keeps its operand.
      {"void f(void *q) {\n  Vdbe *v = (Vdbe *)q;\n  list_for_each(p, head) { g(p, v); }\n}\n", "cast_expr", 1},
      // Names of types no header declares.
      {"static u8 *first(struct list_head *h, size_t n) { foo_t *p = bar(h); return p->d; }", "fndef", 1},
  };
  for (const auto& c : cases) {
    Parsed parsed(c.text);
    ASSERT_NE(parsed.root, nullptr) << c.text;
    EXPECT_TRUE(parsed.leftOut.empty()) << c.text << "\n" << (parsed.leftOut.empty() ? "" : parsed.leftOut[0]);
    EXPECT_EQ(countOfKind(parsed.root, c.kind), c.count) << c.text;
  }
  // The loop head's tokens keep the macro's text.
  Parsed loop("void f(void) { list_for_each(p, head) { g(p); } }");
  EXPECT_EQ(*firstOfKind(loop.root, "WHILE")->toTerminal()->value, "list_for_each");
}

// The shapes real C puts macros and conditionals in, a row per cause: each
// part read whole, into a tree holding `count` nodes of `kind`.
TEST(CReadings, CausesFoundInRealCode) {
  const struct {
    const char* text;
    const char* kind;
    int count;
  } cases[] = {
      // A type or an operator among a macro's arguments, only inside a
      // function: outside, the parentheses are parameters.
      {"local void tack(char *name, int gd)\n{\n  return;\n}\n", "parameter_declaration", 2},
      {"int f(void *p) {\n  Node *n = cast(Node *, p);\n  SWAP(Expr*, a, b);\n  return intop(+, v1, v2);\n}\n",
       "argument_list", 3},
      {"void f(va_list ap) { char *s = va_arg(ap, const char *); robj *o = va_arg(ap, robj*); }", "argument_list", 2},
      // At the margin, a macro's call with a type among its arguments.
      {"define_slab(weights, int *);\nDEFINE_SORT(static, sort_items, struct item, next);\nint f(void) { return 0; }\n",
       "fndef", 1},
      // Only types and operators go: `&map`, `-1` stay with their commas.
      {"void f(void) {\n  each_entry(&map, &iter, e, ent /* member */) {\n    g(&key, -1);\n  }\n"
       "  clear(&map, struct entry, ent);\n}\n",
       "unop", 5},
      // GNU's builtins that take a type, labels as values, and parameters
      // declared after the list of a definition returning a pointer.
      {"void f(void) {\n  char *s = __builtin_va_arg(ap, char *);\n  int m = __builtin_offsetof(struct cd, u);\n}\n",
       "init_declarator", 2},
      {"void run(int op) {\n  static void *table[] = { &&L_ADD, &&L_SUB };\n  goto *table[op];\n L_ADD: return;\n"
       " L_SUB: return;\n}\n",
       "labeled_statement", 2},
      {"void *alloc(q, n, m)\n    void *q;\n    unsigned n, m;\n{\n    return q;\n}\n", "return_statement", 1},
      // An attribute between a macro in capitals and the definition.
      {"NORETURN __attribute__((format(printf, 2, 3)))\nvoid die(const char *err, ...)\n{\n}\n", "fndef", 1},
      // A macro whose argument holds statements, or that ends a block
      // without a semicolon.
      {"int f(void) {\n  MUTEX_LOGIC( mutex *m; )\n  TESTONLY( int rc );\n  return 1;\n}\n", "declaration", 1},
      {"int f(void) {\n  MUTEX_LOGIC( mutex *m; )\n  MUTEX_LOGIC( m = alloc(MAIN);)\n  TESTONLY( rc = ) commit(p, 0);\n"
       "  return rc;\n}\n",
       "expr_no_commas", 2},
      {"int f(void) {\n  IGNORE_DEPRECATION(\n    g(1);\n    if (a) b();\n  )\n  return 0;\n}\n",
       "select_or_iter_stmt", 1},
      {"int f(void) {\n  while (x) {\n    TRACE((\"%d\\n\", x))\n  }\n  return 0;\n}\n", "fndef", 1},
      // A macro's call beside a string, or after a declarator.
      {"void f(void) { error(L, \"a \" QUOTE(\"x\") \" b\"); }", "concatenated_string", 1},
      {"void f(void) { size_t n SILENCE_INIT(0); int a[4] ALIGNED(16); }", "declaration", 2},
      {"void skip(const char *f, ...) FORMAT_PRINTF(1, 2);\nint DEPRECATED(7.5, \"no\")\nold(void);\n", "declaration",
       2},
      // A defining macro after a storage class.
      {"static DEFINE_PATH(seq_dir, \"sequencer\")\nstatic int g(int x UNUSED)\n{\n  return 0;\n}\n", "fndef", 1},
      // Directives tree-sitter stumbles on: a blank after an include's path,
      // a null directive, a comment in a definition's continued lines.
      {"#include <stdio.h> \n# include \"a.h\"\t\nint x;\n", "preproc_include", 2},
      {"#  /* note */\nint f(void) { return 0; }\n", "fndef", 1},
      {"#define DEF(t)\t\\\n/*\t\\\n * note\t\\\n */\t\\\nstatic inline void\t\\\nset_##t(t *d) {\t\\\n}\n"
       "int f(void) { return 0; }\n",
       "fndef", 1},
      // Macros among a definition's specifiers, and one at the margin
      // holding a declaration.
      {"static inline PRESERVING(1) const char *tr(const char *id)\n{\n  return id;\n}\n"
       "static inline const char * FORMAT_ARG(3)\ngen(int a)\n{\n  return 0;\n}\n",
       "fndef", 2},
      {"DDEC(const char *const names[TOTAL];)\nint f(void) { return 0; }\n", "declaration", 1},
      // A word in capitals alone at the margin opening a function's body,
      // with or without braces of its own.
      {"static int x;\nUNITTEST_START\n  int a = 1;\n  f(a);\nUNITTEST_STOP\n", "fndef", 1},
      {"static int x;\nUNITTEST_START\n{\n  f(1);\n}\nUNITTEST_STOP\n", "fndef", 1},
      // C++'s branch of a conditional is never C's.
      {"#if defined(__cplusplus)\nnamespace n {\n#else\nextern \"C\" {\n#endif\nint f(void) { return 0; }\n}\n", "fndef",
       1},
      // A conditional's comment running past its line.
      {"enum e {\n  A,\n#ifndef OLD /* all the\n  old names */\n  B = A,\n#endif\n  C\n};\n", "enumerator", 3},
      // Macros standing for enumerators, and definitions inside braces.
      {"typedef enum {\n  OPT(WRITEDATA, POINTER, 1),\n#define FILE WRITEDATA\n  OPT(URL, STRING, 2),\n  DEPR(PUT, LONG, 3,\n"
       "       7.56.0, \"no\"),\n  LAST\n} option;\n",
       "enumerator", 4},
      // Windows' calling conventions; macros for strings side by side; a
      // GNU variadic parameter with a name; parameters declared after the
      // list behind an export macro.
      {"struct tm *__cdecl localtime(const time_t *t);\nvoid *_Cdecl farmalloc(unsigned long n);\n"
       "uint64_t id(void) {\n  char *s = VERSION BUILD_ID SHA1;\n  return f(path, SEP SEP);\n}\n",
       "init_declarator", 1},
      {"#define DPRINT(x...) printf(x)\nint f(void) { return 0; }\n", "preproc_function_def", 1},
      {"const char * ZEXPORT gzerror(file, errnum)\n    gzFile file;\n    int *errnum;\n{\n    return 0;\n}\n", "fndef",
       1},
      // A calling convention's macro, and clang's test of the platform.
      {"typedef BOOL (WINAPI *CredWrite)(PCRED, DWORD);\nint f(HANDLE *h) {\n  if(__builtin_available(macOS 10.12, *)) {}\n"
       "  return (SIZE * 2);\n}\n",
       "parameter_declaration", 3},
      // Far pointers' macros, and a macro's qualifier before a type.
      {"typedef struct s {\n  int a;\n} FAR ct_data;\ncode FAR * FAR *table;\nstruct st {\n  code const FAR *len;\n};\n"
       "int f(z_const unsigned char *p) {\n  const GENERAL_NAME *check = (z_const Bytef *)p;\n  return 0;\n}\n",
       "init_declarator", 1},
      // A type in capitals that names a declaration's type.
      {"#ifdef WIN\ntypedef SOCKET sock_t;\n#else\ntypedef int sock_t;\n#endif\nLIBAPI int f(Obj *CONST objv[]) {\n"
       "  HANDLE h;\n  return 0;\n}\n",
       "declaration", 1},
  };
  for (const auto& c : cases) {
    Parsed parsed(c.text);
    ASSERT_NE(parsed.root, nullptr) << c.text;
    EXPECT_TRUE(parsed.leftOut.empty()) << c.text << "\n" << (parsed.leftOut.empty() ? "" : parsed.leftOut[0]);
    EXPECT_EQ(countOfKind(parsed.root, c.kind), c.count) << c.text;
  }
}

// A function counts the tokens it holds as written whichever reading reads
// it: what the macros read as code blanked is kept as macro tokens (after
// a parameter, among a macro's arguments, on the lines above a
// definition), a qualifier before a type is no macro, and a number with
// its sign reads as `- 1` does.
TEST(CReadings, FunctionsKeepEveryTokenAsWritten) {
  const struct {
    const char* text;
    int tokens;  ///< of the first function, as a lexer counts them
    const char* kind;
    int count;
  } cases[] = {
      {"static int cmp(const void *data UNUSED, const struct entry *e)\n{\n"
       "\tconst struct item *a = container_of(e, const struct item, entry);\n\treturn a->n;\n}\n",
       40, "macro_token", 5},
      {"static int cmp(const void *data UNUSED, const struct entry *e)\n{\n\tconst struct item *a = e;\n}\n", 26,
       "type_qualifier", 3},
      {"int before;\nFORMAT_PRINTF(1, 2)\nvoid\nfail(const char *format, ...) {\n  va_list ap;\n  va_start(ap, format);\n}\n",
       28, "macro_token", 6},
      {"int f(void) { return g(-1, - 1, +2); }\n", 20, "unary_expr", 3},
  };
  for (const auto& c : cases) {
    Parsed parsed(c.text);
    ASSERT_NE(parsed.root, nullptr) << c.text;
    EXPECT_TRUE(parsed.leftOut.empty()) << c.text;
    Tree* function = firstOfKind(parsed.root, "fndef");
    ASSERT_NE(function, nullptr) << c.text;
    EXPECT_EQ(function->tokenCount, c.tokens) << c.text;
    EXPECT_EQ(countOfKind(function, c.kind), c.count) << c.text;
  }
}

// An #if whose part does not parse as written is taken apart; when another
// reading reads it whole, its tree stands for the parts placed already,
// never beside them.
TEST(CReadings, PartsReadAgainAreNotPlacedTwice) {
  Parsed parsed("#if X\nint a(void) { return 0; }\nint b(int x UNUSED) { return x; }\n#endif\nint c(void) { return 1; }\n");
  ASSERT_NE(parsed.root, nullptr);
  EXPECT_TRUE(parsed.leftOut.empty());
  EXPECT_EQ(countOfKind(parsed.root, "fndef"), 3);
  EXPECT_EQ(countOfKind(parsed.root, "preproc_if"), 1);
  EXPECT_EQ(parsed.root->min, 1);
  EXPECT_EQ(parsed.root->max, 5);
}

// The words and signs a reading writes over a macro keep the source's
// name and their own text.
TEST(CReadings, OverwrittenMacrosKeepTheirNames) {
  Parsed parsed("static int x;\nUNITTEST_START\n  f(1);\nUNITTEST_STOP\n");
  Tree* function = firstOfKind(parsed.root, "fndef");
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(*firstOfKind(function, "TYPENAME")->toTerminal()->value, "UNITTEST_START");
  std::string signs;
  for (const char* kind : {"'('", "')'", "'{'", "'}'"}) signs += *firstOfKind(function, kind)->toTerminal()->value;
  EXPECT_EQ(signs, "(){}");
}

// What does not parse in any reading is left out with one line, the rest
// of the file read; nothing else fails.
TEST(CReadings, PartsThatDoNotParseAreLeftOut) {
  Parsed broken("int before(void) { return 0; }\n\nint broken(int x {\n  return x;\n}\n\nint after(void) { return 1; }\n");
  ASSERT_NE(broken.root, nullptr);
  ASSERT_EQ(broken.leftOut.size(), 1u);
  EXPECT_EQ(broken.leftOut[0], "kindred: t.c:3: syntax error; lines 3-5 skipped");
  EXPECT_EQ(countOfKind(broken.root, "fndef"), 2);
  EXPECT_EQ(rangeOf(broken.root).first, 1);

  // A statement outside any function is the rest of one tree-sitter
  // recovered around, never a part of the tree.
  Parsed fragment("int g(void) { return 0; }\nif (a) { b(); }\n");
  ASSERT_EQ(fragment.leftOut.size(), 1u);
  EXPECT_EQ(fragment.leftOut[0], "kindred: t.c:2: syntax error; lines 2-2 skipped");
  EXPECT_EQ(countOfKind(fragment.root, "select_or_iter_stmt"), 0);
  EXPECT_EQ(countOfKind(fragment.root, "fndef"), 1);

  const std::vector<std::string> texts = {"",           "\n\n",        "}}}{{{",
                                          "#if X\n",     "#endif\n",     "\"unclosed",
                                          "/* unclosed", "int f(void) { if (a) ", std::string("\0\xff\xfe{", 4)};
  for (const std::string& text : texts) {
    Parsed parsed(text);
    ASSERT_NE(parsed.root, nullptr) << text;
    EXPECT_EQ(nameOf(parsed.root), "translation_unit");
  }
  std::string deep = "int x = " + std::string(4000, '(') + "1" + std::string(4000, ')') + ";";
  Parsed tooDeep(deep);
  EXPECT_EQ(tooDeep.root, nullptr);
  EXPECT_EQ(tooDeep.error, "t.c:1: nested too deeply");
}

// Files the fuzzer found: zlib's infback.c cut off inside a function
// (tree-sitter's root is an error node), and a mangled compress.c whose
// error nodes hold error nodes tree-sitter counts as no error.
TEST(CReadings, FilesTreeSitterReadsAsErrors) {
  for (const char* name : {"truncated.c", "nested-errors.c"}) {
    std::string error;
    std::vector<std::string> leftOut;
    std::string text;
    Tree* bare = parseCFile(std::string(KINDRED_C_TESTDATA) + "/" + name, &error, &text);
    ASSERT_NE(bare, nullptr) << name << ": " << error;
    delete bare;
    Tree* root = parseCText(text, name, &error, &leftOut);
    ASSERT_NE(root, nullptr) << name;
    EXPECT_EQ(nameOf(root), "translation_unit") << name;
    EXPECT_FALSE(leftOut.empty()) << name;
    // The cut-off function's statements are no parts of their own.
    for (Tree* part : root->children) EXPECT_NE(nameOf(part), "expression_statement") << name << ":" << part->min;
    delete root;
  }
}

TEST(CReadings, LoadNamesTheFile) {
  std::string error;
  bool unreadable = false;
  EXPECT_EQ(loadCFile("/nonexistent/a.c", &error, &unreadable), nullptr);
  EXPECT_TRUE(unreadable);
  EXPECT_EQ(error.rfind("cannot open: ", 0), 0u) << error;
  ParseTree* tree = loadCFile(std::string(KINDRED_C_TESTDATA) + "/contexts.h", &error, &unreadable);
  ASSERT_NE(tree, nullptr) << error;
  EXPECT_FALSE(unreadable);
  EXPECT_EQ(tree->filename, std::string(KINDRED_C_TESTDATA) + "/contexts.h");
  delete tree;
}

}  // namespace
