/* The PHP grammar. PHP 5's symbol names and rule shapes, which the node-kind
 * tables and the context rules of the later programs name, extended to the
 * syntax of PHP 5.3 to 8.3. Every rule builds one NonTerminal of its own kind
 * from its right-hand side (BUILD); the node kinds are bison's own symbol
 * numbers, so id_init() can register them straight from the symbol table. */

%code requires {
#include "parsetree/synmodel.h"
/* Tree pointers can be moved by memcpy, so the parser stack may grow. */
#define PHPSTYPE_IS_TRIVIAL 1
}

%code {
#include "phpparse/frontend.h"
#include "phpparse/scanner_state.h"

using namespace phpscan;

void phperror(const char* message);

/* The whole right-hand side of the rule being reduced becomes the children of
 * a new node of the rule's own kind (yyr1 maps the rule to its left side). */
#define BUILD buildNode(yyr1[yyn], yyvsp + 1 - yylen, yylen, yychar > 0)

/* Deeply nested input (a few levels per parenthesis) must still parse. */
#define YYMAXDEPTH 4000000
}

/* Its own prefix (phpparse, phplex, phperror, PHPSTYPE), so that other
 * grammars' parsers link beside it. */
%define api.prefix {php}
%define api.value.type {Tree*}
/* The parser keeps its state on phpparse()'s stack, so threads can parse. */
%define api.pure full
%define parse.error verbose
/* Without default reductions in states that can still shift, "start" is
 * reduced (and phproot set) only at the end of the input, never just before a
 * syntax error. */
%define lr.default-reduction consistent
%token-table
%destructor { delete $$; } <>
%initial-action { phproot = nullptr; prepareScanner(); }

/* Each of these shift/reduce conflicts is resolved by shifting, as wanted:
 *  1. "throw expr ;" as a statement (PHP 5's form) against throw as an
 *     expression (PHP 8's) before the ';': the statement form wins.
 *  2. "static" after a member's modifiers is one more modifier, not the
 *     start of a union type ("static|X" is a return type only). */
%expect 2

%token T_INLINE_HTML T_ECHO
%token T_LNUMBER T_DNUMBER T_STRING T_STRING_VARNAME T_VARIABLE T_NUM_STRING
%token T_ENCAPSED_AND_WHITESPACE T_CONSTANT_ENCAPSED_STRING
%token T_START_HEREDOC T_END_HEREDOC T_DOLLAR_OPEN_CURLY_BRACES T_CURLY_OPEN
%token T_IF T_ELSEIF T_ELSE T_ENDIF T_WHILE T_ENDWHILE T_DO T_FOR T_ENDFOR
%token T_FOREACH T_ENDFOREACH T_AS T_SWITCH T_ENDSWITCH T_CASE T_DEFAULT
%token T_BREAK T_CONTINUE T_GOTO T_RETURN T_TRY T_CATCH T_FINALLY T_THROW
%token T_DECLARE T_ENDDECLARE T_FUNCTION T_FN T_CONST T_GLOBAL T_STATIC
%token T_UNSET T_ISSET T_EMPTY T_HALT_COMPILER T_CLASS T_TRAIT T_INTERFACE
%token T_ENUM T_EXTENDS T_IMPLEMENTS T_VAR T_ABSTRACT T_FINAL T_PRIVATE
%token T_PROTECTED T_PUBLIC T_READONLY T_LIST T_ARRAY T_CALLABLE T_USE
%token T_INSTEADOF T_NAMESPACE T_NS_SEPARATOR T_ELLIPSIS T_MATCH T_EXIT
%token T_OBJECT_OPERATOR T_NULLSAFE_OBJECT_OPERATOR T_PAAMAYIM_NEKUDOTAYIM
%token T_LINE T_FILE T_DIR T_CLASS_C T_TRAIT_C T_METHOD_C T_FUNC_C T_NS_C
%token T_ATTRIBUTE T_BAD_CHARACTER T_EVAL T_NEW T_INC T_DEC

%precedence T_THROW
%precedence PREC_ARROW_FUNCTION
%precedence T_INCLUDE T_INCLUDE_ONCE T_REQUIRE T_REQUIRE_ONCE
%left T_LOGICAL_OR
%left T_LOGICAL_XOR
%left T_LOGICAL_AND
%precedence T_PRINT
%precedence T_YIELD
%precedence T_DOUBLE_ARROW
%precedence T_YIELD_FROM
%precedence '=' T_PLUS_EQUAL T_MINUS_EQUAL T_MUL_EQUAL T_DIV_EQUAL T_CONCAT_EQUAL T_MOD_EQUAL T_AND_EQUAL T_OR_EQUAL T_XOR_EQUAL T_SL_EQUAL T_SR_EQUAL T_POW_EQUAL T_COALESCE_EQUAL
%left '?' ':'
%right T_COALESCE
%left T_BOOLEAN_OR
%left T_BOOLEAN_AND
%left '|'
%left '^'
%left '&' T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG
%nonassoc T_IS_EQUAL T_IS_NOT_EQUAL T_IS_IDENTICAL T_IS_NOT_IDENTICAL T_SPACESHIP
%nonassoc '<' T_IS_SMALLER_OR_EQUAL '>' T_IS_GREATER_OR_EQUAL
%left '.'
%left T_SL T_SR
%left '+' '-'
%left '*' '/' '%'
%precedence '!'
%precedence T_INSTANCEOF
%precedence '~' T_INT_CAST T_DOUBLE_CAST T_STRING_CAST T_ARRAY_CAST T_OBJECT_CAST T_BOOL_CAST T_UNSET_CAST '@'
%right T_POW
%precedence T_CLONE
/* An if without else or elseif binds the else to the nearest if. */
%precedence PREC_NO_ELSE
%precedence T_ELSEIF T_ELSE
/* Node kinds are symbol numbers, and so the dimensions of every vector: a
 * symbol keeps its number when rules are added. Bison numbers symbols as they
 * first appear; these character tokens would appear first in the rules, in
 * this order, were '[' not given a precedence below. */
%token '(' ')' ';' '{' '}' ',' '['
/* Indexing and property fetches bind tightest: -A::B['x'] in a constant
 * expression is -(A::B['x']). */
%precedence '[' T_OBJECT_OPERATOR T_NULLSAFE_OBJECT_OPERATOR

%%

start:
    top_statement_list { phproot = BUILD; $$ = nullptr; }
;

top_statement_list:
    %empty { $$ = BUILD; }
  | top_statement_list top_statement { $$ = BUILD; }
;

namespace_name:
    T_STRING { $$ = BUILD; }
  | namespace_name T_NS_SEPARATOR T_STRING { $$ = BUILD; }
;

