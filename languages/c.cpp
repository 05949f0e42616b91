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

// ---- the scan's units

// C's lists are flat: a block's statements are its children, a case's
// statements follow its label, an `#if` branch's its condition.
const char* const unitLists[] = {"compound_statement", nullptr};
const char* const openLists[] = {"preproc_if", "preproc_ifdef", "preproc_else", "preproc_elif", "preproc_elifdef",
                                 nullptr};
const char* const unitFunctions[] = {"fndef", nullptr};
const char* const ledStatements[] = {"select_or_iter_stmt", nullptr};
const char* const loopHeads[] = {"WHILE", "FOR", nullptr};
const char* const ifHeads[] = {"simple_if", nullptr};
// simple_if [if_prefix then]: the then-branch is its one child after the condition.
const char* const unitBranches[] = {"simple_if", nullptr};
// do_stmt_start [DO body WHILE].
const char* const unitLoops[] = {"do_stmt_start", nullptr};
const char* const unitCases[] = {"case_statement", nullptr};
const char* const unitDeclarations[] = {"declaration", "type_definition", "preproc_def", "preproc_function_def",
                                        "preproc_call", "preproc_include", nullptr};
// What windows run over: statements, and the declarations and directives
// among them (never a window alone); a switch's cases are units of their own.
const char* const windowItems[] = {
    "expression_statement", "select_or_iter_stmt", "compound_statement", "return_statement", "break_statement",
    "continue_statement", "goto_statement", "labeled_statement", "attributed_statement", "declaration",
    "type_definition", "preproc_if", "preproc_ifdef", "preproc_def", "preproc_function_def", "preproc_call",
    "preproc_include", nullptr};

// ---- the matcher's token folding

// An identifier names data or, before `(`, the function it calls (folded
// as a name then); fields, types and labels are names.
const char* const nameTokens[] = {"FIELDNAME", "TYPENAME", "LABELNAME", nullptr};
const char* const variableTokens[] = {"IDENTIFIER", nullptr};
const char* const literalTokens[] = {"CONSTANT", "STRING", nullptr};
const char* const constantWords[] = {"true", "false", "null", nullptr};

// ---- the words of the reports

const ContextWord leadingTokenWords[] = {{"simple_if", "if"}, {"IF", "if"},         {"WHILE", "while"},
                                         {"DO", "do"},        {"do_stmt_start", "do"}, {"FOR", "for"},
                                         {"SWITCH", "switch"}, {nullptr, nullptr}};
const ContextWord kindWords[] = {{"fndef", "function"}, {"translation_unit", "file"}, {nullptr, nullptr}};

// ---- what the scan reads around a copy

const char* const statementKinds[] = {"expression_statement", "select_or_iter_stmt", "compound_statement",
                                      "return_statement", "break_statement", "continue_statement",
                                      "goto_statement", "labeled_statement", "declaration", nullptr};
const char* const statementLists[] = {"compound_statement", "case_statement", "preproc_if", "preproc_ifdef",
                                      "preproc_else", "preproc_elif", "preproc_elifdef", nullptr};
const char* const exitTokens[] = {"RETURN", "GOTO", "BREAK", "CONTINUE", nullptr};
// A copy's guards lie inside its function.
const char* const guardScopes[] = {"fndef", nullptr};
const char* const caseLists[] = {"case_statement", nullptr};
const char* const defensiveNames[] = {"null", "sizeof", "strlen", nullptr};
const char* const directiveKinds[] = {"preproc_if", "preproc_ifdef", "preproc_elif", "preproc_elifdef",
                                      "preproc_else", nullptr};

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
                .variables = variableTokens,
                .literals = literalTokens,
                .markup = nullptr,
                .constantWords = constantWords,
                .callParenthesis = "'('"},
    .units = {.tDo = "DO",
              .tVariable = "IDENTIFIER",
              .flatLists = unitLists,
              .functions = unitFunctions,
              .branches = unitBranches,
              .loops = unitLoops,
              .cases = unitCases,
              .declarations = unitDeclarations,
              .ledStatements = ledStatements,
              .loopHeads = loopHeads,
              .ifHeads = ifHeads,
              .listItems = windowItems,
              .openLists = openLists,
              .caseRuns = true},
    .contextWords = {.statement = "select_or_iter_stmt", .leadingTokens = leadingTokenWords, .kinds = kindWords},
    .copies = {.statements = statementKinds,
               .lists = statementLists,
               .listItems = windowItems,
               .exits = exitTokens,
               .literals = literalTokens,
               .untickedStatement = "select_or_iter_stmt",
               .block = "'{'",
               .ifToken = "IF",
               .variable = "IDENTIFIER",
               .selfVariable = nullptr,
               .flat = true,
               .scopes = guardScopes,
               .caseLists = caseLists,
               .switchToken = "SWITCH",
               .caseToken = "CASE",
               .defensiveNames = defensiveNames,
               .ifHead = "simple_if",
               .directives = directiveKinds},
    .codeKinds = {},  // every copy is code until the tokens are named
};

}  // namespace

const Language& cLanguage() { return kC; }
