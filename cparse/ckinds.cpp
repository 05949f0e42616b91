// The kind names of C trees and the translation tables. tree-sitter's names
// are kept for declarations and statements; the control statements, the
// expressions and the tokens take the names the C rules know them by.
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "cparse/cfile.h"
#include "cparse/ctables.h"

namespace cparse {
namespace {

struct Renamed {
  const char* treeSitter;
  const char* kind;
  Shape shape;
};

// Looked up by tree-sitter's name for named symbols only; a name not listed keeps its own spelling
// and Shape::Plain. Several rows may give one kind, as the five control statements do, and then
// only the shape tells them apart.
const Renamed kRenamed[] = {
    {"function_definition", "fndef", Shape::Plain},
    {"if_statement", "select_or_iter_stmt", Shape::If},
    {"while_statement", "select_or_iter_stmt", Shape::While},
    {"do_statement", "select_or_iter_stmt", Shape::Do},
    {"for_statement", "select_or_iter_stmt", Shape::For},
    {"switch_statement", "select_or_iter_stmt", Shape::Switch},
    {"binary_expression", "expr_no_commas", Shape::Plain},
    {"assignment_expression", "expr_no_commas", Shape::Plain},
    {"conditional_expression", "expr_no_commas", Shape::Plain},
    {"comma_expression", "nonnull_exprlist", Shape::Plain},
    {"cast_expression", "cast_expr", Shape::Plain},
    {"unary_expression", "unary_expr", Shape::Unary},
    {"pointer_expression", "unary_expr", Shape::Pointer},
    {"sizeof_expression", "unary_expr", Shape::Plain},
    {"alignof_expression", "unary_expr", Shape::Plain},
    {"extension_expression", "unary_expr", Shape::Extension},
    {"update_expression", "primary", Shape::Update},
    {"call_expression", "primary", Shape::Plain},
    {"subscript_expression", "primary", Shape::Plain},
    {"field_expression", "primary", Shape::Plain},
    {"compound_literal_expression", "primary", Shape::Plain},
    {"parenthesized_expression", "primary", Shape::Paren},
    {"identifier", "IDENTIFIER", Shape::Token},
    {"type_identifier", "TYPENAME", Shape::Token},
    {"field_identifier", "FIELDNAME", Shape::Token},
    {"statement_identifier", "LABELNAME", Shape::Token},
    {"primitive_type", "TYPESPEC", Shape::Token},
    {"number_literal", "CONSTANT", Shape::Token},
    {"char_literal", "CONSTANT", Shape::Token},
    {"string_literal", "STRING", Shape::Token},
    {"system_lib_string", "STRING", Shape::Token},
    {"preproc_arg", "preproc_arg", Shape::Token},
};

// Compared with tree-sitter's own names, before any renaming.
const char* const kItemHolders[] = {"preproc_if", "preproc_ifdef", "preproc_else", "preproc_elif",
                                    "preproc_elifdef", "linkage_specification", "declaration_list"};

// A keyword is named by its text in capitals (IF, SIZEOF), any other token
// by its text in quotes ('==', '->').
std::string tokenName(const char* text) {
  // Has to come before the general cases, which would make a quoted line feed of it.
  if (std::strcmp(text, "\n") == 0) return "NEWLINE";  // the end of a directive
  // Only the first character decides, so "__extension__" becomes __EXTENSION__ while "#include" is
  // quoted whole. The casts keep the character functions defined for negative chars.
  if (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_') {
    std::string name(text);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  }
  return std::string("'") + text + "'";
}

// Picks the kind's name and sets *shape on every path. An anonymous symbol is a literal token of
// the grammar and is named by its text: the keyword "if" becomes IF, while the named if_statement
// goes through the table and becomes select_or_iter_stmt with Shape::If.
std::string kindName(const TSLanguage* language, TSSymbol symbol, Shape* shape) {
  const char* name = ts_language_symbol_name(language, symbol);
  *shape = Shape::Plain;
  if (ts_language_symbol_type(language, symbol) == TSSymbolTypeAnonymous) {
    *shape = Shape::Token;
    return tokenName(name);
  }
  for (const Renamed& renamed : kRenamed)
    if (std::strcmp(name, renamed.treeSitter) == 0) {
      *shape = renamed.shape;
      return renamed.kind;
    }
  return name;
}

// Numbers the kinds in the order their names first turn up: first those of the grammar's symbols,
// then those the translation adds. The vectors by symbol and the vectors by kind have different
// lengths and must not be indexed with each other's numbers.
Tables makeTables() {
  Tables t;
  t.language = tree_sitter_c();
  uint32_t count = ts_language_symbol_count(t.language);
  std::vector<std::string> names;
  std::map<std::string, int> ids;
  auto idOf = [&](const std::string& name) {
    // emplace leaves a known name alone, so the second symbol renamed to CONSTANT gets the id of
    // the first. A new name's id is its index in names, because the size is taken before the push.
    auto [at, added] = ids.emplace(name, static_cast<int>(names.size()));
    if (added) names.push_back(name);
    return at->second;
  };
  t.kindOf.resize(count);
  t.shapeOf.resize(count);
  t.holdsItems.resize(count);
  for (TSSymbol symbol = 0; symbol < count; symbol++) {
    t.kindOf[symbol] = idOf(kindName(t.language, symbol, &t.shapeOf[symbol]));
    for (const char* holder : kItemHolders)
      if (std::strcmp(ts_language_symbol_name(t.language, symbol), holder) == 0) t.holdsItems[symbol] = true;
  }
  // From here on idOf either finds the id a symbol already gave the name or appends a new kind
  // that no symbol maps to.
  t.selectOrIter = idOf("select_or_iter_stmt");
  t.simpleIf = idOf("simple_if");
  t.ifPrefix = idOf("if_prefix");
  t.doStmtStart = idOf("do_stmt_start");
  t.forInitStmt = idOf("for_init_stmt");
  t.xexpr = idOf("xexpr");
  t.expr = idOf("expr");
  t.unop = idOf("unop");
  t.extension = idOf("extension");
  t.primary = idOf("primary");
  t.unaryExpr = idOf("unary_expr");
  t.openParenthesis = idOf("'('");
  t.closeParenthesis = idOf("')'");
  t.semicolon = idOf("';'");
  t.ampersand = idOf("'&'");
  t.declaration = idOf("declaration");
  t.translationUnit = idOf("translation_unit");
  t.macroToken = idOf("macro_token");
  t.constant = idOf("CONSTANT");
  t.fndef = idOf("fndef");
  t.minus = idOf("'-'");
  t.plus = idOf("'+'");
  // The last calls of idOf are in this list. A kind added later would lie beyond the end of
  // positional and be missing from the registry, so new ones belong above the sizing that follows.
  std::vector<int> positional = {t.selectOrIter, t.simpleIf, t.ifPrefix,  t.doStmtStart, t.forInitStmt,
                                 t.xexpr,        t.expr,     t.unop,      t.extension,   t.primary,
                                 t.unaryExpr,    idOf("expr_no_commas"), idOf("nonnull_exprlist"), idOf("cast_expr")};
  t.positional.assign(names.size(), false);
  for (int kind : positional) t.positional[kind] = true;
  t.kinds.assign(names);
  // The same spelling the rename table gives to identifier; the two have to change together.
  t.kinds.identifierTypeName = "IDENTIFIER";
  return t;
}

}  // namespace

const Tables& tables() {
  // Built by the first caller, with concurrent first calls waiting for it; the reference stays
  // good until the process's statics are destroyed.
  static const Tables made = makeTables();
  return made;
}

}  // namespace cparse

// Refers to the registry inside the shared tables, not a copy, so its ids are the ones kindOf
// holds.
NodeKinds& cKinds() { return const_cast<NodeKinds&>(cparse::tables().kinds); }