top_statement:
    statement { $$ = BUILD; }
  | function_declaration_statement { $$ = BUILD; }
  | class_declaration_statement { $$ = BUILD; }
  | T_HALT_COMPILER '(' ')' ';' { $$ = BUILD; }
  | T_NAMESPACE namespace_name ';' { $$ = BUILD; }
  | T_NAMESPACE namespace_name '{' top_statement_list '}' { $$ = BUILD; }
  | T_NAMESPACE '{' top_statement_list '}' { $$ = BUILD; }
  | T_USE use_declarations ';' { $$ = BUILD; }
  | T_USE T_FUNCTION use_declarations ';' { $$ = BUILD; }
  | T_USE T_CONST use_declarations ';' { $$ = BUILD; }
  | T_USE namespace_name T_NS_SEPARATOR '{' group_use_list possible_comma '}' ';' { $$ = BUILD; }
  | T_USE T_NS_SEPARATOR namespace_name T_NS_SEPARATOR '{' group_use_list possible_comma '}' ';' { $$ = BUILD; }
  | T_USE T_FUNCTION namespace_name T_NS_SEPARATOR '{' group_use_list possible_comma '}' ';' { $$ = BUILD; }
  | T_USE T_FUNCTION T_NS_SEPARATOR namespace_name T_NS_SEPARATOR '{' group_use_list possible_comma '}' ';' { $$ = BUILD; }
  | T_USE T_CONST namespace_name T_NS_SEPARATOR '{' group_use_list possible_comma '}' ';' { $$ = BUILD; }
  | T_USE T_CONST T_NS_SEPARATOR namespace_name T_NS_SEPARATOR '{' group_use_list possible_comma '}' ';' { $$ = BUILD; }
  | constant_declaration ';' { $$ = BUILD; }
;

use_declarations:
    use_declarations ',' use_declaration { $$ = BUILD; }
  | use_declaration { $$ = BUILD; }
;

use_declaration:
    namespace_name { $$ = BUILD; }
  | namespace_name T_AS T_STRING { $$ = BUILD; }
  | T_NS_SEPARATOR namespace_name { $$ = BUILD; }
  | T_NS_SEPARATOR namespace_name T_AS T_STRING { $$ = BUILD; }
;

group_use_list:
    group_use_list ',' group_use_element { $$ = BUILD; }
  | group_use_element { $$ = BUILD; }
;

group_use_element:
    use_declaration { $$ = BUILD; }
  | T_FUNCTION use_declaration { $$ = BUILD; }
  | T_CONST use_declaration { $$ = BUILD; }
;

constant_declaration:
    constant_declaration ',' T_STRING '=' static_scalar { $$ = BUILD; }
  | T_CONST T_STRING '=' static_scalar { $$ = BUILD; }
;

inner_statement_list:
    %empty { $$ = BUILD; }
  | inner_statement_list inner_statement { $$ = BUILD; }
;

inner_statement:
    statement { $$ = BUILD; }
  | function_declaration_statement { $$ = BUILD; }
  | class_declaration_statement { $$ = BUILD; }
  | T_HALT_COMPILER '(' ')' ';' { $$ = BUILD; }
;

statement:
    unticked_statement { $$ = BUILD; }
  | T_STRING ':' { $$ = BUILD; }
;

unticked_statement:
    '{' inner_statement_list '}' { $$ = BUILD; }
  | T_IF '(' expr ')' statement elseif_list else_single { $$ = BUILD; }
  | T_IF '(' expr ')' ':' inner_statement_list new_elseif_list new_else_single T_ENDIF ';' { $$ = BUILD; }
  | T_WHILE '(' expr ')' while_statement { $$ = BUILD; }
  | T_DO statement T_WHILE '(' expr ')' ';' { $$ = BUILD; }
  | T_FOR '(' for_expr ';' for_expr ';' for_expr ')' for_statement { $$ = BUILD; }
  | T_SWITCH '(' expr ')' switch_case_list { $$ = BUILD; }
  | T_BREAK ';' { $$ = BUILD; }
  | T_BREAK expr ';' { $$ = BUILD; }
  | T_CONTINUE ';' { $$ = BUILD; }
  | T_CONTINUE expr ';' { $$ = BUILD; }
  | T_RETURN ';' { $$ = BUILD; }
  | T_RETURN expr ';' { $$ = BUILD; }
  | T_GLOBAL global_var_list ';' { $$ = BUILD; }
  | T_STATIC static_var_list ';' { $$ = BUILD; }
  | T_ECHO echo_expr_list ';' { $$ = BUILD; }
  | T_INLINE_HTML { $$ = BUILD; }
  | expr ';' { $$ = BUILD; }
  | T_UNSET '(' unset_variables ')' ';' { $$ = BUILD; }
  | T_UNSET '(' unset_variables ',' ')' ';' { $$ = BUILD; }
  | T_FOREACH '(' variable T_AS foreach_variable foreach_optional_arg ')' foreach_statement { $$ = BUILD; }
  | T_FOREACH '(' expr_without_variable T_AS foreach_variable foreach_optional_arg ')' foreach_statement { $$ = BUILD; }
  | T_DECLARE '(' declare_list ')' declare_statement { $$ = BUILD; }
  | ';' { $$ = BUILD; }
  | T_TRY '{' inner_statement_list '}' T_CATCH '(' catch_class_list T_VARIABLE ')' '{' inner_statement_list '}' additional_catches optional_finally { $$ = BUILD; }
  | T_TRY '{' inner_statement_list '}' T_CATCH '(' catch_class_list ')' '{' inner_statement_list '}' additional_catches optional_finally { $$ = BUILD; }
  | T_TRY '{' inner_statement_list '}' finally_clause { $$ = BUILD; }
  | T_THROW expr ';' { $$ = BUILD; }
  | T_GOTO T_STRING ';' { $$ = BUILD; }
  | T_USE use_filename ';' { $$ = BUILD; }
;

/* PHP 4's use "file"; which PHP 5 still parsed. */
use_filename:
    T_CONSTANT_ENCAPSED_STRING { $$ = BUILD; }
  | '(' T_CONSTANT_ENCAPSED_STRING ')' { $$ = BUILD; }
;

catch_class_list:
    fully_qualified_class_name { $$ = BUILD; }
  | catch_class_list '|' fully_qualified_class_name { $$ = BUILD; }
;

additional_catches:
    non_empty_additional_catches { $$ = BUILD; }
  | %empty { $$ = BUILD; }
;

non_empty_additional_catches:
    additional_catch { $$ = BUILD; }
  | non_empty_additional_catches additional_catch { $$ = BUILD; }
;

additional_catch:
    T_CATCH '(' catch_class_list T_VARIABLE ')' '{' inner_statement_list '}' { $$ = BUILD; }
  | T_CATCH '(' catch_class_list ')' '{' inner_statement_list '}' { $$ = BUILD; }
;

optional_finally:
    %empty { $$ = BUILD; }
  | finally_clause { $$ = BUILD; }
;

finally_clause:
    T_FINALLY '{' inner_statement_list '}' { $$ = BUILD; }
;

unset_variables:
    unset_variable { $$ = BUILD; }
  | unset_variables ',' unset_variable { $$ = BUILD; }
;

unset_variable:
    variable { $$ = BUILD; }
;

function_declaration_statement:
    unticked_function_declaration_statement { $$ = BUILD; }
;

class_declaration_statement:
    unticked_class_declaration_statement { $$ = BUILD; }
;

is_reference:
    %empty { $$ = BUILD; }
  | '&' { $$ = BUILD; }
  | T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG { $$ = BUILD; }
;

/* Attributes are part of the declarations they precede, so that a statement
 * that begins with attributes can still turn out to be a closure. */
unticked_function_declaration_statement:
    T_FUNCTION is_reference T_STRING '(' parameter_list ')' optional_return_type '{' inner_statement_list '}' { $$ = BUILD; }
  | attributes T_FUNCTION is_reference T_STRING '(' parameter_list ')' optional_return_type '{' inner_statement_list '}' { $$ = BUILD; }
;

