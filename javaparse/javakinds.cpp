// The node kinds of Java trees: tree-sitter's symbol names, renamed where the
// Java rules know a construct by another name, tokens named as NAME_TK, and the
// kinds the reshaping adds.
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "javaparse/javatables.h"

namespace {

// Each table is a function of its own, so that a grammar made while the
// program starts finds it filled.
const std::unordered_map<std::string, const char*>& punctuation() {
  // The constructor looks up some of these names again by their spelling (PLUS_TK, SC_TK,
  // REL_CL_TK, OP_TK and others). A name changed here but not there would register a second kind,
  // and the Builder's comparisons with the tokens of a tree would then fail.
  static const std::unordered_map<std::string, const char*> table = {
      {"!", "NEG_TK"},
      {"!=", "NEQ_TK"},
      {"\"", "DQUOTE_TK"},
      {"\"\"\"", "TEXT_BLOCK_QUOTE_TK"},
      {"%", "REM_TK"},
      {"%=", "REM_ASSIGN_TK"},
      {"&", "AND_TK"},
      {"&&", "BOOL_AND_TK"},
      {"&=", "AND_ASSIGN_TK"},
      {"(", "OP_TK"},
      {")", "CP_TK"},
      {"*", "MULT_TK"},
      {"*=", "MULT_ASSIGN_TK"},
      {"+", "PLUS_TK"},
      {"++", "INCR_TK"},
      {"+=", "PLUS_ASSIGN_TK"},
      {",", "C_TK"},
      {"-", "MINUS_TK"},
      {"--", "DECR_TK"},
      {"-=", "MINUS_ASSIGN_TK"},
      {"->", "ARROW_TK"},
      {".", "DOT_TK"},
      {"...", "ELLIPSIS_TK"},
      {"/", "DIV_TK"},
      {"/=", "DIV_ASSIGN_TK"},
      {":", "REL_CL_TK"},
      {"::", "COLON_COLON_TK"},
      {";", "SC_TK"},
      {"<", "LT_TK"},
      {"<<", "LS_TK"},
      {"<<=", "LS_ASSIGN_TK"},
      {"<=", "LTE_TK"},
      {"=", "ASSIGN_TK"},
      {"==", "EQ_TK"},
      {">", "GT_TK"},
      {">=", "GTE_TK"},
      {">>", "SRS_TK"},
      {">>=", "SRS_ASSIGN_TK"},
      {">>>", "ZRS_TK"},
      {">>>=", "ZRS_ASSIGN_TK"},
      {"?", "REL_QM_TK"},
      {"@", "AT_TK"},
      {"@interface", "AT_INTERFACE_TK"},
      {"[", "OSB_TK"},
      {"\\{", "INTERPOLATION_TK"},
      {"]", "CSB_TK"},
      {"^", "XOR_TK"},
      {"^=", "XOR_ASSIGN_TK"},
      {"{", "OCB_TK"},
      {"|", "OR_TK"},
      {"|=", "OR_ASSIGN_TK"},
      {"||", "BOOL_OR_TK"},
      {"}", "CCB_TK"},
      {"~", "NOT_TK"},
  };
  return table;
}

// tree-sitter's names the Java rules know by another, and the leaves that are
// keywords to the rules.
const std::unordered_map<std::string, const char*>& renamed() {
  // Two symbols may share a name here and so one kind: for_statement and enhanced_for_statement
  // both give for_statement. Moving switch_expression to switch_statement frees the old name,
  // which the constructor gives to the head of a switch.
  static const std::unordered_map<std::string, const char*> table = {
      {"program", "compilation_unit"},
      {"if_statement", "if_then_statement"},
      {"enhanced_for_statement", "for_statement"},
      {"switch_expression", "switch_statement"},
      {"try_with_resources_statement", "try_statement"},
      {"finally_clause", "finally"},
      {"catch_formal_parameter", "formal_parameter"},
      {"assignment_expression", "assignment"},
      {"ternary_expression", "conditional_expression"},
      {"instanceof_expression", "relational_expression"},
      {"parenthesized_expression", "primary_no_new_array"},
      {"object_creation_expression", "class_instance_creation_expression"},
      {"class_literal", "type_literals"},
      {"this", "THIS_TK"},
      {"super", "SUPER_TK"},
      {"true", "TRUE_TK"},
      {"false", "FALSE_TK"},
  };
  return table;
}

// Keyed by tree-sitter's own name, not the renamed one, because symbols of one kind can need
// different treatment: both for loops become for_statement, but one is built as For and the other
// as EnhancedFor. A name not listed stays Plain.
const std::unordered_map<std::string, Shape>& shapes() {
  static const std::unordered_map<std::string, Shape> table = {
      {"if_statement", Shape::If},
      {"while_statement", Shape::While},
      {"do_statement", Shape::Do},
      {"for_statement", Shape::For},
      {"enhanced_for_statement", Shape::EnhancedFor},
      {"switch_expression", Shape::Switch},
      {"synchronized_statement", Shape::Synchronized},
      {"throw_statement", Shape::Throw},
      {"catch_clause", Shape::Catch},
      {"binary_expression", Shape::Binary},
      {"unary_expression", Shape::Unary},
      {"update_expression", Shape::Update},
      {"assignment_expression", Shape::Assignment},
      {"method_declaration", Shape::Method},
      {"interface_body", Shape::InterfaceBody},
      {"labeled_statement", Shape::Labeled},
      {"string_literal", Shape::Token},
      {"character_literal", Shape::Token},
  };
  return table;
}

// Operator text and the kind of the binary expression it joins. An operator missing here keeps -1
// in binaryKindOf, and Builder::binary then leaves the node in tree-sitter's shape. instanceof
// needs no entry, since its expression is a symbol of its own, renamed above.
const char* const kBinaryKinds[][2] = {
    {"||", "conditional_or_expression"}, {"&&", "conditional_and_expression"}, {"|", "inclusive_or_expression"},
    {"^", "exclusive_or_expression"},    {"&", "and_expression"},              {"==", "equality_expression"},
    {"!=", "equality_expression"},       {"<", "relational_expression"},       {">", "relational_expression"},
    {"<=", "relational_expression"},     {">=", "relational_expression"},      {"<<", "shift_expression"},
    {">>", "shift_expression"},          {">>>", "shift_expression"},          {"+", "additive_expression"},
    {"-", "additive_expression"},        {"*", "multiplicative_expression"},   {"/", "multiplicative_expression"},
    {"%", "multiplicative_expression"},
};

// A keyword's token: "non-sealed" is NON_SEALED_TK.
std::string keywordToken(const char* text) {
  std::string name;
  for (const char* c = text; *c != '\0'; c++)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? static_cast<char>(std::toupper(*c)) : '_';
  return name + "_TK";
}

// The table goes first, then words become keyword tokens: "while" gives WHILE_TK. Other text is
// kept in single quotes, so a token the table lacks still gets a kind, and one that no named node
// has.
std::string anonymousName(const char* text) {
  auto found = punctuation().find(text);
  if (found != punctuation().end()) return found->second;
  // The first character alone decides, so "non-sealed" counts as a word in spite of its hyphen.
  if (std::isalpha(static_cast<unsigned char>(text[0]))) return keywordToken(text);
  return std::string("'") + text + "'";
}

std::string namedName(const char* name) {
  auto found = renamed().find(name);
  return found != renamed().end() ? found->second : name;
}

// Tells which symbols can appear as nodes of a tree. Every anonymous token does; a rule whose name
// starts with an underscore is hidden by tree-sitter, its children showing up under its parent
// instead. Symbols refused here keep kind -1.
bool isVisible(const TSLanguage* language, TSSymbol symbol) {
  TSSymbolType type = ts_language_symbol_type(language, symbol);
  const char* name = ts_language_symbol_name(language, symbol);
  if (type == TSSymbolTypeAnonymous) return true;
  return type == TSSymbolTypeRegular && name[0] != '_';
}

}  // namespace

