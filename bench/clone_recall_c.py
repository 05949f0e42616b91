"""C for clone_recall_gen.py: the same project built from real C.

The functions come from the C sources Debian ships (sqlite3, curl, redis,
git, Lua, zlib: one corpus a folder under the root). The tokens are cut
with a small lexer of C's own (comments, strings, characters, numbers,
names, operators, whole preprocessor lines) whose kinds borrow the names
the PHP edits look for, so the edits of type 1, 2 and 3 run unchanged on
them: a parameter or local variable is a T_VARIABLE, a name a T_STRING, a
string literal a T_CONSTANT_ENCAPSED_STRING, `->` a T_OBJECT_OPERATOR.
Functions are taken at the margin, with their body right after the
parameter list (no K&R declarations) and no preprocessor line inside, so
that a layout edit never moves a directive. C compiles only with its
headers and its configuration, which a project of cut-out functions lacks:
every file written is checked by reading it with the C front end instead
(`kindred-tree --check` beside the kindred scanned with), which must leave
nothing out.
"""

import os
import re
import subprocess
import tempfile

import clone_recall_gen as gen
from clone_recall_gen import Tok

LEXER = re.compile(r'''
    (?P<ws>[ \t\r\n\f\v]+|\\\n)
  | (?P<comment>/\*[\s\S]*?\*/|//(?:\\\n|[^\n])*)
  | (?P<string>(?:u8|[uUL])?"(?:\\[\s\S]|[^"\\\n])*")
  | (?P<char>(?:[uUL])?'(?:\\.|[^'\\\n])+')
  | (?P<hex>0[xX][0-9a-fA-F]*(?:\.[0-9a-fA-F]*)?(?:[pP][+-]?\d+)?[uUlL]*)
  | (?P<number>(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?[fFlLuU]*)
  | (?P<name>[A-Za-z_]\w*)
  | (?P<op>\.\.\.|<<=|>>=|->|\+\+|--|&&|\|\||<<|>>|[=!<>]=|[+\-*/%&|^]=|\#\#|[{}()\[\];,.?:~!<>=+\-*/%&|^\#])
''', re.VERBOSE)

KEYWORDS = {"return": "T_RETURN", "break": "T_BREAK", "continue": "T_CONTINUE", "else": "T_ELSE", "do": "T_DO",
            "static": "T_STATIC"}
PRIMITIVES = {"int", "long", "short", "char", "float", "double", "void", "unsigned", "signed", "_Bool", "bool"}
OTHER_KEYWORDS = {"auto", "case", "const", "default", "enum", "extern", "for", "goto", "if", "inline", "register",
                  "restrict", "sizeof", "struct", "switch", "typedef", "union", "volatile", "while", "_Alignof",
                  "__inline", "__inline__", "__restrict", "__attribute__", "__extension__", "asm", "__asm__"}
OPERATORS = {"==": "T_IS_EQUAL", "!=": "T_IS_NOT_EQUAL", "<=": "T_IS_SMALLER_OR_EQUAL",
             ">=": "T_IS_GREATER_OR_EQUAL", "&&": "T_BOOLEAN_AND", "||": "T_BOOLEAN_OR", "+=": "T_PLUS_EQUAL",
             "-=": "T_MINUS_EQUAL", "++": "T_INC", "--": "T_DEC", "->": "T_OBJECT_OPERATOR"}
# What a copy of type 2 may change: names, literals and types.
T2_KINDS = {"T_STRING", "T_VARIABLE", "T_CONSTANT_ENCAPSED_STRING", "T_LNUMBER", "T_DNUMBER", "T_PRIMITIVE"}
TYPES = ("int", "long", "size_t", "unsigned", "double", "char", "short", "uint32_t", "ssize_t", "off_t")
DIRECTIVE = re.compile(r"\#(?:\\\n|/\*[\s\S]*?\*/|[^\n])*")
LARGEST_FILE = 1 << 20  # sqlite3's amalgamation alone would be most of the project