unticked_class_declaration_statement:
    class_entry_type T_STRING extends_from implements_list '{' class_statement_list '}' { $$ = BUILD; }
  | interface_entry T_STRING interface_extends_list '{' class_statement_list '}' { $$ = BUILD; }
  | T_ENUM T_STRING enum_backing_type implements_list '{' class_statement_list '}' { $$ = BUILD; }
  | attributes class_entry_type T_STRING extends_from implements_list '{' class_statement_list '}' { $$ = BUILD; }
  | attributes interface_entry T_STRING interface_extends_list '{' class_statement_list '}' { $$ = BUILD; }
  | attributes T_ENUM T_STRING enum_backing_type implements_list '{' class_statement_list '}' { $$ = BUILD; }
;

class_entry_type:
    T_CLASS { $$ = BUILD; }
  | T_ABSTRACT T_CLASS { $$ = BUILD; }
  | T_FINAL T_CLASS { $$ = BUILD; }
  | T_TRAIT { $$ = BUILD; }
  | T_READONLY T_CLASS { $$ = BUILD; }
  | T_ABSTRACT T_READONLY T_CLASS { $$ = BUILD; }
  | T_READONLY T_ABSTRACT T_CLASS { $$ = BUILD; }
  | T_FINAL T_READONLY T_CLASS { $$ = BUILD; }
  | T_READONLY T_FINAL T_CLASS { $$ = BUILD; }
;

enum_backing_type:
    %empty { $$ = BUILD; }
  | ':' type_expr { $$ = BUILD; }
;

extends_from:
    %empty { $$ = BUILD; }
  | T_EXTENDS fully_qualified_class_name { $$ = BUILD; }
;

interface_entry:
    T_INTERFACE { $$ = BUILD; }
;

interface_extends_list:
    %empty { $$ = BUILD; }
  | T_EXTENDS interface_list { $$ = BUILD; }
;

implements_list:
    %empty { $$ = BUILD; }
  | T_IMPLEMENTS interface_list { $$ = BUILD; }
;

interface_list:
    fully_qualified_class_name { $$ = BUILD; }
  | interface_list ',' fully_qualified_class_name { $$ = BUILD; }
;

foreach_optional_arg:
    %empty { $$ = BUILD; }
  | T_DOUBLE_ARROW foreach_variable { $$ = BUILD; }
;

foreach_variable:
    variable { $$ = BUILD; }
  | '&' variable { $$ = BUILD; }
  | T_LIST '(' assignment_list ')' { $$ = BUILD; }
  | '[' array_pair_list ']' { $$ = BUILD; }
;

for_statement:
    statement { $$ = BUILD; }
  | ':' inner_statement_list T_ENDFOR ';' { $$ = BUILD; }
;

foreach_statement:
    statement { $$ = BUILD; }
  | ':' inner_statement_list T_ENDFOREACH ';' { $$ = BUILD; }
;

declare_statement:
    statement { $$ = BUILD; }
  | ':' inner_statement_list T_ENDDECLARE ';' { $$ = BUILD; }
;

declare_list:
    T_STRING '=' static_scalar { $$ = BUILD; }
  | declare_list ',' T_STRING '=' static_scalar { $$ = BUILD; }
;

switch_case_list:
    '{' case_list '}' { $$ = BUILD; }
  | '{' ';' case_list '}' { $$ = BUILD; }
  | ':' case_list T_ENDSWITCH ';' { $$ = BUILD; }
  | ':' ';' case_list T_ENDSWITCH ';' { $$ = BUILD; }
;

case_list:
    %empty { $$ = BUILD; }
  | case_list T_CASE expr case_separator inner_statement_list { $$ = BUILD; }
  | case_list T_DEFAULT case_separator inner_statement_list { $$ = BUILD; }
;

case_separator:
    ':' { $$ = BUILD; }
  | ';' { $$ = BUILD; }
;

while_statement:
    statement { $$ = BUILD; }
  | ':' inner_statement_list T_ENDWHILE ';' { $$ = BUILD; }
;

elseif_list:
    %empty { $$ = BUILD; }
  | elseif_list T_ELSEIF '(' expr ')' statement { $$ = BUILD; }
;

new_elseif_list:
    %empty { $$ = BUILD; }
  | new_elseif_list T_ELSEIF '(' expr ')' ':' inner_statement_list { $$ = BUILD; }
;

else_single:
    %empty %prec PREC_NO_ELSE { $$ = BUILD; }
  | T_ELSE statement { $$ = BUILD; }
;

new_else_single:
    %empty { $$ = BUILD; }
  | T_ELSE ':' inner_statement_list { $$ = BUILD; }
;

parameter_list:
    non_empty_parameter_list { $$ = BUILD; }
  | non_empty_parameter_list ',' { $$ = BUILD; }
  | %empty { $$ = BUILD; }
;

non_empty_parameter_list:
    parameter { $$ = BUILD; }
  | non_empty_parameter_list ',' parameter { $$ = BUILD; }
;

parameter:
    optional_class_type T_VARIABLE { $$ = BUILD; }
  | optional_class_type '&' T_VARIABLE { $$ = BUILD; }
  | optional_class_type T_ELLIPSIS T_VARIABLE { $$ = BUILD; }
  | optional_class_type '&' T_ELLIPSIS T_VARIABLE { $$ = BUILD; }
  | optional_class_type T_VARIABLE '=' static_scalar { $$ = BUILD; }
  | optional_class_type '&' T_VARIABLE '=' static_scalar { $$ = BUILD; }
  | member_modifier parameter { $$ = BUILD; }
  | attribute_group parameter { $$ = BUILD; }
;

optional_class_type:
    %empty { $$ = BUILD; }
  | type_expr { $$ = BUILD; }
;

type_expr:
    type { $$ = BUILD; }
  | '?' type { $$ = BUILD; }
  | union_type { $$ = BUILD; }
  | intersection_type { $$ = BUILD; }
;

type:
    fully_qualified_class_name { $$ = BUILD; }
  | T_ARRAY { $$ = BUILD; }
  | T_CALLABLE { $$ = BUILD; }
;

union_type:
    union_type_member '|' union_type_member { $$ = BUILD; }
  | union_type '|' union_type_member { $$ = BUILD; }
;

union_type_member:
    type { $$ = BUILD; }
  | T_STATIC { $$ = BUILD; }
  | '(' intersection_type ')' { $$ = BUILD; }
;

intersection_type:
    type T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG type { $$ = BUILD; }
  | intersection_type T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG type { $$ = BUILD; }
;

optional_return_type:
    %empty { $$ = BUILD; }
  | ':' type_expr { $$ = BUILD; }
  | ':' T_STATIC { $$ = BUILD; }
  | ':' '?' T_STATIC { $$ = BUILD; }
;

function_call_parameter_list:
    non_empty_function_call_parameter_list { $$ = BUILD; }
  | non_empty_function_call_parameter_list ',' { $$ = BUILD; }
  | T_ELLIPSIS { $$ = BUILD; }
  | %empty { $$ = BUILD; }
;

non_empty_function_call_parameter_list:
    expr_without_variable { $$ = BUILD; }
  | variable { $$ = BUILD; }
  | '&' w_variable { $$ = BUILD; }
  | T_ELLIPSIS expr { $$ = BUILD; }
  | T_STRING ':' expr { $$ = BUILD; }
  | non_empty_function_call_parameter_list ',' expr_without_variable { $$ = BUILD; }
  | non_empty_function_call_parameter_list ',' variable { $$ = BUILD; }
  | non_empty_function_call_parameter_list ',' '&' w_variable { $$ = BUILD; }
  | non_empty_function_call_parameter_list ',' T_ELLIPSIS expr { $$ = BUILD; }
  | non_empty_function_call_parameter_list ',' T_STRING ':' expr { $$ = BUILD; }
