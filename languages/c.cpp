// C behind the seam: the C front end (cparse/), its kind tables and the C
// rules (bugfilter/scanbase's TokenTreeMap) as one Language.
#include "languages/c.h"

#include "bugfilter/scanbase.h"
#include "cparse/cfile.h"

namespace {

// ---- the vector generator's tables

// Relevant kinds: statements, expressions, declarations and the tokens that
// say what code does; punctuation that only delimits is skipped.
const char* const relevantKinds[] = {
    "fndef", "declaration", "init_declarator", "compound_statement", "expression_statement",
    "select_or_iter_stmt", "simple_if", "if_prefix", "do_stmt_start", "for_init_stmt", "xexpr",
    "case_statement", "labeled_statement", "return_statement", "break_statement",
    "continue_statement", "goto_statement", "expr", "nonnull_exprlist", "expr_no_commas",
    "cast_expr", "unary_expr", "unop", "extension", "primary", "argument_list", "initializer_list",
    "initializer_pair", "concatenated_string", "preproc_if", "preproc_ifdef", "preproc_else",
    "preproc_elif", "preproc_call", "gnu_asm_expression", "IDENTIFIER", "FIELDNAME", "TYPENAME",
    "TYPESPEC", "CONSTANT", "STRING", "null", "true", "false", "IF", "ELSE", "WHILE", "DO", "FOR",
    "SWITCH", "CASE", "DEFAULT", "BREAK", "CONTINUE", "RETURN", "GOTO", "SIZEOF", "'='", "'+='",
    "'-='", "'*='", "'/='", "'%='", "'&='", "'|='", "'^='", "'<<='", "'>>='", "'=='", "'!='",
    "'<'", "'>'", "'<='", "'>='", "'&&'", "'||'", "'!'", "'~'", "'&'", "'|'", "'^'", "'<<'",
    "'>>'", "'+'", "'-'", "'*'", "'/'", "'%'", "'++'", "'--'", "'->'", "'.'", "'?'", "'['",
    nullptr};

// Atomic kinds: expressions and the parts of declarations, units that
// serialization, output and merging never enter.
const char* const atomicKinds[] = {"expr", "nonnull_exprlist", "expr_no_commas", "cast_expr", "unary_expr",
                                   "primary", "argument_list", "initializer_list", "init_declarator",
                                   "concatenated_string", "xexpr", "for_init_stmt", nullptr};

// Outputtable kinds: their nodes' vectors are the basic vectors.
const char* const outputtableKinds[] = {"fndef", "compound_statement", "select_or_iter_stmt", "simple_if",
                                        "do_stmt_start", "case_statement", "labeled_statement",
                                        "preproc_if", "preproc_ifdef", "preproc_else", "preproc_elif",
                                        nullptr};

std::unique_ptr<TokenTreeMap> cRules(const Language& language) {
  auto rules = std::make_unique<TokenTreeMap>(language);
  rules->initNodes(language.contextualKinds);
  return rules;
}

// ---- the matcher's token folding

const char* const nameTokens[] = {"IDENTIFIER", "FIELDNAME", "TYPENAME", "LABELNAME", nullptr};
const char* const literalTokens[] = {"CONSTANT", "STRING", nullptr};
const char* const constantWords[] = {"true", "false", "NULL", nullptr};

// ---- the words of the reports

const ContextWord leadingTokenWords[] = {{"IF", "if"},   {"WHILE", "while"},   {"DO", "do"},
                                         {"FOR", "for"}, {"SWITCH", "switch"}, {nullptr, nullptr}};
const ContextWord kindWords[] = {{"fndef", "function"}, {"translation_unit", "file"}, {nullptr, nullptr}};

// ---- what the scan reads around a copy

const char* const statementKinds[] = {"expression_statement", "select_or_iter_stmt", "compound_statement",
                                      "return_statement", "break_statement", "continue_statement",
                                      "goto_statement", "labeled_statement", "declaration", nullptr};
const char* const statementLists[] = {"compound_statement", nullptr};
const char* const exitTokens[] = {"RETURN", "GOTO", "BREAK", "CONTINUE", nullptr};

const Language kC = {
    .name = "C",
    .kinds = cKinds,
    .load = loadCFile,
    .parseFile = parseCFile,
    .parseText = parseCText,
    .vectors = {.relevant = relevantKinds, .atomic = atomicKinds, .outputtable = outputtableKinds},
    .contextualKinds = cCxtNodes,
    .rules = cRules,
    .folding = {.names = nameTokens,
                .variables = nullptr,
                .literals = literalTokens,
                .markup = nullptr,
                .constantWords = constantWords},
    .units = {.topList = "translation_unit",
              .innerList = "compound_statement",
              .classList = nullptr,
              .caseList = nullptr,
              .topStatement = nullptr,
              .innerStatement = nullptr,
              .statement = nullptr,
              .untickedStatement = nullptr,
              .functionDeclaration = "fndef",
              .classDeclaration = nullptr,
              .functionStatement = nullptr,
              .classStatementWrap = nullptr,
              .classStatement = nullptr,
              .closure = nullptr,
              .elseifList = nullptr,
              .newElseifList = nullptr,
              .elseSingle = nullptr,
              .newElseSingle = nullptr,
              .whileBody = nullptr,
              .forBody = nullptr,
              .foreachBody = nullptr,
              .additionalCatch = nullptr,
              .finallyClause = nullptr,
              .tIf = "IF",
              .tDo = "DO",
              .tTry = nullptr,
              .tCatch = nullptr,
              .tFunction = nullptr,
              .tUse = nullptr,
              .tNamespace = nullptr,
              .tConst = nullptr,
              .tDeclare = nullptr,
              .tCase = "CASE",
              .tDefault = "DEFAULT",
              .tVariable = nullptr,
              .tInlineHtml = nullptr,
              .tHaltCompiler = nullptr,
              .constantDeclaration = nullptr,
              .classVariableDeclaration = nullptr,
              .classConstantDeclaration = nullptr},
    .contextWords = {.statement = "select_or_iter_stmt", .leadingTokens = leadingTokenWords, .kinds = kindWords},
    .copies = {.statements = statementKinds,
               .lists = statementLists,
               .listItems = statementKinds,
               .exits = exitTokens,
               .literals = literalTokens,
               .untickedStatement = "select_or_iter_stmt",
               .block = "'{'",
               .ifToken = "IF",
               .variable = "IDENTIFIER",
               .selfVariable = nullptr},
    .codeKinds = {},  // every copy is code until the tokens are named
};

}  // namespace

const Language& cLanguage() { return kC; }
