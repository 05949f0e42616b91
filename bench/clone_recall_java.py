"""Java for clone_recall_gen.py: the same project built from real Java.

The tokens are cut with a small lexer of Java's own (comments, text blocks,
strings, characters, numbers, names, operators) whose kinds borrow the names
the PHP edits look for, so the edits of type 1, 2 and 3 run unchanged on
them: a parameter or local variable is a T_VARIABLE, a name a T_STRING, a
string literal a T_CONSTANT_ENCAPSED_STRING. A `<` or `>` counts as a
comparison only with blanks on both sides (else it is a type argument's
bracket), so that an operator swap never breaks a generic type. Every file
written is checked with javac's own parser (bench/JavacParse.java).
"""

import os
import re
import subprocess
import tempfile

import clone_recall_gen as gen
from clone_recall_gen import Tok

LEXER = re.compile(r'''
    (?P<ws>\s+)
  | (?P<doc>/\*\*(?!/)[\s\S]*?\*/)
  | (?P<comment>/\*[\s\S]*?\*/|//[^\n]*)
  | (?P<textblock>"""(?:\\[\s\S]|[^\\])*?""")
  | (?P<string>"(?:\\.|[^"\\\n])*")
  | (?P<char>'(?:\\.|[^'\\\n])+')
  | (?P<hex>0[xX][0-9a-fA-F_]*(?:\.[0-9a-fA-F_]*)?(?:[pP][+-]?\d+)?[lLfFdD]?|0[bB][01_]+[lL]?)
  | (?P<number>(?:\d[\d_]*(?:\.[\d_]*)?|\.\d[\d_]*)(?:[eE][+-]?\d+)?[fFdDlL]?)
  | (?P<name>[^\W\d][\w$]*|\$[\w$]*)
  | (?P<op>>>>=|<<=|>>=|->|::|\+\+|--|&&|\|\||[=!<>]=|[+\-*/%&|^]=|\.\.\.|[{}()\[\];,.?:~!<>=+\-*/%&|^@])
''', re.VERBOSE)

KEYWORDS = {
    "return": "T_RETURN", "throw": "T_THROW", "break": "T_BREAK", "continue": "T_CONTINUE", "new": "T_NEW",
    "else": "T_ELSE", "try": "T_TRY", "do": "T_DO", "finally": "T_FINALLY", "catch": "T_CATCH",
    "static": "T_STATIC", "public": "T_PUBLIC", "protected": "T_PROTECTED", "private": "T_PRIVATE",
    "abstract": "T_ABSTRACT", "final": "T_FINAL", "class": "T_CLASS", "interface": "T_INTERFACE",
    "enum": "T_ENUM", "this": "T_THIS", "super": "T_THIS",
}
PRIMITIVES = {"int", "long", "short", "byte", "char", "boolean", "float", "double", "void"}
OTHER_KEYWORDS = {
    "assert", "case", "const", "default", "extends", "for", "goto", "if", "implements", "import", "instanceof",
    "native", "package", "strictfp", "switch", "synchronized", "throws", "transient", "volatile", "while",
    "true", "false", "null",
}
OPERATORS = {"==": "T_IS_EQUAL", "!=": "T_IS_NOT_EQUAL", "<=": "T_IS_SMALLER_OR_EQUAL",
             ">=": "T_IS_GREATER_OR_EQUAL", "&&": "T_BOOLEAN_AND", "||": "T_BOOLEAN_OR", "+=": "T_PLUS_EQUAL",
             "-=": "T_MINUS_EQUAL", "++": "T_INC", "--": "T_DEC", "::": "T_DOUBLE_COLON", "->": "T_ARROW"}
MODIFIERS = {"T_PUBLIC", "T_PROTECTED", "T_PRIVATE", "T_STATIC", "T_ABSTRACT", "T_FINAL", "T_KW"}
# What a copy of type 2 may change: names, literals and types.
T2_KINDS = {"T_STRING", "T_VARIABLE", "T_CONSTANT_ENCAPSED_STRING", "T_LNUMBER", "T_DNUMBER", "T_PRIMITIVE"}
TYPES = ("int", "long", "String", "Object", "List", "Node", "Config", "Item", "Collection", "boolean")