;

global_var_list:
    global_var_list ',' global_var { $$ = BUILD; }
  | global_var { $$ = BUILD; }
;

global_var:
    T_VARIABLE { $$ = BUILD; }
  | '$' r_variable { $$ = BUILD; }
  | '$' '{' expr '}' { $$ = BUILD; }
;

static_var_list:
    static_var_list ',' T_VARIABLE { $$ = BUILD; }
  | static_var_list ',' T_VARIABLE '=' static_scalar { $$ = BUILD; }
  | T_VARIABLE { $$ = BUILD; }
  | T_VARIABLE '=' static_scalar { $$ = BUILD; }
;

class_statement_list:
    class_statement_list class_statement { $$ = BUILD; }
  | class_statement_list attributes class_statement { $$ = BUILD; }
  | %empty { $$ = BUILD; }
;

class_statement:
    variable_modifiers class_variable_declaration ';' { $$ = BUILD; }
  | variable_modifiers type_expr class_variable_declaration ';' { $$ = BUILD; }
  | class_constant_declaration ';' { $$ = BUILD; }
  | non_empty_member_modifiers class_constant_declaration ';' { $$ = BUILD; }
  | method_modifiers T_FUNCTION is_reference T_STRING '(' parameter_list ')' optional_return_type method_body { $$ = BUILD; }
  | T_USE interface_list ';' { $$ = BUILD; }
  | T_USE interface_list '{' trait_adaptation_list '}' { $$ = BUILD; }
  | T_CASE T_STRING ';' { $$ = BUILD; }
  | T_CASE T_STRING '=' static_scalar ';' { $$ = BUILD; }
;

trait_adaptation_list:
    %empty { $$ = BUILD; }
  | trait_adaptation_list trait_adaptation { $$ = BUILD; }
;

trait_adaptation:
    trait_method_reference T_INSTEADOF interface_list ';' { $$ = BUILD; }
  | trait_method_reference T_AS T_STRING ';' { $$ = BUILD; }
  | trait_method_reference T_AS member_modifier ';' { $$ = BUILD; }
  | trait_method_reference T_AS member_modifier T_STRING ';' { $$ = BUILD; }
;

trait_method_reference:
    T_STRING { $$ = BUILD; }
  | fully_qualified_class_name T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
;

method_body:
    ';' { $$ = BUILD; }
  | '{' inner_statement_list '}' { $$ = BUILD; }
;

variable_modifiers:
    non_empty_member_modifiers { $$ = BUILD; }
  | T_VAR { $$ = BUILD; }
;

method_modifiers:
    %empty { $$ = BUILD; }
  | non_empty_member_modifiers { $$ = BUILD; }
;

non_empty_member_modifiers:
    member_modifier { $$ = BUILD; }
  | non_empty_member_modifiers member_modifier { $$ = BUILD; }
;

member_modifier:
    T_PUBLIC { $$ = BUILD; }
  | T_PROTECTED { $$ = BUILD; }
  | T_PRIVATE { $$ = BUILD; }
  | T_STATIC { $$ = BUILD; }
  | T_ABSTRACT { $$ = BUILD; }
  | T_FINAL { $$ = BUILD; }
  | T_READONLY { $$ = BUILD; }
;

class_variable_declaration:
    class_variable_declaration ',' T_VARIABLE { $$ = BUILD; }
  | class_variable_declaration ',' T_VARIABLE '=' static_scalar { $$ = BUILD; }
  | T_VARIABLE { $$ = BUILD; }
  | T_VARIABLE '=' static_scalar { $$ = BUILD; }
;

class_constant_declaration:
    class_constant_declaration ',' T_STRING '=' static_scalar { $$ = BUILD; }
  | T_CONST T_STRING '=' static_scalar { $$ = BUILD; }
  | T_CONST type_expr T_STRING '=' static_scalar { $$ = BUILD; }
;

echo_expr_list:
    echo_expr_list ',' expr { $$ = BUILD; }
  | expr { $$ = BUILD; }
;

for_expr:
    %empty { $$ = BUILD; }
  | non_empty_for_expr { $$ = BUILD; }
;

non_empty_for_expr:
    non_empty_for_expr ',' expr { $$ = BUILD; }
  | expr { $$ = BUILD; }
;

attributes:
    attribute_group { $$ = BUILD; }
  | attributes attribute_group { $$ = BUILD; }
;

attribute_group:
    T_ATTRIBUTE attribute_list possible_comma ']' { $$ = BUILD; }
;

attribute_list:
    attribute { $$ = BUILD; }
  | attribute_list ',' attribute { $$ = BUILD; }
;

attribute:
    fully_qualified_class_name { $$ = BUILD; }
  | fully_qualified_class_name '(' function_call_parameter_list ')' { $$ = BUILD; }
;