// Ends with a null pointer, as the array's length is not part of its declaration. It stands
// between the two unnamed namespaces because a class member cannot be defined inside one.
const char* const JavaGrammar::kIdentifierKinds[] = {"identifier", "type_identifier", nullptr};

namespace {

// Finds or adds, so calling it again with the same name is harmless and gives the same id. It
// takes no lock.
int registered(NodeKinds& kinds, const std::string& name) {
  auto found = kinds.name2id.find(name);
  if (found != kinds.name2id.end()) return found->second;
  // Taken before the insertions: the new id is the size as it was, so a registry of 5 kinds gives
  // 5. Both maps must get the pair, or names and ids stop matching.
  int id = kinds.count();
  kinds.name2id.emplace(name, id);
  kinds.id2name.emplace(id, name);
  return id;
}

}  // namespace

// Two passes over the grammar's symbols fill the tables indexed by symbol, then the kinds the
// Builder names are looked up or added. make_unique zeroes the int fields of Tables, so a new
// field without its add line below would hold 0, which can be the id of another kind.
JavaGrammar::JavaGrammar(NodeKinds& kinds) : kinds_(kinds), tables_(std::make_unique<Tables>()) {
  Tables& t = *tables_;
  t.language = tree_sitter_java();
  kinds.identifierTypeName = "identifier";
  auto add = [&](const std::string& name) { return registered(kinds, name); };
  uint32_t symbols = ts_language_symbol_count(t.language);
  // One slot per symbol, since the Builder indexes with ts_node_symbol unchecked. An ERROR node's
  // symbol lies beyond these arrays; parseText builds only from trees without errors.
  t.kindOf.assign(symbols, -1);
  t.shapeOf.assign(symbols, Shape::Plain);
  t.binaryKindOf.assign(symbols, -1);
  // Symbol 0 is tree-sitter's end of input, which is never a node to translate.
  for (TSSymbol symbol = 1; symbol < symbols; symbol++) {
    if (!isVisible(t.language, symbol)) continue;
    const char* name = ts_language_symbol_name(t.language, symbol);
    bool named = ts_language_symbol_type(t.language, symbol) == TSSymbolTypeRegular;
    t.kindOf[symbol] = add(named ? namedName(name) : anonymousName(name));
    // Looked up by the name before renaming, as shapes() is keyed.
    auto shape = named ? shapes().find(name) : shapes().end();
    if (shape != shapes().end()) t.shapeOf[symbol] = shape->second;
  }
  // Operators are found by name: one text may stand for several symbols.
  for (TSSymbol symbol = 1; symbol < symbols; symbol++) {
    // The token keeps its own kind in kindOf: "<" is LT_TK there and relational_expression here.
    // Builder::binary alone reads this table, so "-" having an entry does not affect a unary
    // minus.
    if (ts_language_symbol_type(t.language, symbol) != TSSymbolTypeAnonymous) continue;
    const char* text = ts_language_symbol_name(t.language, symbol);
    for (const auto& [op, kind] : kBinaryKinds)
      if (strcmp(op, text) == 0) t.binaryKindOf[symbol] = add(kind);
  }
  // From here on add mostly finds kinds the passes above registered, and gives a new id only to
  // names the grammar lacks, such as for_begin or assign_any.
  t.plus = add("PLUS_TK");
  t.minus = add("MINUS_TK");
  t.increment = add("INCR_TK");
  t.assign = add("ASSIGN_TK");
  t.semicolon = add("SC_TK");
  t.colon = add("REL_CL_TK");
  t.openParenthesis = add("OP_TK");
  t.closeParenthesis = add("CP_TK");
  t.block = add("block");
  t.localVariableDeclaration = add("local_variable_declaration");
  t.expression = add("expression");
  t.ifThen = add("if_then_statement");
  t.ifThenElse = add("if_then_else_statement");
  // The _nsi kinds mark statements inside the then-branch of an if that has an else, where
  // Builder::build passes noShortIf.
  t.ifThenElseNsi = add("if_then_else_statement_nsi");
  t.whileNsi = add("while_statement_nsi");
  t.forStatement = add("for_statement");
  t.forNsi = add("for_statement_nsi");
  t.forBegin = add("for_begin");
  t.forInit = add("for_init");
  t.forUpdate = add("for_update");
  t.forEachBegin = add("for_each_begin");
  // The head of a switch, not the whole: "switch (x) { }" becomes a switch_statement holding a
  // switch_expression (keyword, parentheses and condition) and the block.
  t.switchHead = add("switch_expression");
  t.catchParameter = add("catch_clause_parameter");
  t.catchClause = add("catch_clause");
  t.doStatement = add("do_statement");
  t.assignment = add("assignment");
  t.formalParameter = add("formal_parameter");
  t.assignmentOperator = add("assignment_operator");
  t.assignAny = add("assign_any");
  // Holds + and - only; Builder::unary gives the other operators the next kind, so -a is a
  // unary_expression and !a a unary_expression_not_plus_minus.
  t.unaryPlusMinus = add("unary_expression");
  t.unaryNot = add("unary_expression_not_plus_minus");
  t.preIncrement = add("pre_increment_expression");
  t.preDecrement = add("pre_decrement_expression");
  t.postIncrement = add("post_increment_expression");
  t.postDecrement = add("post_decrement_expression");
  t.abstractMethod = add("abstract_method_declaration");
  t.constructorInvocation = add("explicit_constructor_invocation");
  // The same ids that "super" and "this" get through renamed(), so a constructor call rebuilt from
  // a patched name carries the usual keyword token.
  t.superToken = add("SUPER_TK");
  t.thisToken = add("THIS_TK");
  t.expressionStatement = add("expression_statement");
  t.methodInvocation = add("method_invocation");
  t.argumentList = add("argument_list");
}

// Defined here because unique_ptr needs the full Tables to delete it, and javafile.h only declares
// that type.
JavaGrammar::~JavaGrammar() = default;

int JavaGrammar::kind(const std::string& name) const { return kinds_.id(name); }

NodeKinds& javaKinds() {
  // Holds no Java kinds until javaGrammar() has run once, so call that before looking up names
  // here.
  static NodeKinds kinds;
  return kinds;
}

const JavaGrammar& javaGrammar() {
  // Calling javaKinds() first finishes the registry before the grammar, so at exit it is destroyed
  // after the grammar that refers to it. Threads arriving during the first call wait until the
  // tables are filled.
  static const JavaGrammar grammar(javaKinds());
  return grammar;
}
