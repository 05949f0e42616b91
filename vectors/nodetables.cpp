/*
 * Holds the kind names as text and resolves them to the numeric ids of the current grammar,
 * because ids are known only once name2id is filled. A caller passes one table at a time to
 * initNodes with the vector that is to receive its ids. The tables are independent and may overlap
 * or differ: "variable" is both relevant and atomic, "while_statement" both relevant and
 * outputtable, while "expr" is atomic without being relevant and "top_statement" outputtable
 * without being relevant. Moving a kind into one table therefore changes nothing about its place
 * in the others.
 */
#include "vectors/nodetables.h"

#include <cstdio>

#include "parsetree/synmodel.h"

// Relevant kinds: counted into vectors, serialized and written; all others are skippable.
const char* relNodes[] = {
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
const char* atomicNodes[] = {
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
const char* valParents[] = {
    "top_statement", "inner_statement", "elseif_list", "else_single", "new_elseif_list",
    "new_else_single", "switch_case_list", "case_list", "while_statement", "for_statement",
    "foreach_statement", "declare_statement", "additional_catch", "class_statement", nullptr};

/// Appends the ids of the table's names to ids; unknown names are reported and skipped.
void initNodes(std::vector<int>& ids, const char** table) {
  // The walk has no length to go by and stops at the closing nullptr, so new names go before it
  // and a table holding only nullptr appends nothing. A comma left out between two names would not
  // stop the build: adjacent string literals join into one longer name, which is then looked up as
  // a single kind. Ids already in the vector stay in front, and running the same table twice
  // appends its ids twice.
  for (const char** name = table; *name != nullptr; name++) {
    // The whole text has to match a key of name2id, and for single-character tokens that includes
    // the inner quotes: the entry for the equals sign is three characters long, quote, sign,
    // quote. find leaves the map as it is on a miss, whereas indexing a standard map would add the
    // unknown name to it.
    auto found = name2id.find(*name);
    // A miss costs one line on stderr and the loop goes on, so a table may name kinds that a
    // grammar lacks. The ids then no longer line up with the table: if T_IF has id 4 and T_VAR id
    // 9, a table of T_IF, an unknown name and T_VAR appends 4 and 9, with T_VAR's id second
    // although its name is third.
    if (found == name2id.end())
      fprintf(stderr, "unknown node type: %s\n", *name);
    else
      ids.push_back(found->second);
  }
}

