// Java behind the seam: the javaparse/ front end, its kind tables and the
// Java rules of the bug filter (bugfilter/scanjava) as one Language.
#include "languages/java.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "bugfilter/scanjava.h"
#include "javaparse/javafile.h"

namespace {

// ---- the vector generator's tables

// Relevant kinds: every kind of the grammar but the punctuation, which says
// nothing a kind around it does not, and the wrapper the translation puts
// around a condition.
const char* const kIrrelevant[] = {"OP_TK", "CP_TK", "OCB_TK", "CCB_TK", "SC_TK", "C_TK", "DOT_TK", "DQUOTE_TK",
                                   "TEXT_BLOCK_QUOTE_TK", "expression", nullptr};

const char* const* relevantKinds() {
  static const std::vector<const char*> names = [] {
    std::vector<const char*> relevant;
    for (const auto& [id, name] : javaGrammar().kinds().id2name)
      if (!namedIn(kIrrelevant, name)) relevant.push_back(name.c_str());
    relevant.push_back(nullptr);
    return relevant;
  }();
  return names.data();
}

// Atomic kinds: expressions, types and declarations' parts, taken whole.
const char* const atomicKinds[] = {
    "method_invocation", "argument_list", "field_access", "array_access", "class_instance_creation_expression",
    "array_creation_expression", "array_initializer", "cast_expression", "assignment", "conditional_expression",
    "conditional_or_expression", "conditional_and_expression", "inclusive_or_expression", "exclusive_or_expression",
    "and_expression", "equality_expression", "relational_expression", "shift_expression", "additive_expression",
    "multiplicative_expression", "unary_expression", "unary_expression_not_plus_minus", "pre_increment_expression",
    "pre_decrement_expression", "post_increment_expression", "post_decrement_expression", "primary_no_new_array",
    "method_reference", "type_literals", "generic_type", "type_arguments", "type_parameters", "scoped_type_identifier",
    "scoped_identifier", "array_type", "dimensions", "modifiers", "annotation", "marker_annotation",
    "formal_parameters", "throws", "superclass", "super_interfaces", "extends_interfaces", "permits", "catch_type",
    "variable_declarator", nullptr};

// Outputtable kinds: statements, the parts of branches and handlers, and
// class members.
const char* const outputtableKinds[] = {
    "expression_statement", "local_variable_declaration", "if_then_statement", "if_then_else_statement",
    "if_then_else_statement_nsi", "while_statement", "while_statement_nsi", "for_statement", "for_statement_nsi",
    "do_statement", "switch_statement", "switch_block_statement_group", "switch_rule", "try_statement",
    "catch_clause", "finally", "return_statement", "throw_statement", "synchronized_statement", "yield_statement",
    "assert_statement", "labeled_statement", "method_declaration", "constructor_declaration", "field_declaration",
    "class_declaration", "interface_declaration", "enum_declaration", "record_declaration", "static_initializer",
    nullptr};

std::unique_ptr<TokenTreeMap> javaRules(const Language& language) {
  auto rules = std::make_unique<TokenTreeMap_Java>(language);
  rules->initNodes(language.contextualKinds);
  return rules;
}

NodeKinds& kinds() {
  javaGrammar();  // registers the kinds
  return javaKinds();
}

// ---- the scan's units

const char* const unitLists[] = {"block", "class_body", "interface_body", "enum_body_declarations",
                                 "constructor_body", "switch_block_statement_group", nullptr};
const char* const unitClasses[] = {"class_declaration", "interface_declaration", "record_declaration",
                                   "enum_declaration", "annotation_type_declaration", nullptr};
const char* const unitMethods[] = {"method_declaration", "abstract_method_declaration", "constructor_declaration",
                                   "compact_constructor_declaration", nullptr};
const char* const unitFunctions[] = {"lambda_expression", nullptr};
// What a copy's guards stop at: the method, lambda or class it lies in.
const char* const guardScopes[] = {"class_declaration", "interface_declaration", "record_declaration",
                                   "enum_declaration", "method_declaration", "abstract_method_declaration",
                                   "constructor_declaration", "compact_constructor_declaration", "lambda_expression",
                                   nullptr};
const char* const unitBranches[] = {"if_then_statement", "if_then_else_statement", "if_then_else_statement_nsi",
                                    nullptr};
const char* const unitLoops[] = {"while_statement", "while_statement_nsi", "for_statement", "for_statement_nsi",
                                 "do_statement", nullptr};
const char* const unitCases[] = {"switch_block_statement_group", "switch_rule", nullptr};
const char* const unitCatches[] = {"catch_clause", nullptr};
const char* const unitDeclarations[] = {"field_declaration", "constant_declaration", nullptr};

// ---- the matcher's token folding

const char* const nameTokens[] = {"type_identifier", nullptr};
const char* const variableTokens[] = {"identifier", nullptr};
const char* const literalTokens[] = {"decimal_integer_literal", "hex_integer_literal", "octal_integer_literal",
                                     "binary_integer_literal", "decimal_floating_point_literal",
                                     "hex_floating_point_literal", "string_literal", "character_literal", nullptr};

// ---- the words of the reports

const ContextWord noWords[] = {{nullptr, nullptr}};
const ContextWord kindWords[] = {{"if_then_statement", "if"},
                                 {"if_then_else_statement", "if"},
                                 {"if_then_else_statement_nsi", "if"},
                                 {"while_statement", "while"},
                                 {"while_statement_nsi", "while"},
                                 {"for_statement", "for"},
                                 {"for_statement_nsi", "for"},
                                 {"do_statement", "do"},
                                 {"switch_statement", "switch"},
                                 {"synchronized_statement", "synchronized"},
                                 {"try_statement", "try"},
                                 {"catch_clause", "catch"},
                                 {"finally", "finally"},
                                 {"throw_statement", "throw"},
                                 {"method_declaration", "method"},
                                 {"abstract_method_declaration", "method"},
                                 {"constructor_declaration", "constructor"},
                                 {"class_declaration", "class"},
                                 {"interface_declaration", "interface"},
                                 {"compilation_unit", "file"},
                                 {nullptr, nullptr}};

// ---- what the scan reads around a copy

const char* const statementLists[] = {"block", "constructor_body", "switch_block_statement_group", nullptr};
const char* const statementKinds[] = {
    "expression_statement", "local_variable_declaration", "if_then_statement", "if_then_else_statement",
    "while_statement", "for_statement", "do_statement", "switch_statement", "try_statement", "return_statement",
    "throw_statement", "synchronized_statement", "block", "break_statement", "continue_statement",
    "yield_statement", "assert_statement", "labeled_statement", "explicit_constructor_invocation",
    "class_declaration", "record_declaration", "enum_declaration", "interface_declaration", nullptr};
const char* const exitTokens[] = {"RETURN_TK", "CONTINUE_TK", "BREAK_TK", "THROW_TK", nullptr};
// An identifier names a method before these, and a type as the name of these.
const char* const methodNamedBefore[] = {"argument_list", "formal_parameters", nullptr};
const char* const namedDeclarations[] = {"class_declaration", "interface_declaration", "enum_declaration",
                                         "record_declaration", "annotation_type_declaration", nullptr};

// ---- what tells data and boilerplate from code

const char* const controlTokens[] = {"IF_TK",  "ELSE_TK",  "FOR_TK",    "WHILE_TK",    "DO_TK",      "SWITCH_TK",
                                     "TRY_TK", "CATCH_TK", "REL_QM_TK", "BOOL_AND_TK", "BOOL_OR_TK", nullptr};
const char* const separatorTokens[] = {"C_TK",      "OP_TK",      "CP_TK",       "OCB_TK",   "CCB_TK",
                                       "OSB_TK",    "CSB_TK",     "SC_TK",       "ASSIGN_TK", "DOT_TK",
                                       "PLUS_TK",   "PUBLIC_TK",  "PROTECTED_TK", "PRIVATE_TK", "STATIC_TK",
                                       "FINAL_TK",  "RETURN_TK",  "NEW_TK",      nullptr};
const char* const functionKinds[] = {"method_declaration", "abstract_method_declaration", "constructor_declaration",
                                     nullptr};
const char* const openTokens[] = {"OCB_TK", nullptr};
const char* const declarationKinds[] = {"field_declaration", "constant_declaration", nullptr};

const Language kJava = {
    .name = "Java",
    .kinds = kinds,
    .load = loadJavaFile,
    .parseFile = parseJavaFile,
    .parseText = parseJavaText,
    .vectors = {.relevant = relevantKinds(), .atomic = atomicKinds, .outputtable = outputtableKinds},
    .contextualKinds = javaCxtNodes,
    .rules = javaRules,
    .folding = {.names = nameTokens, .variables = variableTokens, .literals = literalTokens},
    // Java's lists are flat: the roles of PHP's statement wrappers stay null.
    .units = {.tDo = "DO_TK",
              .tVariable = "identifier",
              .flatLists = unitLists,
              .classes = unitClasses,
              .methods = unitMethods,
              .functions = unitFunctions,
              .branches = unitBranches,
              .loops = unitLoops,
              .cases = unitCases,
              .catches = unitCatches,
              .declarations = unitDeclarations},
    .contextWords = {.leadingTokens = noWords, .kinds = kindWords},
    .copies = {.lists = statementLists,
               .listItems = statementKinds,
               .exits = exitTokens,
               .literals = literalTokens,
               .block = "OCB_TK",
               .ifToken = "IF_TK",
               .variable = "identifier",
               .selfVariable = "this",
               .flat = true,
               .scopes = guardScopes,
               .memberToken = "DOT_TK",
               .namedBefore = methodNamedBefore,
               .namedDeclarations = namedDeclarations},
    .codeKinds = {.control = controlTokens,
                  .separators = separatorTokens,
                  .functions = functionKinds,
                  .opens = openTokens,
                  .close = "CCB_TK",
                  .end = "SC_TK",
                  .assign = "ASSIGN_TK",
                  .declarations = declarationKinds},
    // A test suite holds hundreds of test methods of one shape, which
    // windows of their assertion runs chain into one class: it is split
    // until no group is left, at a cost linear in its regions. Test methods of
    // one shape stand side by side, copied in any order: a method alike
    // to two of them, or two copied the other way round, are copies each,
    // not one copied run.
    .classForming = {.rounds = INT_MAX, .comparisonsPerRegion = 256, .runsInOrder = true},
};

}  // namespace

const Language& javaLanguage() { return kJava; }