def lex(source):
    """The file's tokens, or None where the lexer stops short of its end."""
    tokens, pos = [], 0
    while pos < len(source):
        if source[pos] == "#" and not source[source.rfind("\n", 0, pos) + 1:pos].strip():
            m = DIRECTIVE.match(source, pos)
            tokens.append(Tok("T_PREPROC", m.group(0)))
            pos = m.end()
            continue
        m = LEXER.match(source, pos)
        if not m:
            return None
        tokens.append(Tok(token_kind(m.lastgroup, m.group(0)), m.group(0)))
        pos = m.end()
    return tokens


def token_kind(group, text):
    kind = gen.lexed_kind(group, text, KEYWORDS, PRIMITIVES, OTHER_KEYWORDS, "fF")
    if kind is not None:
        return kind
    return OPERATORS.get(text, text)


def c_files(root):
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        files += [os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith((".c", ".h"))]
    return [f for f in files if os.path.isfile(f) and os.path.getsize(f) <= LARGEST_FILE]


def stream_tokens(files):
    return gen.lexed_files(files, lex)


def mark_variables(tokens):
    """Kinds the parameters and local variables of a unit T_VARIABLE: a name
    declared after a type or a pointer's star (followed by `=`, `;`, `,`,
    `[` or `)`), and its later uses not behind `.` or `->` nor before `(`."""
    sig = gen.significant(tokens)
    declared = set()
    for k, i in enumerate(sig):
        if tokens[i].kind != "T_STRING" or k < 1 or k + 1 >= len(sig):
            continue
        before, after = tokens[sig[k - 1]], tokens[sig[k + 1]]
        typed = before.kind in ("T_STRING", "T_PRIMITIVE") or (
            before.kind == "*" and k >= 2 and tokens[sig[k - 2]].kind in ("T_STRING", "T_PRIMITIVE", "*", "T_KW"))
        if typed and after.kind in ("=", ";", ",", ")", "["):
            declared.add(tokens[i].text)
    for k, i in enumerate(sig):
        t = tokens[i]
        if t.kind != "T_STRING" or t.text not in declared:
            continue
        before = tokens[sig[k - 1]].kind if k else None
        after = tokens[sig[k + 1]].kind if k + 1 < len(sig) else None
        if before not in (".", "T_OBJECT_OPERATOR") and after != "(":
            tokens[i] = Tok("T_VARIABLE", t.text)
    return tokens


def extract_units(corpus, path, tokens):
    """The function definitions at the margin of a file: from the first
    token after the top-level `;`, `}` or directive before them to the
    closing brace, their body right after the parameter list."""
    units = []
    sig = gen.significant(tokens)
    offsets, pos = [], 0
    for t in tokens:
        offsets.append(pos)
        pos += len(t.text)
    source = gen.render(tokens)
    depth, start, k = 0, 0, 0
    while k < len(sig):
        i = sig[k]
        kind = tokens[i].kind
        if kind == "T_PREPROC" or (depth == 0 and kind in (";", "}")):
            start = k + 1
        elif kind == "{":
            depth += 1
        elif kind == "}":
            depth -= 1
        elif depth == 0 and kind == "T_STRING" and k + 1 < len(sig) and tokens[sig[k + 1]].kind == "(" and \
                k > start and tokens[sig[k - 1]].kind in ("T_STRING", "T_PRIMITIVE", "*"):
            unit, end = cut_unit(corpus, path, tokens, sig, start, k, offsets, source)
            if unit:
                units.append(unit)
            if end is not None:
                k = sig.index(end) + 1
                start = k
                continue
        k += 1
    return units