def lex(source):
    """The file's tokens, or None where the lexer stops short of its end."""
    tokens, pos = [], 0
    while pos < len(source):
        m = LEXER.match(source, pos)
        if not m:
            return None
        kind, text = m.lastgroup, m.group(0)
        tokens.append(Tok(token_kind(kind, text, source, m), text))
        pos = m.end()
    return tokens


def token_kind(group, text, source, m):
    kind = gen.lexed_kind(group, text, KEYWORDS, PRIMITIVES, OTHER_KEYWORDS, "fFdD")
    if kind is not None:
        return kind
    if text in ("<", ">"):
        spaced = source[m.start() - 1:m.start()].isspace() and source[m.end():m.end() + 1].isspace()
        return text if spaced else "T_ANGLE"
    return OPERATORS.get(text, text)


def java_files(root):
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        files += [os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".java")]
    return [f for f in files if os.path.isfile(f) and not f.endswith(("package-info.java", "module-info.java"))]


def stream_tokens(files):
    return gen.lexed_files(files, lex)


def mark_variables(tokens):
    """Kinds the parameters and local variables of a unit T_VARIABLE: a name
    declared after a type (followed by `=`, `;`, `,`, `:` or `)`) or before
    a lambda's arrow, and its later uses not behind a `.` or before a `(`."""
    sig = gen.significant(tokens)
    declared = set()
    for k, i in enumerate(sig):
        if tokens[i].kind != "T_STRING" or k == 0 or k + 1 >= len(sig):
            continue
        before, after = tokens[sig[k - 1]], tokens[sig[k + 1]]
        typed = before.kind in ("T_STRING", "T_PRIMITIVE", "T_ANGLE") or before.kind == "]"
        if typed and after.kind in ("=", ";", ",", ":", ")") or after.kind == "T_ARROW" and before.kind in ("(", ","):
            declared.add(tokens[i].text)
    for k, i in enumerate(sig):
        t = tokens[i]
        if t.kind != "T_STRING" or t.text not in declared:
            continue
        before = tokens[sig[k - 1]].kind if k else None
        after = tokens[sig[k + 1]].kind if k + 1 < len(sig) else None
        if before != "." and after != "(":
            tokens[i] = Tok("T_VARIABLE", t.text)
    return tokens


def extract_units(corpus, path, tokens):
    """The methods of a file's classes, interfaces, enums and records that
    have a body, not those of classes inside a method; constructors are left
    out, as their name is their class's."""
    units = []
    sig = gen.significant(tokens)
    offsets, pos = [], 0
    for t in tokens:
        offsets.append(pos)
        pos += len(t.text)
    source = gen.render(tokens)
    stack, pending, member = [], None, 0
    k = 0
    while k < len(sig):
        i = sig[k]
        kind = tokens[i].kind
        if kind in gen.CLASS_LIKE or tokens[i].text == "record" and k + 2 < len(sig) and \
                tokens[sig[k + 1]].kind == "T_STRING":
            pending = "class"
        elif kind in (";", "}", "{"):
            if kind == "{":
                stack.append(pending or "other")
            elif kind == "}" and stack:
                stack.pop()
            pending, member = None, k + 1
        elif kind == "T_STRING" and stack and stack[-1] == "class" and k + 1 < len(sig) and \
                tokens[sig[k + 1]].kind == "(" and k > member and \
                tokens[sig[k - 1]].kind in ("T_STRING", "T_PRIMITIVE", "T_ANGLE", "]") and \
                not any(tokens[sig[j]].kind in ("=", "T_NEW", ".") for j in range(member, k)):
            unit, end = cut_unit(corpus, path, tokens, sig, member, k, offsets, source)
            if unit:
                units.append(unit)
            if end is not None:
                k = sig.index(end) + 1
                pending, member = None, k
                continue
        k += 1
    return units


