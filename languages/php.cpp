// PHP behind the seam: the PHP front end (phpparse/), its kind tables and
// its bug-filter rule set (bugfilter/scanweb) as one Language.
#include "languages/php.h"

#include "bugfilter/scanweb.h"
#include "phpparse/frontend.h"
#include "phpparse/phpfile.h"

namespace {

// ---- the vector generator's tables

// Relevant kinds: counted into vectors, serialized and written; all others are skippable.
const char* const relevantKinds[] = {
    "expr_without_variable", "assignment_list_element", "variable", "function_call",
    "method_or_not", "function_call_parameter_list", "variable_property", "class_name_reference",
    "ctor_arguments", "dynamic_class_name_reference", "base_variable", "static_member",
    "object_property", "dynamic_class_name_variable_property", "object_dim_list", "variable_name",
    "variable_without_objects", "reference_variable", "dim_offset", "compound_variable",
    "simple_indirect_reference", "scalar", "class_constant", "array_pair_list", "encaps_var",
    "encaps_var_offset", "internal_functions_in_yacc", "exit_expr", "unticked_statement",
    "global_var", "use_filename", "foreach_variable", "foreach_optional_arg", "foreach_statement",
    "declare_statement", "additional_catches", "additional_catch", "elseif_list", "else_single",
    "new_elseif_list", "new_else_single", "while_statement", "for_expr", "for_statement",
    "switch_case_list", "case_list", "case_separator", "unticked_function_declaration_statement",
    "unticked_class_declaration_statement", "class_entry_type", "extends_from", "class_statement",
    "member_modifier", "method_body", "fully_qualified_class_name", "static_scalar",
    "common_scalar", "static_class_constant", "optional_class_type", "T_ENDIF", "':'", "T_IF",
    "T_CLASS", "T_IMPLEMENTS", "T_VAR", "T_CONST", "T_FINAL", "T_ABSTRACT", "T_STATIC", "T_PRIVATE",
    "T_PROTECTED", "T_PUBLIC", "T_INTERFACE", "T_EXTENDS", "T_FUNC_C", "T_METHOD_C", "T_CLASS_C",
    "T_FILE", "T_LINE", "T_CONSTANT_ENCAPSED_STRING", "T_DNUMBER", "T_LNUMBER", "T_DOUBLE_ARROW",
    "T_PAAMAYIM_NEKUDOTAYIM", "T_FUNCTION", "T_STRING", "T_VARIABLE", "'&'", "'='", "'-'", "'+'",
    "T_ARRAY", "T_HALT_COMPILER", "T_DEC", "T_OBJECT_CAST", "T_ENDFOREACH", "'~'", "T_DIV_EQUAL",
    "T_THROW", "T_INCLUDE_ONCE", "T_MUL_EQUAL", "T_ELSEIF", "T_SL", "T_IS_EQUAL",
    "T_IS_NOT_IDENTICAL", "T_CONTINUE", "T_ARRAY_CAST", "T_SR", "T_STRING_CAST", "'.'",
    "T_REQUIRE_ONCE", "T_INCLUDE", "T_ELSE", "T_INT_CAST", "T_IS_GREATER_OR_EQUAL", "T_LOGICAL_XOR",
    "T_EMPTY", "T_BOOLEAN_OR", "T_DECLARE", "T_BREAK", "'%'", "'`'", "T_LOGICAL_AND", "T_ENDWHILE",
    "T_DEFAULT", "'*'", "T_DOUBLE_CAST", "T_ISSET", "T_DOLLAR_OPEN_CURLY_BRACES", "T_LOGICAL_OR",
    "T_AND_EQUAL", "'$'", "T_BOOLEAN_AND", "T_ECHO", "T_SL_EQUAL", "T_CATCH", "T_PLUS_EQUAL",
    "T_INSTANCEOF", "T_OR_EQUAL", "T_INLINE_HTML", "T_GLOBAL", "'<'", "T_INC", "T_UNSET_CAST",
    "T_SR_EQUAL", "T_ENDDECLARE", "T_MINUS_EQUAL", "T_IS_IDENTICAL", "T_TRY", "T_IS_NOT_EQUAL",
    "T_CASE", "'?'", "'@'", "T_CONCAT_EQUAL", "'>'", "T_START_HEREDOC", "T_DO", "T_CLONE",
    "T_RETURN", "T_ENDFOR", "'/'", "T_PRINT", "'['", "T_EVAL", "T_XOR_EQUAL", "T_FOREACH",
    "T_NUM_STRING", "T_SWITCH", "T_BOOL_CAST", "T_STRING_VARNAME", "T_UNSET", "T_ENDSWITCH",
    "T_FOR", "'!'", "']'", "T_EXIT", "T_WHILE", "T_END_HEREDOC", "'|'", "T_NEW", "T_REQUIRE",
    "T_OBJECT_OPERATOR", "'^'", "T_MOD_EQUAL", "T_IS_SMALLER_OR_EQUAL", "T_AS", "T_LIST", "T_USE", nullptr};

// Atomic kinds: units that serialization, output and merging never enter.
const char* const atomicKinds[] = {
    "expr", "r_variable", "variable", "base_variable_with_function_calls", "object_property",
    "method_or_not", "variable_properties", "function_call_parameter_list",
    "non_empty_function_call_parameter_list", "expr_without_variable", "assignment_list",
    "class_name_reference", "dynamic_class_name_reference", "base_variable", "reference_variable",
    "dim_offset", "compound_variable", "simple_indirect_reference",
    "dynamic_class_name_variable_properties", "static_member", "object_dim_list",
    "variable_without_objects", "ctor_arguments", "rw_variable", "w_variable",
    "internal_functions_in_yacc", "exit_expr", "scalar", "class_constant", "array_pair_list",
    "non_empty_array_pair_list", "encaps_list", "encaps_var", "function_call", "for_expr",
    "non_empty_for_expr", "global_var_list", "static_var_list", "static_scalar",
    "static_class_constant", "echo_expr_list", "use_filename", "unset_variables",
    "foreach_variable", "foreach_optional_arg", "declare_list", "parameter_list",
    "non_empty_parameter_list", "assignment_list_element", "class_variable_declaration",
    "method_modifiers", "member_modifier", "static_array_pair_list",
    "non_empty_static_array_pair_list", "class_entry_type", "extends_from", "implements_list",
    "interface_extends_list", "interface_list", "variable_modifiers", "non_empty_member_modifiers",
    "class_constant_declaration", "isset_variables", "variable_name", nullptr};

// Outputtable kinds: their nodes' vectors are the basic vectors.
const char* const outputtableKinds[] = {
    "top_statement", "inner_statement", "elseif_list", "else_single", "new_elseif_list",
    "new_else_single", "switch_case_list", "case_list", "while_statement", "for_statement",
    "foreach_statement", "declare_statement", "additional_catch", "class_statement", nullptr};

// ---- the bug filter's contextual kinds, those of the parse tree's lookups too

const char* const contextualKinds[] = {"start",
                                       "unticked_statement",
                                       "unticked_function_declaration_statement",
                                       "unticked_class_declaration_statement",
                                       "elseif_list",
                                       "new_elseif_list",
                                       "additional_catch",
                                       nullptr};

// Turns the ignore marks gathered by the PHP front end into the IgnoreComment form shared by the
// languages, one for one and in the same order; no marks give an empty vector. The
// takeIgnoreComments field below points here, so users of a Language need not know PhpIgnoreMark.
std::vector<IgnoreComment> phpIgnoreComments() {
  std::vector<IgnoreComment> comments;
  // The mark is bound by non-const reference so that its reason can be moved out instead of
  // copied; it is not read again afterwards. The cast to 32 unsigned bits reports nothing, so a
  // token number has to be non-negative and fit: -1 would become 4294967295.
  for (PhpIgnoreMark& mark : takePhpIgnoreMarks())
    comments.push_back({static_cast<uint32_t>(mark.token), std::move(mark.reason)});
  return comments;
}

// Reached through the rules field of the table below. That table is defined only further down and
// itself points at this function, so the function works from the language passed in. Each call
// makes a new rule set, which the caller owns.
std::unique_ptr<TokenTreeMap> phpRules(const Language& language) {
  auto rules = std::make_unique<ContextInconsistency_PHP>(language);
  // Done here so that a caller receives a rule set that already knows its contextual kinds. Code
  // that builds a TokenTreeMap directly has to make this call itself, as the two-registry test
  // does for its C tree.
  rules->initNodes(language.contextualKinds);
  // The pointer to the PHP class converts to one to its base here, and ownership moves with it.
  return rules;
}

// ---- the matcher's token folding

const char* const nameTokens[] = {"T_STRING", "T_STRING_VARNAME", nullptr};
// Only names written with a dollar sign. In $user->name the lexer gives T_VARIABLE for $user but
// T_STRING for name, so a property falls under nameTokens above.
const char* const variableTokens[] = {"T_VARIABLE", nullptr};
// Used twice below, for folding and for copies, so a change here alters both. Besides whole
// literals such as 'abc', 42 and 1.5 it holds the pieces of interpolated strings: in "Total: $sum"
// the text before the variable is T_ENCAPSED_AND_WHITESPACE, and in "$row[0]" the index is
// T_NUM_STRING.
const char* const literalTokens[] = {"T_CONSTANT_ENCAPSED_STRING", "T_LNUMBER", "T_DNUMBER",
                                     "T_ENCAPSED_AND_WHITESPACE", "T_NUM_STRING", nullptr};
// PHP's lexer gives these words T_STRING, the same kind as a function or class name, so the kind
// alone cannot tell them apart and they are listed by their text.
const char* const constantWords[] = {"true", "false", "null", nullptr};

// ---- the words of the reports

const ContextWord leadingTokenWords[] = {{"T_IF", "if"},     {"T_WHILE", "while"},     {"T_DO", "do"},
                                         {"T_FOR", "for"},   {"T_SWITCH", "switch"},   {"T_FOREACH", "foreach"},
                                         {"T_TRY", "try"},   {nullptr, nullptr}};
// Words for contexts that are named by their own kind. It holds the contextual kinds above except
// unticked_statement, whose word comes from its leading token instead, so a kind added to
// contextualKinds needs an entry here as well. Two kinds share the word elseif because the grammar
// keeps the brace form and the colon form apart. The pair of nulls ends the list, and loops over
// it stop at the null kind.
const ContextWord kindWords[] = {{"elseif_list", "elseif"},
                                 {"new_elseif_list", "elseif"},
                                 {"additional_catch", "catch"},
                                 {"unticked_function_declaration_statement", "function"},
                                 {"unticked_class_declaration_statement", "class"},
                                 {"start", "file"},
                                 {nullptr, nullptr}};

// ---- what the scan reads around a copy

const char* const statementKinds[] = {"inner_statement", "top_statement", "statement", "unticked_statement", nullptr};
// One kind for the statements inside a body and one for those at the top level of a file; code
// outside any function is covered only through the second.
const char* const statementLists[] = {"inner_statement_list", "top_statement_list", nullptr};
// Narrower than statementKinds on purpose of depth: in the grammar an inner_statement wraps a
// statement, which wraps an unticked_statement. Naming only the outermost kind makes one source
// statement one item of its list, where the wider table would match it up to three times.
const char* const listItems[] = {"inner_statement", "top_statement", nullptr};
// Tokens that leave the surrounding block, loop or function. T_EXIT is not among them: exit and
// die are expressions in PHP's grammar, so a statement made of one is not an exit by this table.
const char* const exitTokens[] = {"T_RETURN", "T_CONTINUE", "T_BREAK", "T_THROW", nullptr};
// Kinds that bound the life of local variables: a $x inside one is not the $x outside it. Methods
// have no kind of their own here; they come under class_statement, which the grammar also uses for
// properties and class constants.
const char* const scopeKinds[] = {"unticked_function_declaration_statement", "unticked_class_declaration_statement",
                                  "class_statement", "closure", nullptr};
// The grammar has separate kinds for the two ways to write a branch: elseif ($a) { } gives
// elseif_list, while elseif ($a): in the form closed by endif gives new_elseif_list. Both must be
// listed, or files in the other style would lose their branches.
const char* const elseifKinds[] = {"elseif_list", "new_elseif_list", nullptr};
// The same pair for else with a statement and else with a colon.
const char* const elseKinds[] = {"else_single", "new_else_single", nullptr};
// One kind serves both case and default branches, so the tokens T_CASE and T_DEFAULT have to tell
// them apart.
const char* const caseListKinds[] = {"case_list", nullptr};
// Matched against source text, not grammar kinds, so the entries mix function names, operators
// such as instanceof and the constant null. The entry is_* stands for a family of names such as
// is_null and is_array.
const char* const defensiveNames[] = {"isset", "empty", "is_*", "instanceof", "count", "sizeof", "strlen", "null",
                                      "array_key_exists", "property_exists", "method_exists", "function_exists",
                                      "class_exists", "file_exists", nullptr};

// ---- what tells data and boilerplate from code

const char* const controlTokens[] = {"T_IF", "T_ELSEIF", "T_ELSE", "T_FOR", "T_FOREACH", "T_WHILE", "T_DO",
                                     "T_SWITCH", "T_MATCH", "T_TRY", "T_CATCH", "'?'", "T_BOOLEAN_AND",
                                     "T_BOOLEAN_OR", "T_LOGICAL_AND", "T_LOGICAL_OR", nullptr};
// Tokens that hold data together without computing anything. In the line 'a' => [1, 2], five of
// the eight tokens are in this table (the arrow, both brackets and both commas) and the other
// three are literals, so nothing in it looks like code. The list shares no token with
// controlTokens; a token in both would count for and against code at once.
const char* const separatorTokens[] = {"','",       "T_DOUBLE_ARROW", "'['",       "']'",       "'('",
                                       "')'",       "'{'",            "'}'",       "';'",       "'='",
                                       "T_ARRAY",   "T_CONST",        "T_PUBLIC",  "T_PROTECTED", "T_PRIVATE",
                                       "T_STATIC",  "T_RETURN",       "'.'",       "T_ECHO",    "T_PRINT",
                                       nullptr};

// Covers each member of a class, so a method matches as well as a property or a constant.
const char* const declarationKinds[] = {"class_statement", nullptr};
// Type names are often plain T_STRING tokens, the same as other names; the parent node is what
// shows that a name is used as a type.
const char* const typeKinds[] = {"type_expr", nullptr};
// All three are closed by the same '}' token. In the string "{$a}" the lexer opens with
// T_CURLY_OPEN and closes with a plain '}', and "${a}" opens with T_DOLLAR_OPEN_CURLY_BRACES. A
// depth count that knew only '{' would drop by one at each such string and end the enclosing body
// too early.
const char* const openTokens[] = {"'{'", "T_CURLY_OPEN", "T_DOLLAR_OPEN_CURLY_BRACES", nullptr};

// Ties the tables and functions above into the one object that the rest of the program uses for
// PHP. It holds pointers to the tables, not copies, which works because they live as long as the
// program. Kinds are given by name, so a misspelled one still compiles; the table test looks many
// of them up in the grammar. Designated initializers must follow the order in which the fields are
// declared, and a pointer field left out without a default of its own is null.
const Language kPhp = {
    .name = "PHP",
    .kinds = phpKinds,
    .load = loadPhpFile,
    .parseFile = parsePhpFile,
    .parseText = parsePhpText,
    .vectors = {.relevant = relevantKinds, .atomic = atomicKinds, .outputtable = outputtableKinds},
    .contextualKinds = contextualKinds,
    .rules = phpRules,
    .folding = {.names = nameTokens,
                .variables = variableTokens,
                .literals = literalTokens,
                .markup = "T_INLINE_HTML",
                .constantWords = constantWords},
    .units = {.topList = "top_statement_list",
              .innerList = "inner_statement_list",
              .classList = "class_statement_list",
              .caseList = "case_list",
              .topStatement = "top_statement",
              .innerStatement = "inner_statement",
              .statement = "statement",
              .untickedStatement = "unticked_statement",
              .functionDeclaration = "unticked_function_declaration_statement",
              .classDeclaration = "unticked_class_declaration_statement",
              .functionStatement = "function_declaration_statement",
              .classStatementWrap = "class_declaration_statement",
              .classStatement = "class_statement",
              .closure = "closure",
              .elseifList = "elseif_list",
              .newElseifList = "new_elseif_list",
              .elseSingle = "else_single",
              .newElseSingle = "new_else_single",
              .whileBody = "while_statement",
              .forBody = "for_statement",
              .foreachBody = "foreach_statement",
              .additionalCatch = "additional_catch",
              .finallyClause = "finally_clause",
              .tIf = "T_IF",
              .tDo = "T_DO",
              .tTry = "T_TRY",
              .tCatch = "T_CATCH",
              .tFunction = "T_FUNCTION",
              .tUse = "T_USE",
              .tNamespace = "T_NAMESPACE",
              .tConst = "T_CONST",
              .tDeclare = "T_DECLARE",
              .tCase = "T_CASE",
              .tDefault = "T_DEFAULT",
              .tVariable = "T_VARIABLE",
              .tInlineHtml = "T_INLINE_HTML",
              .tHaltCompiler = "T_HALT_COMPILER",
              .constantDeclaration = "constant_declaration",
              .classVariableDeclaration = "class_variable_declaration",
              .classConstantDeclaration = "class_constant_declaration",
              .tStatic = "T_STATIC",
              .attributes = "attributes"},
    .contextWords = {.statement = "unticked_statement", .leadingTokens = leadingTokenWords, .kinds = kindWords},
    .copies = {.statements = statementKinds,
               .lists = statementLists,
               .listItems = listItems,
               .exits = exitTokens,
               .literals = literalTokens,
               .untickedStatement = "unticked_statement",
               .block = "'{'",
               .ifToken = "T_IF",
               .variable = "T_VARIABLE",
               .selfVariable = "$this",
               .scopes = scopeKinds,
               .elseifs = elseifKinds,
               .elses = elseKinds,
               .caseLists = caseListKinds,
               .switchToken = "T_SWITCH",
               .caseToken = "T_CASE",
               .trueWord = "true",
               .defensiveNames = defensiveNames},
    .codeKinds = {.control = controlTokens,
                  .typeParents = typeKinds,
                  .separators = separatorTokens,
                  .function = "T_FUNCTION",
                  .opens = openTokens,
                  .close = "'}'",
                  .end = "';'",
                  .assign = "'='",
                  .declarations = declarationKinds},
    .isIgnoreComment = isPhpIgnoreComment,
    .takeIgnoreComments = phpIgnoreComments,
};

}  // namespace

// Returns the same object on each call, so languages can be compared by address, as the tests do.
// The function itself is the first row's entry in languageTable, which makes PHP the language for
// unknown extensions.
const Language& phpLanguage() { return kPhp; }