def cut_unit(corpus, path, tokens, sig, start, name_at, offsets, source):
    """The function whose name is sig[name_at], and the index of its last token."""
    close = gen.match_close(tokens, sig[name_at + 1])
    if close is None:
        return None, None
    after = next((s for s in sig if s > close), None)
    if after is None or tokens[after].kind != "{":
        return None, None
    end = gen.match_close(tokens, after)
    if end is None:
        return None, None
    first = sig[start]
    line_start = source.rfind("\n", 0, offsets[first]) + 1
    body = tokens[first:end + 1]
    if source[line_start:offsets[first]].strip() or any(t.kind == "T_PREPROC" for t in body) or \
            any("\ufffd" in t.text for t in body) or any(t.kind == "T_KW" and t.text == "typedef" for t in body[:3]):
        return None, end
    name = tokens[sig[name_at]].text
    line = source.count("\n", 0, offsets[first]) + 1
    copied = mark_variables([Tok(t.kind, t.text) for t in body])
    copied[sig[name_at] - first] = Tok("T_DECL_NAME", name)
    return gen.Unit(corpus, path, line, "", copied, False, name), end


def tree_program():
    """kindred-tree beside the kindred the project is scanned with."""
    return os.path.join(os.path.dirname(os.path.abspath(C.kindred)), "kindred-tree")


def lint(paths, jobs=None):
    """The paths the C front end does not read whole, with its line."""
    bad = {}
    for start in range(0, len(paths), 500):
        chunk = paths[start:start + 500]
        run = subprocess.run([tree_program(), "--check"] + chunk, capture_output=True, text=True)
        for line in run.stderr.splitlines():
            m = re.match(r"kindred: (.*?):\d+: (.*)", line)
            if m and m.group(1) in chunk:
                bad.setdefault(m.group(1), m.group(2))
    return bad


def tokens_of_files(paths):
    """(path, code tokens as (kind, text)) of each file, for the check of the cases."""
    for path, tokens in stream_tokens(paths):
        yield path, mark_variables(tokens)


def new_statement(unit, rng):
    variables = gen.variable_names(unit)
    v = rng.choice(variables) if variables else "value"
    fresh = gen.fresh_variable(rng, {t.text for t in unit.tokens if t.kind in ("T_VARIABLE", "T_STRING")})
    templates = [
        "(void){v};",
        "assert({v});",
        "fprintf(stderr, \"state: %ld\\n\", (long){v});",
        "long {fresh} = (long)sizeof({v});",
        "if (!{v}) {{ errno = EINVAL; }}",
        "trace_value(\"state\", (long){v});",
        "int {fresh} = 0;",
        "{fresh_call}({v});",
    ]
    return rng.choice(templates).format(v=v, fresh=fresh, fresh_call="check_" + fresh)


def change_types(unit, rng):
    """One-token types swapped: the return type, and those of parameters and
    local variables."""
    return gen.swapped_types(unit, rng, TYPES, PRIMITIVES, (".", "T_OBJECT_OPERATOR", "T_KW"),
                             ("unsigned", "signed", "void"))


class C:
    """The C hooks of clone_recall_gen.build."""
    name = "c"
    extension = ".c"
    head = ""
    kindred = "build/bin/kindred"  # set by clone_recall.py: whose kindred-tree checks the files
    files = staticmethod(c_files)
    stream_tokens = staticmethod(stream_tokens)
    extract_units = staticmethod(extract_units)
    lint = staticmethod(lint)
    tokens_of_files = staticmethod(tokens_of_files)
    new_statement = staticmethod(new_statement)
    change_types = staticmethod(change_types)
    wrap_unit = staticmethod(gen.wrap_unit)
    t2_kinds = T2_KINDS
    statement_starts = {"T_PRIMITIVE", "*"}
    variable_prefix = ""
    extra_arguments = ("NULL", "0", "1", "-1", "\"\"", "sizeof(int)")
    wrappers = ("abs", "labs", "htonl", "ntohs", "(size_t)")

    @staticmethod
    def corpora(root):
        """Each folder under root is one corpus (sqlite3, curl, redis, git, lua5.4, zlib)."""
        return [(d, d) for d in sorted(os.listdir(root)) if os.path.isdir(os.path.join(root, d))]

    @staticmethod
    def check_wrapper(text):
        return text + "\n"