expr_without_variable:
    T_LIST '(' assignment_list ')' '=' expr { $$ = BUILD; }
  | '[' array_pair_list ']' '=' expr { $$ = BUILD; }
  | variable '=' expr { $$ = BUILD; }
  | variable '=' '&' variable { $$ = BUILD; }
  | variable '=' T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG variable { $$ = BUILD; }
  | variable '=' T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG T_NEW class_name_reference ctor_arguments { $$ = BUILD; }
  | T_NEW class_name_reference ctor_arguments { $$ = BUILD; }
  | T_NEW anonymous_class { $$ = BUILD; }
  | T_NEW attributes anonymous_class { $$ = BUILD; }
  | T_CLONE expr { $$ = BUILD; }
  | variable T_PLUS_EQUAL expr { $$ = BUILD; }
  | variable T_MINUS_EQUAL expr { $$ = BUILD; }
  | variable T_MUL_EQUAL expr { $$ = BUILD; }
  | variable T_POW_EQUAL expr { $$ = BUILD; }
  | variable T_DIV_EQUAL expr { $$ = BUILD; }
  | variable T_CONCAT_EQUAL expr { $$ = BUILD; }
  | variable T_MOD_EQUAL expr { $$ = BUILD; }
  | variable T_AND_EQUAL expr { $$ = BUILD; }
  | variable T_OR_EQUAL expr { $$ = BUILD; }
  | variable T_XOR_EQUAL expr { $$ = BUILD; }
  | variable T_SL_EQUAL expr { $$ = BUILD; }
  | variable T_SR_EQUAL expr { $$ = BUILD; }
  | variable T_COALESCE_EQUAL expr { $$ = BUILD; }
  | rw_variable T_INC { $$ = BUILD; }
  | T_INC rw_variable { $$ = BUILD; }
  | rw_variable T_DEC { $$ = BUILD; }
  | T_DEC rw_variable { $$ = BUILD; }
  | expr T_BOOLEAN_OR expr { $$ = BUILD; }
  | expr T_BOOLEAN_AND expr { $$ = BUILD; }
  | expr T_LOGICAL_OR expr { $$ = BUILD; }
  | expr T_LOGICAL_AND expr { $$ = BUILD; }
  | expr T_LOGICAL_XOR expr { $$ = BUILD; }
  | expr '|' expr { $$ = BUILD; }
  | expr '&' expr { $$ = BUILD; }
  | expr T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG expr { $$ = BUILD; }
  | expr '^' expr { $$ = BUILD; }
  | expr '.' expr { $$ = BUILD; }
  | expr '+' expr { $$ = BUILD; }
  | expr '-' expr { $$ = BUILD; }
  | expr '*' expr { $$ = BUILD; }
  | expr '/' expr { $$ = BUILD; }
  | expr '%' expr { $$ = BUILD; }
  | expr T_POW expr { $$ = BUILD; }
  | expr T_SL expr { $$ = BUILD; }
  | expr T_SR expr { $$ = BUILD; }
  | expr T_COALESCE expr { $$ = BUILD; }
  | '+' expr %prec '~' { $$ = BUILD; }
  | '-' expr %prec '~' { $$ = BUILD; }
  | '!' expr { $$ = BUILD; }
  | '~' expr { $$ = BUILD; }
  | expr T_IS_IDENTICAL expr { $$ = BUILD; }
  | expr T_IS_NOT_IDENTICAL expr { $$ = BUILD; }
  | expr T_IS_EQUAL expr { $$ = BUILD; }
  | expr T_IS_NOT_EQUAL expr { $$ = BUILD; }
  | expr T_SPACESHIP expr { $$ = BUILD; }
  | expr '<' expr { $$ = BUILD; }
  | expr T_IS_SMALLER_OR_EQUAL expr { $$ = BUILD; }
  | expr '>' expr { $$ = BUILD; }
  | expr T_IS_GREATER_OR_EQUAL expr { $$ = BUILD; }
  | expr T_INSTANCEOF class_name_reference { $$ = BUILD; }
  | '(' expr ')' { $$ = BUILD; }
  | expr '?' expr ':' expr { $$ = BUILD; }
  | expr '?' ':' expr { $$ = BUILD; }
  | internal_functions_in_yacc { $$ = BUILD; }
  | T_INT_CAST expr { $$ = BUILD; }
  | T_DOUBLE_CAST expr { $$ = BUILD; }
  | T_STRING_CAST expr { $$ = BUILD; }
  | T_ARRAY_CAST expr { $$ = BUILD; }
  | T_OBJECT_CAST expr { $$ = BUILD; }
  | T_BOOL_CAST expr { $$ = BUILD; }
  | T_UNSET_CAST expr { $$ = BUILD; }
  | T_EXIT exit_expr { $$ = BUILD; }
  | '@' expr { $$ = BUILD; }
  | scalar { $$ = BUILD; }
  | T_ARRAY '(' array_pair_list ')' { $$ = BUILD; }
  | '[' array_pair_list ']' { $$ = BUILD; }
  | constant_dereference { $$ = BUILD; }
  | '`' backticks_expr '`' { $$ = BUILD; }
  | T_PRINT expr { $$ = BUILD; }
  | T_YIELD { $$ = BUILD; }
  | T_YIELD expr { $$ = BUILD; }
  | T_YIELD expr T_DOUBLE_ARROW expr { $$ = BUILD; }
  | T_YIELD_FROM expr { $$ = BUILD; }
  | T_THROW expr { $$ = BUILD; }
  | match_expression { $$ = BUILD; }
  | closure { $$ = BUILD; }
  | T_STATIC closure { $$ = BUILD; }
  | attributes closure { $$ = BUILD; }
  | attributes T_STATIC closure { $$ = BUILD; }
;

closure:
    T_FUNCTION is_reference '(' parameter_list ')' lexical_vars optional_return_type '{' inner_statement_list '}' { $$ = BUILD; }
  | T_FN is_reference '(' parameter_list ')' optional_return_type T_DOUBLE_ARROW expr %prec PREC_ARROW_FUNCTION { $$ = BUILD; }
;

anonymous_class:
    T_CLASS ctor_arguments extends_from implements_list '{' class_statement_list '}' { $$ = BUILD; }
  | T_READONLY T_CLASS ctor_arguments extends_from implements_list '{' class_statement_list '}' { $$ = BUILD; }
;

match_expression:
    T_MATCH '(' expr ')' '{' match_arm_list '}' { $$ = BUILD; }
;

match_arm_list:
    %empty { $$ = BUILD; }
  | non_empty_match_arm_list possible_comma { $$ = BUILD; }
;

non_empty_match_arm_list:
    match_arm { $$ = BUILD; }
  | non_empty_match_arm_list ',' match_arm { $$ = BUILD; }
;

match_arm:
    match_arm_condition_list possible_comma T_DOUBLE_ARROW expr { $$ = BUILD; }
  | T_DEFAULT possible_comma T_DOUBLE_ARROW expr { $$ = BUILD; }
;

match_arm_condition_list:
    expr { $$ = BUILD; }
  | match_arm_condition_list ',' expr { $$ = BUILD; }
;

backticks_expr:
    %empty { $$ = BUILD; }
  | T_ENCAPSED_AND_WHITESPACE { $$ = BUILD; }
  | encaps_list { $$ = BUILD; }
;

lexical_vars:
    %empty { $$ = BUILD; }
  | T_USE '(' lexical_var_list ')' { $$ = BUILD; }
  | T_USE '(' lexical_var_list ',' ')' { $$ = BUILD; }
;

lexical_var_list:
    lexical_var_list ',' T_VARIABLE { $$ = BUILD; }
  | lexical_var_list ',' '&' T_VARIABLE { $$ = BUILD; }
  | T_VARIABLE { $$ = BUILD; }
  | '&' T_VARIABLE { $$ = BUILD; }
;

function_call:
    namespace_name '(' function_call_parameter_list ')' { $$ = BUILD; }
  | T_NAMESPACE T_NS_SEPARATOR namespace_name '(' function_call_parameter_list ')' { $$ = BUILD; }
  | T_NS_SEPARATOR namespace_name '(' function_call_parameter_list ')' { $$ = BUILD; }
  | class_name T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | class_name T_PAAMAYIM_NEKUDOTAYIM variable_without_objects '(' function_call_parameter_list ')' { $$ = BUILD; }
  | class_name T_PAAMAYIM_NEKUDOTAYIM '{' expr '}' '(' function_call_parameter_list ')' { $$ = BUILD; }
  | variable_class_name T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | variable_class_name T_PAAMAYIM_NEKUDOTAYIM variable_without_objects '(' function_call_parameter_list ')' { $$ = BUILD; }
  | variable_without_objects '(' function_call_parameter_list ')' { $$ = BUILD; }
  | variable_class_name T_PAAMAYIM_NEKUDOTAYIM '{' expr '}' '(' function_call_parameter_list ')' { $$ = BUILD; }
  | '(' expr ')' '(' function_call_parameter_list ')' { $$ = BUILD; }
  | function_call '(' function_call_parameter_list ')' { $$ = BUILD; }
  | T_CONSTANT_ENCAPSED_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | '[' array_pair_list ']' '(' function_call_parameter_list ')' { $$ = BUILD; }
  | array_function_dereference '(' function_call_parameter_list ')' { $$ = BUILD; }
  | '"' encaps_list '"' '(' function_call_parameter_list ')' { $$ = BUILD; }
  | '(' expr ')' T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | base_variable_with_function_calls T_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | '(' expr ')' T_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | function_call T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | namespace_name T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | base_variable_with_function_calls T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | class_constant T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  | constant_dereference T_PAAMAYIM_NEKUDOTAYIM T_STRING '(' function_call_parameter_list ')' { $$ = BUILD; }
  /* $this->className::$name(), self::HANDLERS[$type]($value). */
  | base_variable_with_function_calls T_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM variable_without_objects '(' function_call_parameter_list ')' { $$ = BUILD; }
  | constant_dereference '(' function_call_parameter_list ')' { $$ = BUILD; }
;