def cut_unit(corpus, path, tokens, sig, member, name_at, offsets, source):
    """The method whose name is sig[name_at], and the index of its last token."""
    close = gen.match_close(tokens, sig[name_at + 1])
    if close is None:
        return None, None
    j = close
    while j < len(tokens) and tokens[j].kind not in ("{", ";"):
        j += 1
    if j >= len(tokens) or tokens[j].kind != "{":
        return None, j if j < len(tokens) else None
    end = gen.match_close(tokens, j)
    if end is None:
        return None, None
    start = sig[member]
    line_start = source.rfind("\n", 0, offsets[start]) + 1
    indent = source[line_start:offsets[start]]
    body = tokens[start:end + 1]
    if indent.strip() or any("\ufffd" in t.text for t in body) or \
            any(t.kind == "T_ABSTRACT" or t.text == "native" for t in body[:sig[name_at] - start]):
        return None, end
    name = tokens[sig[name_at]].text
    line = source.count("\n", 0, offsets[start]) + 1
    copied = mark_variables([Tok(t.kind, t.text) for t in body])
    copied[sig[name_at] - start] = Tok("T_DECL_NAME", name)
    return gen.Unit(corpus, path, line, indent, copied, True, name), end


def lint(paths, jobs=None):
    """The paths javac's parser rejects (JavacParse gives no messages)."""
    if not paths:
        return {}
    java = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java"
    java = java if os.path.exists(java) else "java"
    tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "JavacParse.java")
    with tempfile.TemporaryDirectory(prefix="clone-recall-javac-") as scratch:
        listed, accepted = os.path.join(scratch, "list"), os.path.join(scratch, "accepted")
        with open(listed, "w") as f:
            f.write("\n".join(paths) + "\n")
        subprocess.run([java, tool, listed, accepted], check=True, capture_output=True)
        with open(accepted) as f:
            good = {line.strip() for line in f}
    return {p: "javac's parser rejects it" for p in paths if p not in good}


def tokens_of_files(paths):
    """(path, code tokens as (kind, text)) of each file, for the check of the cases."""
    for path, tokens in stream_tokens(paths):
        yield path, mark_variables(tokens)


def new_statement(unit, rng):
    variables = gen.variable_names(unit)
    v = rng.choice(variables) if variables else "value"
    fresh = gen.fresh_variable(rng, {t.text for t in unit.tokens if t.kind in ("T_VARIABLE", "T_STRING")})
    templates = [
        "int {fresh} = java.util.Objects.hashCode({v});",
        "System.out.println(\"state: \" + {v});",
        "java.util.Objects.requireNonNull({v});",
        "String {fresh} = String.valueOf({v});",
        "assert {v} != null;",
        "long {fresh} = System.nanoTime();",
        "if ({v} == null) {{ throw new IllegalStateException(\"unexpected state\"); }}",
        "Object {fresh} = {v};",
        "this.log(\"state\", {v});",
    ]
    return rng.choice(templates).format(v=v, fresh=fresh)


def change_types(unit, rng):
    """One-token types swapped: the return type, and those of parameters and
    local variables."""
    return gen.swapped_types(unit, rng, TYPES, PRIMITIVES, (".", "T_ANGLE", "@"))


class Java:
    """The Java hooks of clone_recall_gen.build."""
    name = "java"
    extension = ".java"
    head = ""
    files = staticmethod(java_files)
    stream_tokens = staticmethod(stream_tokens)
    extract_units = staticmethod(extract_units)
    lint = staticmethod(lint)
    tokens_of_files = staticmethod(tokens_of_files)
    new_statement = staticmethod(new_statement)
    change_types = staticmethod(change_types)
    t2_kinds = T2_KINDS
    statement_starts = {"T_PRIMITIVE", "T_THIS", "T_FINAL"}
    variable_prefix = ""
    extra_arguments = ("null", "true", "false", "0", "\"\"", "1L")
    wrappers = ("java.util.Objects.requireNonNull", "String.valueOf", "Math.abs", "java.util.List.of",
                "java.util.Optional.ofNullable")

    @staticmethod
    def corpora(root):
        """Each folder under root is one corpus (the Debian projects that
        bench/java-conformance.sh unpacks)."""
        return [(d, d) for d in sorted(os.listdir(root)) if os.path.isdir(os.path.join(root, d))]

    @staticmethod
    def wrap_unit(text, is_method, serial, fillers=()):
        before = "".join(f + "\n\n" for f in fillers[:1])
        after = "".join("\n\n" + f for f in fillers[1:])
        head = "class Unit%04d extends Unit%04dBase {\n%s" % (serial, serial, before)
        return head, text + after + "\n}\n"

    @staticmethod
    def check_wrapper(text):
        return "class Check {\n" + text + "\n}\n"