class_name:
    T_STATIC { $$ = BUILD; }
  | namespace_name { $$ = BUILD; }
  | T_NAMESPACE T_NS_SEPARATOR namespace_name { $$ = BUILD; }
  | T_NS_SEPARATOR namespace_name { $$ = BUILD; }
;

fully_qualified_class_name:
    namespace_name { $$ = BUILD; }
  | T_NAMESPACE T_NS_SEPARATOR namespace_name { $$ = BUILD; }
  | T_NS_SEPARATOR namespace_name { $$ = BUILD; }
;

class_name_reference:
    class_name { $$ = BUILD; }
  | dynamic_class_name_reference { $$ = BUILD; }
;

dynamic_class_name_reference:
    base_variable T_OBJECT_OPERATOR object_property dynamic_class_name_variable_properties { $$ = BUILD; }
  | base_variable T_NULLSAFE_OBJECT_OPERATOR object_property dynamic_class_name_variable_properties { $$ = BUILD; }
  | base_variable T_OBJECT_OPERATOR object_property dynamic_class_name_variable_properties T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | base_variable { $$ = BUILD; }
  | '(' expr ')' { $$ = BUILD; }
;

dynamic_class_name_variable_properties:
    dynamic_class_name_variable_properties dynamic_class_name_variable_property { $$ = BUILD; }
  | %empty { $$ = BUILD; }
;

dynamic_class_name_variable_property:
    T_OBJECT_OPERATOR object_property { $$ = BUILD; }
  | T_NULLSAFE_OBJECT_OPERATOR object_property { $$ = BUILD; }
;

exit_expr:
    %empty { $$ = BUILD; }
  | '(' ')' { $$ = BUILD; }
  | '(' expr ')' { $$ = BUILD; }
;

ctor_arguments:
    %empty { $$ = BUILD; }
  | '(' function_call_parameter_list ')' { $$ = BUILD; }
;

common_scalar:
    T_LNUMBER { $$ = BUILD; }
  | T_DNUMBER { $$ = BUILD; }
  | T_CONSTANT_ENCAPSED_STRING { $$ = BUILD; }
  | T_LINE { $$ = BUILD; }
  | T_FILE { $$ = BUILD; }
  | T_DIR { $$ = BUILD; }
  | T_CLASS_C { $$ = BUILD; }
  | T_TRAIT_C { $$ = BUILD; }
  | T_METHOD_C { $$ = BUILD; }
  | T_FUNC_C { $$ = BUILD; }
  | T_NS_C { $$ = BUILD; }
  | T_START_HEREDOC T_ENCAPSED_AND_WHITESPACE T_END_HEREDOC { $$ = BUILD; }
  | T_START_HEREDOC T_END_HEREDOC { $$ = BUILD; }
;

/* Constant expressions: initializers of parameters, properties, constants
 * and static variables. */
static_scalar:
    common_scalar { $$ = BUILD; }
  | namespace_name { $$ = BUILD; }
  | T_NAMESPACE T_NS_SEPARATOR namespace_name { $$ = BUILD; }
  | T_NS_SEPARATOR namespace_name { $$ = BUILD; }
  | '+' static_scalar %prec '~' { $$ = BUILD; }
  | '-' static_scalar %prec '~' { $$ = BUILD; }
  | '!' static_scalar { $$ = BUILD; }
  | '~' static_scalar { $$ = BUILD; }
  | T_ARRAY '(' static_array_pair_list ')' { $$ = BUILD; }
  | '[' static_array_pair_list ']' { $$ = BUILD; }
  | static_class_constant { $$ = BUILD; }
  | T_NEW class_name ctor_arguments { $$ = BUILD; }
  | '(' static_scalar ')' { $$ = BUILD; }
  | static_scalar '?' static_scalar ':' static_scalar { $$ = BUILD; }
  | static_scalar '?' ':' static_scalar { $$ = BUILD; }
  | static_scalar T_BOOLEAN_OR static_scalar { $$ = BUILD; }
  | static_scalar T_BOOLEAN_AND static_scalar { $$ = BUILD; }
  | static_scalar T_LOGICAL_OR static_scalar { $$ = BUILD; }
  | static_scalar T_LOGICAL_AND static_scalar { $$ = BUILD; }
  | static_scalar T_LOGICAL_XOR static_scalar { $$ = BUILD; }
  | static_scalar '|' static_scalar { $$ = BUILD; }
  | static_scalar '&' static_scalar { $$ = BUILD; }
  | static_scalar T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG static_scalar { $$ = BUILD; }
  | static_scalar '^' static_scalar { $$ = BUILD; }
  | static_scalar '.' static_scalar { $$ = BUILD; }
  | static_scalar '+' static_scalar { $$ = BUILD; }
  | static_scalar '-' static_scalar { $$ = BUILD; }
  | static_scalar '*' static_scalar { $$ = BUILD; }
  | static_scalar '/' static_scalar { $$ = BUILD; }
  | static_scalar '%' static_scalar { $$ = BUILD; }
  | static_scalar T_POW static_scalar { $$ = BUILD; }
  | static_scalar T_SL static_scalar { $$ = BUILD; }
  | static_scalar T_SR static_scalar { $$ = BUILD; }
  | static_scalar T_COALESCE static_scalar { $$ = BUILD; }
  | static_scalar T_IS_IDENTICAL static_scalar { $$ = BUILD; }
  | static_scalar T_IS_NOT_IDENTICAL static_scalar { $$ = BUILD; }
  | static_scalar T_IS_EQUAL static_scalar { $$ = BUILD; }
  | static_scalar T_IS_NOT_EQUAL static_scalar { $$ = BUILD; }
  | static_scalar '<' static_scalar { $$ = BUILD; }
  | static_scalar T_IS_SMALLER_OR_EQUAL static_scalar { $$ = BUILD; }
  | static_scalar '>' static_scalar { $$ = BUILD; }
  | static_scalar T_IS_GREATER_OR_EQUAL static_scalar { $$ = BUILD; }
  | static_scalar T_SPACESHIP static_scalar { $$ = BUILD; }
  | static_scalar '[' static_scalar ']' { $$ = BUILD; }
  | static_scalar T_OBJECT_OPERATOR T_STRING { $$ = BUILD; }
  | static_scalar T_NULLSAFE_OBJECT_OPERATOR T_STRING { $$ = BUILD; }
  | static_scalar T_OBJECT_OPERATOR '{' static_scalar '}' { $$ = BUILD; }
  | static_scalar T_NULLSAFE_OBJECT_OPERATOR '{' static_scalar '}' { $$ = BUILD; }
;

static_class_constant:
    class_name T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | class_name T_PAAMAYIM_NEKUDOTAYIM T_CLASS { $$ = BUILD; }
;

scalar:
    T_STRING_VARNAME { $$ = BUILD; }
  | class_constant { $$ = BUILD; }
  | namespace_name { $$ = BUILD; }
  | T_NAMESPACE T_NS_SEPARATOR namespace_name { $$ = BUILD; }
  | T_NS_SEPARATOR namespace_name { $$ = BUILD; }
  | common_scalar { $$ = BUILD; }
  | '"' encaps_list '"' { $$ = BUILD; }
  | T_START_HEREDOC encaps_list T_END_HEREDOC { $$ = BUILD; }
;

/* PHP 5.5 and later index literals and constants directly: "abc"[0], [1, 2][0], FOO[0], A::B['x']. */
constant_dereference:
    constant_dereference '[' dim_offset ']' { $$ = BUILD; }
  | T_CONSTANT_ENCAPSED_STRING '[' dim_offset ']' { $$ = BUILD; }
  | T_ARRAY '(' array_pair_list ')' '[' dim_offset ']' { $$ = BUILD; }
  | '[' array_pair_list ']' '[' dim_offset ']' { $$ = BUILD; }
  | class_constant '[' dim_offset ']' { $$ = BUILD; }
  | namespace_name '[' dim_offset ']' { $$ = BUILD; }
  | '"' encaps_list '"' '[' dim_offset ']' { $$ = BUILD; }
  | T_FUNC_C '[' dim_offset ']' { $$ = BUILD; }
  | T_METHOD_C '[' dim_offset ']' { $$ = BUILD; }
  | T_CLASS_C '[' dim_offset ']' { $$ = BUILD; }
  | T_TRAIT_C '[' dim_offset ']' { $$ = BUILD; }
  | T_NS_C '[' dim_offset ']' { $$ = BUILD; }
  | T_FILE '[' dim_offset ']' { $$ = BUILD; }
  | T_DIR '[' dim_offset ']' { $$ = BUILD; }
;

static_array_pair_list:
    %empty { $$ = BUILD; }
  | non_empty_static_array_pair_list possible_comma { $$ = BUILD; }
;

possible_comma:
    %empty { $$ = BUILD; }
  | ',' { $$ = BUILD; }
;

non_empty_static_array_pair_list:
    non_empty_static_array_pair_list ',' static_scalar T_DOUBLE_ARROW static_scalar { $$ = BUILD; }
  | non_empty_static_array_pair_list ',' static_scalar { $$ = BUILD; }
  | non_empty_static_array_pair_list ',' T_ELLIPSIS static_scalar { $$ = BUILD; }
  | static_scalar T_DOUBLE_ARROW static_scalar { $$ = BUILD; }
  | static_scalar { $$ = BUILD; }
  | T_ELLIPSIS static_scalar { $$ = BUILD; }
;

expr:
    r_variable { $$ = BUILD; }
  | expr_without_variable { $$ = BUILD; }
;

r_variable:
    variable { $$ = BUILD; }
;

w_variable:
    variable { $$ = BUILD; }
;

rw_variable:
    variable { $$ = BUILD; }
;

variable:
    base_variable_with_function_calls T_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | base_variable_with_function_calls T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | '(' expr ')' T_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | '(' expr ')' T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | base_variable_with_function_calls { $$ = BUILD; }
  | class_constant T_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | class_constant T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | namespace_name T_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | namespace_name T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | constant_dereference T_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | constant_dereference T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | '[' array_pair_list ']' T_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | '[' array_pair_list ']' T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | common_scalar T_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | common_scalar T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | '"' encaps_list '"' T_OBJECT_OPERATOR object_property method_or_not variable_properties { $$ = BUILD; }
  | '"' encaps_list '"' T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | static_member T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | '(' expr ')' T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | constant_dereference T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | class_constant T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | T_CONSTANT_ENCAPSED_STRING T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | base_variable_with_function_calls T_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | base_variable_with_function_calls T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | namespace_name T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  /* get_class($o)::$wrap */
  | function_call T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
;

variable_properties:
    variable_properties variable_property { $$ = BUILD; }
  | %empty { $$ = BUILD; }
;

variable_property:
    T_OBJECT_OPERATOR object_property method_or_not { $$ = BUILD; }
  | T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not { $$ = BUILD; }
;

method_or_not:
    '(' function_call_parameter_list ')' { $$ = BUILD; }
  | method_dereference { $$ = BUILD; }
  | %empty { $$ = BUILD; }
;

/* PHP 5.4: $object->method()[0] and $object->method()(). */
method_dereference:
    '(' function_call_parameter_list ')' '[' dim_offset ']' { $$ = BUILD; }
  | '(' function_call_parameter_list ')' '(' function_call_parameter_list ')' { $$ = BUILD; }
  | method_dereference '[' dim_offset ']' { $$ = BUILD; }
  | method_dereference '(' function_call_parameter_list ')' { $$ = BUILD; }
;

variable_without_objects:
    reference_variable { $$ = BUILD; }
  | simple_indirect_reference reference_variable { $$ = BUILD; }
;

static_member:
    class_name T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
  | variable_class_name T_PAAMAYIM_NEKUDOTAYIM variable_without_objects { $$ = BUILD; }
;

variable_class_name:
    reference_variable { $$ = BUILD; }
;

/* PHP 5.4: foo()[0]. */
array_function_dereference:
    array_function_dereference '[' dim_offset ']' { $$ = BUILD; }
  | function_call '[' dim_offset ']' { $$ = BUILD; }
  | '(' expr ')' '[' dim_offset ']' { $$ = BUILD; }
;

base_variable_with_function_calls:
    base_variable { $$ = BUILD; }
  | array_function_dereference { $$ = BUILD; }
  | function_call { $$ = BUILD; }
;

base_variable:
    reference_variable { $$ = BUILD; }
  | simple_indirect_reference reference_variable { $$ = BUILD; }
  | static_member { $$ = BUILD; }
;

reference_variable:
    reference_variable '[' dim_offset ']' { $$ = BUILD; }
  | reference_variable '{' expr '}' { $$ = BUILD; }
  | compound_variable { $$ = BUILD; }
;

compound_variable:
    T_VARIABLE { $$ = BUILD; }
  | '$' '{' expr '}' { $$ = BUILD; }
;

dim_offset:
    %empty { $$ = BUILD; }
  | expr { $$ = BUILD; }
;

object_property:
    object_dim_list { $$ = BUILD; }
  | variable_without_objects { $$ = BUILD; }
;

object_dim_list:
    object_dim_list '[' dim_offset ']' { $$ = BUILD; }
  | object_dim_list '{' expr '}' { $$ = BUILD; }
  | variable_name { $$ = BUILD; }
;

variable_name:
    T_STRING { $$ = BUILD; }
  | '{' expr '}' { $$ = BUILD; }
;

simple_indirect_reference:
    '$' { $$ = BUILD; }
  | simple_indirect_reference '$' { $$ = BUILD; }
;

assignment_list:
    assignment_list ',' assignment_list_element { $$ = BUILD; }
  | assignment_list_element { $$ = BUILD; }
;

assignment_list_element:
    variable { $$ = BUILD; }
  | '&' variable { $$ = BUILD; }
  | T_LIST '(' assignment_list ')' { $$ = BUILD; }
  | expr T_DOUBLE_ARROW variable { $$ = BUILD; }
  | expr T_DOUBLE_ARROW T_LIST '(' assignment_list ')' { $$ = BUILD; }
  | %empty { $$ = BUILD; }
;

array_pair_list:
    %empty { $$ = BUILD; }
  | non_empty_array_pair_list possible_comma { $$ = BUILD; }
;

non_empty_array_pair_list:
    non_empty_array_pair_list ',' expr T_DOUBLE_ARROW expr { $$ = BUILD; }
  | non_empty_array_pair_list ',' expr { $$ = BUILD; }
  | expr T_DOUBLE_ARROW expr { $$ = BUILD; }
  | expr { $$ = BUILD; }
  | non_empty_array_pair_list ',' expr T_DOUBLE_ARROW '&' w_variable { $$ = BUILD; }
  | non_empty_array_pair_list ',' '&' w_variable { $$ = BUILD; }
  | expr T_DOUBLE_ARROW '&' w_variable { $$ = BUILD; }
  | '&' w_variable { $$ = BUILD; }
  | non_empty_array_pair_list ',' T_ELLIPSIS expr { $$ = BUILD; }
  | T_ELLIPSIS expr { $$ = BUILD; }
  | non_empty_array_pair_list ',' expr T_DOUBLE_ARROW T_LIST '(' assignment_list ')' { $$ = BUILD; }
  | expr T_DOUBLE_ARROW T_LIST '(' assignment_list ')' { $$ = BUILD; }
  | non_empty_array_pair_list ',' skipped_list_elements expr { $$ = BUILD; }
  | skipped_list_elements expr { $$ = BUILD; }
  | non_empty_array_pair_list ',' skipped_list_elements '&' w_variable { $$ = BUILD; }
  | skipped_list_elements '&' w_variable { $$ = BUILD; }
;

/* The holes of a short list assignment: [, $b] = ..., [$a, , $c] = ... */
skipped_list_elements:
    ',' { $$ = BUILD; }
  | skipped_list_elements ',' { $$ = BUILD; }
;

encaps_list:
    encaps_list encaps_var { $$ = BUILD; }
  | encaps_list T_ENCAPSED_AND_WHITESPACE { $$ = BUILD; }
  | encaps_var { $$ = BUILD; }
  | T_ENCAPSED_AND_WHITESPACE encaps_var { $$ = BUILD; }
;

encaps_var:
    T_VARIABLE { $$ = BUILD; }
  | T_VARIABLE '[' encaps_var_offset ']' { $$ = BUILD; }
  | T_VARIABLE T_OBJECT_OPERATOR T_STRING { $$ = BUILD; }
  | T_VARIABLE T_NULLSAFE_OBJECT_OPERATOR T_STRING { $$ = BUILD; }
  | T_DOLLAR_OPEN_CURLY_BRACES expr '}' { $$ = BUILD; }
  | T_DOLLAR_OPEN_CURLY_BRACES T_STRING_VARNAME '[' expr ']' '}' { $$ = BUILD; }
  | T_CURLY_OPEN variable '}' { $$ = BUILD; }
;

encaps_var_offset:
    T_STRING { $$ = BUILD; }
  | T_NUM_STRING { $$ = BUILD; }
  | '-' T_NUM_STRING { $$ = BUILD; }
  | T_VARIABLE { $$ = BUILD; }
;

internal_functions_in_yacc:
    T_ISSET '(' isset_variables ')' { $$ = BUILD; }
  | T_ISSET '(' isset_variables ',' ')' { $$ = BUILD; }
  | T_EMPTY '(' expr ')' { $$ = BUILD; }
  | T_INCLUDE expr { $$ = BUILD; }
  | T_INCLUDE_ONCE expr { $$ = BUILD; }
  | T_EVAL '(' expr ')' { $$ = BUILD; }
  | T_REQUIRE expr { $$ = BUILD; }
  | T_REQUIRE_ONCE expr { $$ = BUILD; }
;

isset_variables:
    variable { $$ = BUILD; }
  | constant_dereference { $$ = BUILD; }
  | isset_variables ',' variable { $$ = BUILD; }
  | isset_variables ',' constant_dereference { $$ = BUILD; }
;

class_constant:
    class_name T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | variable_class_name T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | class_name T_PAAMAYIM_NEKUDOTAYIM T_CLASS { $$ = BUILD; }
  | variable_class_name T_PAAMAYIM_NEKUDOTAYIM T_CLASS { $$ = BUILD; }
  | class_name T_PAAMAYIM_NEKUDOTAYIM '{' expr '}' { $$ = BUILD; }
  | base_variable_with_function_calls T_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | base_variable_with_function_calls T_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM T_CLASS { $$ = BUILD; }
  | base_variable_with_function_calls T_NULLSAFE_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | '(' expr ')' T_OBJECT_OPERATOR object_property method_or_not variable_properties T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | function_call T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | function_call T_PAAMAYIM_NEKUDOTAYIM T_CLASS { $$ = BUILD; }
  | '(' expr ')' T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | '(' expr ')' T_PAAMAYIM_NEKUDOTAYIM T_CLASS { $$ = BUILD; }
  | class_constant T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | class_constant T_PAAMAYIM_NEKUDOTAYIM T_CLASS { $$ = BUILD; }
  | constant_dereference T_PAAMAYIM_NEKUDOTAYIM T_STRING { $$ = BUILD; }
  | constant_dereference T_PAAMAYIM_NEKUDOTAYIM T_CLASS { $$ = BUILD; }
;

%%

#include <climits>
#include <cstring>
#include <utility>


namespace {

using TokenRange = std::pair<long, long>;

TokenRange& tokenRangeOf(Tree* node) { return *static_cast<TokenRange*>(node->attributes.at(NODE_TOKEN_RANGE)); }

// As TokenRangeCounter numbers in pre-order: a node's first token is its
// first child's, its last its last child's; one without children gets
// (next, next - 1), next being the token after everything shifted so far.
void setTokenRange(NonTerminal* node, bool lookaheadPending) {
  TokenRange range;
  if (node->children.empty()) {
    long next = tokensScanned() - (lookaheadPending ? 1 : 0) + 1;
    range = {next, next - 1};
  } else {
    range = {tokenRangeOf(node->children.front()).first, tokenRangeOf(node->children.back()).second};
  }
  node->attributes[NODE_TOKEN_RANGE] = nodepool::newRecord<TokenRange>(range);
}

}  // namespace

/* The node's line range and token count come from its children's as it is
 * reduced, so a parsed tree already holds what lineRange() and TokenCounter
 * would give it (the tests hold them to that): a node without tokens has
 * the range (INT_MAX, -1) and the count 0. */
Tree* phpscan::buildNode(int kind, Tree** children, int count, bool lookaheadPending) {
  NonTerminal* node = new NonTerminal(kind);
  node->children.assign(children, children + count);
  node->min = INT_MAX;
  node->max = -1;
  for (Tree* child : node->children) {
    child->parent = node;
    if (child->min < node->min) node->min = child->min;
    if (child->max > node->max) node->max = child->max;
    node->tokenCount += child->tokenCount;
  }
  if (numberingTokens()) setTokenRange(node, lookaheadPending);
  return node;
}

int phpscan::tokenKind(int tokenCode) { return YYTRANSLATE(tokenCode); }

const char* phpscan::tokenName(int tokenCode) { return yytname[YYTRANSLATE(tokenCode)]; }

// Every symbol of the grammar's own table, in its order; filled on the first
// call (safely when threads make it at once), read-only afterwards.
namespace {

NodeKinds grammarKinds() {
  NodeKinds registered;
  std::vector<std::string> names;
  for (int kind = 0; yytname[kind] != nullptr; kind++) names.push_back(yytname[kind]);
  registered.assign(names);
  registered.identifierTypeName = "T_VARIABLE";
  return registered;
}

}  // namespace

NodeKinds& phpKinds() {
  static NodeKinds kinds = grammarKinds();
  return kinds;
}

// Tests give the registry names of their own; this gives it the grammar's back.
void id_init() { phpKinds() = grammarKinds(); }

/* Bison's message names what was expected as well; one line keeps only what
 * went wrong. */
void phperror(const char* message) {
  if (strcmp(message, "memory exhausted") == 0) message = "input nested too deeply";
  const char* expecting = strstr(message, ", expecting");
  int length = expecting ? static_cast<int>(expecting - message) : static_cast<int>(strlen(message));
  reportParseProblem("%s:%d: %.*s", currentFileName(), lastTokenLine(), length, message);
}
