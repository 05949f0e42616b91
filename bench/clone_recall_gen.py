"""The project that clone_recall.py scans: real PHP with injected clones.

From the PHP files of a few corpora (directories of real PHP) it draws, with
a fixed seed, background files that are copied as they are, and from the
other files whole functions and methods, each copied once with one kind of
edit. Each original goes into one new file and its copy into another; the
new files lie beside the background. The line ranges of both go into the
ground truth (truth.json in the work folder).

The units are cut out of PHP's own tokens (token_get_all with TOKEN_PARSE,
one php process streaming the tokens of every file as JSON lines); the edits
are made on those tokens and every file written is checked with `php -l`.
"""

import collections
import concurrent.futures
import glob
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import tempfile

# The corpora: name and directory under the corpus root.
CORPORA = (
    ("wordpress", "usr/share/wordpress"),
    ("composer", "usr/share/php/Composer"),
    ("phpunit", "usr/share/php/PHPUnit"),
    ("league-commonmark", "usr/share/php/League"),
    ("laravel", "usr/share/php/Illuminate"),
)

# Edit classes and their sub-kinds; the cases are shared out evenly over the
# classes, then over the sub-kinds of each class.
KINDS = {
    "T1": ("layout", "comments", "layout+comments"),
    "T2": ("rename-all", "rename-partial", "literals", "calls", "types"),
    "T3": ("insert", "delete", "modify", "combined"),
}

MIN_LINES, MIN_TOKENS, MAX_LINES = 8, 50, 150
FILLER_LINES, FILLER_TOKENS = (6, 25), 40

TOKENIZER = r"""
foreach (array_slice($argv, 1) as $file) {
    $source = file_get_contents($file);
    try {
        $tokens = token_get_all($source, TOKEN_PARSE);
    } catch (Throwable $e) {
        echo json_encode(['file' => $file, 'error' => $e->getMessage()]), "\n";
        continue;
    }
    $out = [];
    foreach ($tokens as $t) {
        $out[] = is_array($t) ? [token_name($t[0]), $t[1]] : [$t, $t];
    }
    echo json_encode(['file' => $file, 'tokens' => $out], JSON_INVALID_UTF8_SUBSTITUTE), "\n";
}
"""

TRIVIA = {"T_WHITESPACE", "T_COMMENT", "T_DOC_COMMENT"}
MODIFIERS = {"T_PUBLIC", "T_PROTECTED", "T_PRIVATE", "T_STATIC", "T_ABSTRACT", "T_FINAL", "T_READONLY"}
CLASS_LIKE = {"T_CLASS", "T_INTERFACE", "T_TRAIT", "T_ENUM"}
OPENS = {"{", "T_CURLY_OPEN", "T_DOLLAR_OPEN_CURLY_BRACES"}
NAMES = {"T_STRING", "T_NAME_QUALIFIED", "T_NAME_FULLY_QUALIFIED", "T_NAME_RELATIVE"}
HTML = {"T_INLINE_HTML", "T_OPEN_TAG", "T_OPEN_TAG_WITH_ECHO", "T_CLOSE_TAG"}
SUPERGLOBALS = {"$this", "$GLOBALS", "$_SERVER", "$_GET", "$_POST", "$_FILES", "$_COOKIE", "$_SESSION",
                "$_REQUEST", "$_ENV", "$http_response_header", "$argc", "$argv"}


class Tok:
    __slots__ = ("kind", "text")

    def __init__(self, kind, text):
        self.kind, self.text = kind, text

    def __repr__(self):
        return "%s:%r" % (self.kind, self.text)


def significant(tokens):
    return [i for i, t in enumerate(tokens) if t.kind not in TRIVIA]


def render(tokens):
    return "".join(t.text for t in tokens)


def code_of(tokens):
    return [t.text for t in tokens if t.kind not in TRIVIA]


class Unit:
    """A function or method cut out of a corpus file: its tokens from the
    first modifier (or `function`) to the closing brace, without the doc
    comment above it; indent is the whitespace before it on its line."""

    def __init__(self, corpus, path, line, indent, tokens, is_method, name):
        self.corpus, self.path, self.line = corpus, path, line
        self.indent, self.tokens, self.is_method, self.name = indent, tokens, is_method, name

    @property
    def text(self):
        return self.indent + render(self.tokens)


def stream_tokens(files, php="php"):
    """Yields (file, [Tok]) for each file PHP can tokenize, in chunks of files."""
    for start in range(0, len(files), 200):
        chunk = files[start:start + 200]
        proc = subprocess.Popen([php, "-d", "memory_limit=-1", "-r", TOKENIZER, "--"] + chunk,
                                stdout=subprocess.PIPE, text=True, encoding="utf-8", errors="replace")
        for line in proc.stdout:
            record = json.loads(line)
            if "tokens" in record:
                yield record["file"], [Tok(k, t) for k, t in record["tokens"]]
        proc.wait()


def match_close(tokens, start):
    """Index of the token closing the bracket opened at start ('(' '[' or a brace)."""
    opening = tokens[start].kind
    if opening in OPENS:
        opens, closes = OPENS, {"}"}
    else:
        opens, closes = {opening}, {")" if opening == "(" else "]"}
    depth = 0
    for i in range(start, len(tokens)):
        kind = tokens[i].kind
        if kind in opens:
            depth += 1
        elif kind in closes:
            depth -= 1
            if depth == 0:
                return i
    return None


def extract_units(corpus, path, tokens):
    """The named functions and methods of one file that have a body and are not
    nested inside another function."""
    units = []
    sig = significant(tokens)
    prev_sig = {}
    for a, b in zip(sig, sig[1:]):
        prev_sig[b] = a
    next_sig = {}
    for a, b in zip(sig, sig[1:]):
        next_sig[a] = b
    text_offsets = []
    offset = 0
    for t in tokens:
        text_offsets.append(offset)
        offset += len(t.text)
    source = render(tokens)
    stack, pending = [], None
    for i, t in enumerate(tokens):
        kind = t.kind
        if kind in CLASS_LIKE and not (i in prev_sig and tokens[prev_sig[i]].kind == "T_DOUBLE_COLON"):
            pending = "class"
        elif kind == "T_FUNCTION":
            pending = "function"
            j = next_sig.get(i)
            if j is not None and tokens[j].kind in ("&", "T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG"):
                j = next_sig.get(j)
            if j is not None and tokens[j].kind == "T_STRING" and "function" not in stack:
                unit = cut_unit(corpus, path, tokens, i, j, stack, prev_sig, next_sig, text_offsets, source)
                if unit:
                    units.append(unit)
        elif kind == ";":
            pending = None
        elif kind in OPENS:
            stack.append(pending if kind == "{" and pending else "other")
            pending = None
        elif kind == "}":
            if stack:
                stack.pop()
    return units


def cut_unit(corpus, path, tokens, fn, name_at, stack, prev_sig, next_sig, offsets, source):
    paren = next_sig.get(name_at)
    if paren is None or tokens[paren].kind != "(":
        return None
    close = match_close(tokens, paren)
    if close is None:
        return None
    j = close
    while j is not None and tokens[j].kind not in ("{", ";"):
        j = next_sig.get(j)
    if j is None or tokens[j].kind != "{":
        return None
    end = match_close(tokens, j)
    if end is None:
        return None
    start = fn
    while start in prev_sig and tokens[prev_sig[start]].kind in MODIFIERS:
        start = prev_sig[start]
    if "T_ABSTRACT" in {tokens[k].kind for k in range(start, fn)}:
        return None
    line_start = source.rfind("\n", 0, offsets[start]) + 1
    indent = source[line_start:offsets[start]]
    if indent.strip():
        return None
    body = tokens[start:end + 1]
    if any(t.kind in HTML for t in body) or any("\ufffd" in t.text for t in body):
        return None
    is_method = bool(stack) and stack[-1] == "class"
    line = source.count("\n", 0, offsets[start]) + 1
    return Unit(corpus, path, line, indent, [Tok(t.kind, t.text) for t in body], is_method, tokens[name_at].text)


def unit_lines(unit):
    return unit.text.count("\n") + 1


def shape_hash(tokens):
    """Hash of the code tokens with names, variables and literals blinded: two
    units with one hash are type-2 clones of each other already."""
    blind = {"T_VARIABLE": "$", "T_STRING": "n", "T_CONSTANT_ENCAPSED_STRING": "'", "T_LNUMBER": "0",
             "T_DNUMBER": "0", "T_ENCAPSED_AND_WHITESPACE": "'", "T_NAME_QUALIFIED": "n",
             "T_NAME_FULLY_QUALIFIED": "n", "T_NAME_RELATIVE": "n"}
    text = "\x00".join(blind.get(t.kind, t.text.lower()) for t in tokens if t.kind not in TRIVIA)
    return hashlib.sha1(text.encode()).hexdigest()


# ---------------------------------------------------------------------------
# Whitespace helpers

def merge_whitespace(tokens):
    out = []
    for t in tokens:
        if t.kind == "T_WHITESPACE" and out and out[-1].kind == "T_WHITESPACE":
            out[-1] = Tok("T_WHITESPACE", out[-1].text + t.text)
        elif t.kind == "T_WHITESPACE" and not t.text:
            continue
        else:
            out.append(Tok(t.kind, t.text))
    return out


def indent_style(unit):
    """('\t', 1) for tabs, (' ', n) for n spaces a level."""
    text = unit.text
    leads = re.findall(r"\n([ \t]+)\S", text)
    if sum(1 for s in leads if s.startswith("\t")) >= len(leads) / 2 and leads:
        return "\t", 1
    widths = sorted({len(s) for s in leads if not s.startswith("\t")})
    steps = [b - a for a, b in zip(widths, widths[1:]) if b > a]
    step = min(steps) if steps else 4
    return " ", step if step in (2, 4) else 4


def line_indent(text, pos):
    """The leading whitespace of the line holding pos."""
    start = text.rfind("\n", 0, pos) + 1
    m = re.match(r"[ \t]*", text[start:])
    return m.group(0)


# ---------------------------------------------------------------------------
# Type 1: layout and comments

def reindent(unit, rng):
    char, step = indent_style(unit)
    if char == "\t":
        new_char, new_step = " ", rng.choice((2, 4))
    elif step == 4:
        new_char, new_step = rng.choice((("\t", 1), (" ", 2)))
    else:
        new_char, new_step = rng.choice((("\t", 1), (" ", 4)))

    def convert(lead):
        if char == "\t":
            levels = len(lead) - len(lead.lstrip("\t"))
            rest = lead[levels:]
            levels += len(rest) // 4
            rest = rest[len(rest) // 4 * 4:]
        else:
            spaces = len(lead) - len(lead.lstrip(" "))
            levels, rest = spaces // step, lead[spaces // step * step:]
        return new_char * (levels * new_step) + rest

    def fix(text):
        return re.sub(r"\n([ \t]*)", lambda m: "\n" + convert(m.group(1)), text)

    tokens = [Tok(t.kind, fix(t.text) if t.kind in TRIVIA else t.text) for t in unit.tokens]
    for i in range(1, len(tokens)):
        if tokens[i].kind == "T_WHITESPACE" and tokens[i - 1].text.endswith("\n"):
            tokens[i] = Tok("T_WHITESPACE", convert(tokens[i].text))
    return convert(unit.indent), tokens


def flip_braces(indent, tokens):
    """Opening braces of blocks move between the end of the line before them
    and a line of their own; `} else` the same."""
    tokens = list(tokens)
    text_pos, pos = [], len(indent)
    for t in tokens:
        text_pos.append(pos)
        pos += len(t.text)
    text = indent + render(tokens)
    openers = {")", "T_ELSE", "T_TRY", "T_DO", "T_FINALLY"}
    followers = {"T_ELSE", "T_ELSEIF", "T_CATCH", "T_FINALLY"}
    sig = significant(tokens)
    body = next(i for i in sig if tokens[i].kind == "{")
    changed = 0
    for a, b in zip(sig, sig[1:]):
        if b - a != 2 or tokens[a + 1].kind != "T_WHITESPACE":
            continue
        ws = tokens[a + 1].text
        brace = tokens[b].kind == "{" and (tokens[a].kind in openers or b == body)
        follow = tokens[a].kind == "}" and tokens[b].kind in followers
        if not (brace or follow):
            continue
        if "\n" in ws:
            tokens[a + 1] = Tok("T_WHITESPACE", " ")
        else:
            anchor = a
            if tokens[a].kind == ")":
                depth = 0
                for k in range(a, -1, -1):
                    if tokens[k].kind == ")":
                        depth += 1
                    elif tokens[k].kind == "(":
                        depth -= 1
                        if depth == 0:
                            anchor = k
                            break
            tokens[a + 1] = Tok("T_WHITESPACE", "\n" + line_indent(text, text_pos[anchor]))
        changed += 1
    return tokens, changed


def rewrap(indent, tokens, rng, step_text):
    """Joins one argument or array list written over several lines into one
    line, and splits one written on one line into one item a line."""
    tokens = list(tokens)
    text_pos, pos = [], len(indent)
    for t in tokens:
        text_pos.append(pos)
        pos += len(t.text)
    text = indent + render(tokens)
    joins, splits = [], []
    for i, t in enumerate(tokens):
        if t.kind not in ("(", "["):
            continue
        close = match_close(tokens, i)
        if close is None or close - i < 4:
            continue
        inner = tokens[i + 1:close]
        if any(x.kind in ("T_COMMENT", "T_DOC_COMMENT", "{", "T_CURLY_OPEN", "T_START_HEREDOC", "T_DOLLAR_OPEN_CURLY_BRACES")
               or (x.kind != "T_WHITESPACE" and "\n" in x.text) for x in inner):
            continue
        commas = []
        depth = 0
        for k in range(i + 1, close):
            kind = tokens[k].kind
            if kind in ("(", "["):
                depth += 1
            elif kind in (")", "]"):
                depth -= 1
            elif kind == "," and depth == 0:
                commas.append(k)
        multi = any(x.kind == "T_WHITESPACE" and "\n" in x.text for x in inner)
        if multi:
            joins.append((i, close))
        elif len(commas) >= 2 and len(render(inner)) > 30:
            splits.append((i, close, commas))
    changed = 0
    replaced, after = {}, {}
    joins = [j for j in joins if render(tokens[j[0]:j[1] + 1]).count("\n") <= 5]
    if joins:
        i, close = rng.choice(joins)
        for k in range(i + 1, close):
            if tokens[k].kind == "T_WHITESPACE" and "\n" in tokens[k].text:
                tight = k == i + 1 or k == close - 1 or tokens[k + 1].kind in (",", ")", "]")
                replaced[k] = Tok("T_WHITESPACE", "" if tight else " ")
        changed += 1
    free = [s for s in splits if not any(s[0] <= k <= s[1] for k in replaced)]
    if free:
        i, close, commas = rng.choice(free)
        inner_indent = line_indent(text, text_pos[i]) + step_text
        for k in commas:
            if tokens[k + 1].kind == "T_WHITESPACE":
                replaced[k + 1] = Tok("T_WHITESPACE", "\n" + inner_indent)
            else:
                after[k] = Tok("T_WHITESPACE", "\n" + inner_indent)
        changed += 1
    out = []
    for k, t in enumerate(tokens):
        out.append(replaced.get(k, t))
        if k in after:
            out.append(after[k])
    return merge_whitespace(out), changed


COMMENT_WORDS = ("check the input first", "keep the old behaviour", "see the caller", "normalize before use",
                 "the result is cached", "fall back to the default", "guard against empty values",
                 "TODO: simplify", "note: order matters here", "build the list", "nothing to do otherwise",
                 "handle the common case", "copied from the main branch", "values may be null")


def remove_comments(tokens):
    """Drops every comment of the unit, and the line of one that stood on a
    line of its own."""
    out = []
    removed = 0
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t.kind not in ("T_COMMENT", "T_DOC_COMMENT"):
            out.append(t)
            i += 1
            continue
        removed += 1
        prev = out.pop().text if out and out[-1].kind == "T_WHITESPACE" else ""
        own_line = "\n" in prev or not out or out[-1].text.endswith("\n")
        nxt = ""
        if i + 1 < len(tokens) and tokens[i + 1].kind == "T_WHITESPACE":
            nxt = tokens[i + 1].text
            i += 1
        merged = prev + ("\n" if t.text.endswith("\n") else "") + nxt
        if "\n" in merged:
            newlines = merged.count("\n") - (1 if own_line else 0)
            merged = "\n" * max(newlines, 1) + merged[merged.rfind("\n") + 1:]
        out.append(Tok("T_WHITESPACE", merged or " "))
        i += 1
    return merge_whitespace(out), removed


def add_comments(tokens, rng, count):
    """Adds line comments on lines of their own before statements, now and
    then one at the end of a statement's line or a block comment."""
    tokens = list(tokens)
    sig = significant(tokens)
    body = next(i for i in sig if tokens[i].kind == "{")
    places = []
    for a, b in zip(sig, sig[1:]):
        if a < body or tokens[a].kind not in (";", "{", "}") or b - a != 2:
            continue
        ws = tokens[a + 1]
        if ws.kind == "T_WHITESPACE" and "\n" in ws.text and tokens[b].kind != "}":
            places.append(a + 1)
    if not places:
        return tokens, 0
    chosen = set(rng.sample(places, min(count, len(places))))
    phrases = iter(rng.sample(COMMENT_WORDS, len(chosen)))
    out = []
    for k, t in enumerate(tokens):
        if k not in chosen:
            out.append(t)
            continue
        lead = t.text[t.text.rfind("\n") + 1:]
        words = next(phrases)
        style = rng.random()
        if style < 0.25:
            out += [Tok("T_WHITESPACE", " "), Tok("T_COMMENT", "// " + words), Tok("T_WHITESPACE", t.text)]
        elif style < 0.4:
            out += [Tok("T_WHITESPACE", t.text),
                    Tok("T_COMMENT", "/*\n%s * %s.\n%s */" % (lead, words.capitalize(), lead)),
                    Tok("T_WHITESPACE", "\n" + lead)]
        else:
            out += [Tok("T_WHITESPACE", t.text), Tok("T_COMMENT", "// " + words), Tok("T_WHITESPACE", "\n" + lead)]
    return merge_whitespace(out), len(chosen)


def edit_t1(unit, sub, rng):
    indent, tokens = unit.indent, [Tok(t.kind, t.text) for t in unit.tokens]
    notes = []
    if "layout" in sub:
        indent, tokens = reindent(Unit(unit.corpus, unit.path, unit.line, indent, tokens, unit.is_method, unit.name), rng)
        notes.append("reindented")
        tokens, n = flip_braces(indent, tokens)
        if n:
            notes.append("%d braces or else moved" % n)
        char, step = indent_style(Unit("", "", 0, indent, tokens, False, ""))
        tokens, n = rewrap(indent, tokens, rng, char * step)
        if n:
            notes.append("%d lists rewrapped" % n)
    if "comments" in sub:
        tokens, removed = remove_comments(tokens)
        tokens, added = add_comments(tokens, rng, rng.randint(2, 3))
        if not added:
            return None
        notes.append("%d comments removed, %d added" % (removed, added))
    if code_of(tokens) != code_of(unit.tokens):
        raise AssertionError("a layout edit changed the code of %s:%d" % (unit.path, unit.line))
    if indent + render(tokens) == unit.text:
        return None
    return indent, tokens, notes


# ---------------------------------------------------------------------------
# Type 2: renames, literals, calls, types

WORDS = ("item", "value", "entry", "result", "data", "node", "buffer", "record", "element", "key", "index",
         "total", "flag", "list", "map", "info", "target", "source", "output", "input", "current", "payload",
         "handle", "state", "label", "field", "part", "piece", "slot", "token")
VERBS = {"get": "fetch", "set": "assign", "add": "append", "remove": "drop", "delete": "erase", "is": "check",
         "has": "contains", "create": "make", "update": "refresh", "find": "lookup", "load": "read",
         "esc": "escape", "parse": "decode", "render": "draw", "build": "compose", "make": "build",
         "to": "as", "do": "run", "apply": "invoke", "register": "enlist", "write": "emit", "read": "load",
         "format": "shape", "count": "tally", "array": "list", "str": "text", "in": "within", "wp": "site",
         "sanitize": "clean", "validate": "verify", "handle": "process", "get_": "fetch_"}
OTHER_VERBS = ("fetch", "compute", "resolve", "obtain", "prepare", "collect", "produce", "derive")


def fresh_variable(rng, taken):
    while True:
        name = language.variable_prefix + rng.choice(WORDS)
        if rng.random() < 0.5:
            name += rng.choice(WORDS).capitalize()
        if name not in taken:
            taken.add(name)
            return name


def variable_names(unit):
    names = []
    sig = significant(unit.tokens)
    prev = {b: a for a, b in zip(sig, sig[1:])}
    for i in sig:
        t = unit.tokens[i]
        if t.kind == "T_VARIABLE" and t.text not in SUPERGLOBALS and not (
                i in prev and unit.tokens[prev[i]].kind == "T_DOUBLE_COLON") and t.text not in names:
            names.append(t.text)
    return names


def rename_variables(unit, rng, partial):
    names = variable_names(unit)
    if len(names) < (2 if partial else 1):
        return None
    if partial:
        chosen = rng.sample(names, max(1, min(len(names) - 1, round(len(names) / 2))))
    else:
        chosen = names
    taken = {t.text for t in unit.tokens if t.kind == "T_VARIABLE"}
    mapping = {n: fresh_variable(rng, taken) for n in chosen}
    sig = significant(unit.tokens)
    prev = {b: a for a, b in zip(sig, sig[1:])}
    tokens = []
    for i, t in enumerate(unit.tokens):
        if t.kind == "T_VARIABLE" and t.text in mapping and not (i in prev and unit.tokens[prev[i]].kind == "T_DOUBLE_COLON"):
            tokens.append(Tok(t.kind, mapping[t.text]))
        else:
            tokens.append(t)
    return tokens, ["%d of %d variables renamed: %s" % (len(mapping), len(names),
                                                        ", ".join("%s->%s" % kv for kv in mapping.items()))]


def change_literals(unit, rng):
    sig = significant(unit.tokens)
    prev = {b: a for a, b in zip(sig, sig[1:])}
    spots = [i for i, t in enumerate(unit.tokens) if t.kind in ("T_CONSTANT_ENCAPSED_STRING", "T_LNUMBER", "T_DNUMBER")
             and not (i in prev and unit.tokens[prev[i]].kind in ("T_BREAK", "T_CONTINUE"))]
    if not spots:
        return None
    chosen = [i for i in spots if rng.random() < 0.5] or [rng.choice(spots)]
    tokens = list(unit.tokens)
    for i in chosen:
        t = tokens[i]
        if t.kind == "T_CONSTANT_ENCAPSED_STRING":
            quote = t.text[0] if t.text[0] in "'\"" else "'"
            words = "_".join(rng.sample(WORDS, rng.randint(1, 2)))
            new = quote + words + quote
        elif t.kind == "T_LNUMBER":
            try:
                value = int(t.text.replace("_", ""), 0)
            except ValueError:
                value = 0
            new = str(value + rng.randint(1, 9))
        else:
            new = "%.2f" % (rng.randint(1, 999) / 100)
        if new == t.text:
            new = new[:-1] + "x" + new[-1] if t.kind == "T_CONSTANT_ENCAPSED_STRING" else str(int(float(new)) + 11)
        tokens[i] = Tok(t.kind, new)
    return tokens, ["%d of %d literals changed" % (len(chosen), len(spots))]


def other_name(name, rng):
    """A different name of the same style: one word swapped for another."""
    parts = re.findall(r"[A-Z]?[a-z0-9]+|[A-Z]+(?![a-z])|_+", name)
    if not parts or "".join(parts) != name:
        return name + rng.choice(("Ex", "_ex", "2", "Alt"))
    words = [p for p in range(len(parts)) if not parts[p].startswith("_")]
    if not words:  # `_`, gettext's name in C
        return name + rng.choice(("Ex", "_ex", "2", "Alt"))
    k = rng.choice(words)
    old = parts[k]
    swap = VERBS.get(old.lower()) or rng.choice([v for v in OTHER_VERBS if v != old.lower()])
    if old[0].isupper():
        swap = swap.capitalize()
    parts[k] = swap
    return "".join(parts)


def change_calls(unit, rng):
    sig = significant(unit.tokens)
    prev = {b: a for a, b in zip(sig, sig[1:])}
    nxt = {a: b for a, b in zip(sig, sig[1:])}
    spots = collections.defaultdict(list)
    for i in sig:
        t = unit.tokens[i]
        if t.kind not in NAMES or i not in nxt or unit.tokens[nxt[i]].kind != "(":
            continue
        before = unit.tokens[prev[i]].kind if i in prev else None
        if before in ("T_FUNCTION", "T_NEW", "&") or t.text.split("\\")[-1].startswith("__"):
            continue
        if t.text.lower() in ("self", "parent", "static", "list", "array"):
            continue
        spots[t.text].append(i)
    if not spots:
        return None
    names = sorted(spots)
    chosen = [n for n in names if rng.random() < 0.5] or [rng.choice(names)]
    tokens = list(unit.tokens)
    notes = []
    for n in chosen:
        head, _, last = n.rpartition("\\")
        new = (head + "\\" if head else "") + other_name(last, rng)
        for i in spots[n]:
            tokens[i] = Tok(tokens[i].kind, new)
        notes.append("%s->%s" % (n, new))
    return tokens, ["%d of %d called names changed: %s" % (len(chosen), len(names), ", ".join(notes))]


TYPE_TOKENS = NAMES | {"T_ARRAY", "T_CALLABLE", "T_STATIC", "?", "|", "T_AMPERSAND_NOT_FOLLOWED_BY_VAR_OR_VARARG",
                       "(", ")"}
SIMPLE_TYPES = ("int", "string", "array", "bool", "float", "iterable", "object", "Collection", "Node", "Config",
                "Request", "Item")
CASTS = {"T_INT_CAST": "(string)", "T_STRING_CAST": "(int)", "T_BOOL_CAST": "(int)", "T_DOUBLE_CAST": "(int)",
         "T_ARRAY_CAST": "(object)", "T_OBJECT_CAST": "(array)"}


def type_spots(unit):
    """(first, last, role) token spans that hold a type: parameter and return
    types of the unit and of its closures, instanceof and catch operands, casts."""
    toks = unit.tokens
    sig = significant(toks)
    nxt = {a: b for a, b in zip(sig, sig[1:])}
    prev = {b: a for a, b in zip(sig, sig[1:])}
    spots = []
    for i in sig:
        kind = toks[i].kind
        if kind in CASTS:
            spots.append((i, i, "cast", None))
        elif kind == "T_INSTANCEOF" and i in nxt and toks[nxt[i]].kind in NAMES:
            spots.append((nxt[i], nxt[i], "class", None))
        elif kind == "T_CATCH" and i in nxt and toks[nxt[i]].kind == "(":
            j = nxt[nxt[i]]
            if toks[j].kind in NAMES:
                spots.append((j, j, "class", None))
        elif kind in ("T_FUNCTION", "T_FN"):
            j = nxt.get(i)
            while j is not None and toks[j].kind != "(":
                j = nxt.get(j)
            if j is None:
                continue
            close = match_close(toks, j)
            # Parameters: the tokens before each variable, after modifiers.
            seg_start = nxt[j]
            depth = 0
            k = seg_start
            while k is not None and k < close:
                kind_k = toks[k].kind
                if kind_k in ("(", "["):
                    depth += 1
                elif kind_k in (")", "]"):
                    depth -= 1
                if depth == 0 and kind_k == "T_VARIABLE":
                    first = seg_start
                    while first < k and (toks[first].kind in MODIFIERS or toks[first].kind in TRIVIA
                                         or toks[first].kind == "T_ATTRIBUTE"):
                        if toks[first].kind == "T_ATTRIBUTE":
                            first = match_close_attribute(toks, first)
                        first += 1
                    last = prev[k]
                    while last >= first and toks[last].kind in ("T_ELLIPSIS", "&", "T_AMPERSAND_FOLLOWED_BY_VAR_OR_VARARG",
                                                                "T_WHITESPACE"):
                        last -= 1
                    if last >= first and all(toks[x].kind in TYPE_TOKENS or toks[x].kind == "T_WHITESPACE"
                                             for x in range(first, last + 1)):
                        default = None
                        m = nxt.get(k)
                        if m is not None and toks[m].kind == "=":
                            default = toks[nxt[m]].text.lower()
                        spots.append((first, last, "param", default))
                if depth == 0 and kind_k == ",":
                    seg_start = nxt[k]
                k = nxt.get(k)
            # Return type: after ') :', up to '{', 'use' or '=>'.
            m = nxt.get(close)
            if m is not None and toks[m].kind == "T_USE":
                m = nxt.get(match_close(toks, nxt[m]))
            if m is not None and toks[m].kind == ":":
                first = nxt[m]
                last = first
                while nxt.get(last) is not None and toks[nxt[last]].kind not in ("{", "T_DOUBLE_ARROW", ";"):
                    last = nxt[last]
                text = render(toks[first:last + 1]).strip().lower()
                if text not in ("void", "never", "static") and all(
                        toks[x].kind in TYPE_TOKENS or toks[x].kind == "T_WHITESPACE" for x in range(first, last + 1)):
                    spots.append((first, last, "return", None))
    return spots


def match_close_attribute(toks, start):
    depth = 0
    for k in range(start, len(toks)):
        if toks[k].kind in ("T_ATTRIBUTE", "["):
            depth += 1
        elif toks[k].kind == "]":
            depth -= 1
            if depth == 0:
                return k
    return len(toks) - 1


def other_type(old, default, generator, rng):
    """A different type of the same shape (nullable stays nullable, a union
    keeps its parts), one that the parameter's default value still fits."""
    parts = [p.strip() for p in old.split("|")]
    if any(c in old for c in "()&"):
        return None
    nullable = len(parts) == 1 and parts[0].startswith("?")
    union = len(parts) > 1
    if generator:
        pool = ("iterable", "\\Generator", "\\Traversable")
    elif default is None or default == "null":
        pool = SIMPLE_TYPES
    elif default[0] in "'\"":
        pool = ("string",)
    elif re.match(r"-?\d+$", default):
        pool = ("int", "float")
    elif re.match(r"-?[\d.]+(e-?\d+)?$", default):
        pool = ("float",)
    elif default in ("true", "false"):
        pool = ("bool",)
    elif default in ("[", "array"):
        pool = ("array", "iterable")
    else:
        pool = ()
    if union:
        pool = [t for t in pool if t not in ("iterable", "object", "bool")]
    elif not nullable:
        pool = tuple(pool) + ("mixed",)
    new = []
    for part in parts:
        name = part.lstrip("?")
        if name.lower() in ("null", "false", "true"):
            new.append(name)
            continue
        choices = [t for t in pool if t.lower() != name.lower() and t not in new]
        if not choices:
            return None
        new.append(rng.choice(choices))
    result = ("?" if nullable else "") + "|".join(new)
    return None if result.lower() == old.lower() else result


def change_types(unit, rng):
    spots = type_spots(unit)
    if not spots:
        return None
    chosen = [s for s in spots if rng.random() < 0.5] or [rng.choice(spots)]
    generator = any(t.kind in ("T_YIELD", "T_YIELD_FROM") for t in unit.tokens)
    replace = {}
    notes = []
    for first, last, role, default in chosen:
        old = render(unit.tokens[first:last + 1]).strip()
        if role == "cast":
            new = CASTS[unit.tokens[first].kind]
        elif role == "class":
            new = other_name(old.split("\\")[-1], rng)
        else:
            new = other_type(old, default, generator and role == "return", rng)
        if new is None:
            continue
        replace[first] = (last, new)
        notes.append("%s->%s" % (old, new))
    if not replace:
        return None
    tokens = []
    i = 0
    while i < len(unit.tokens):
        if i in replace:
            last, new = replace[i]
            tokens.append(Tok("T_STRING", new))
            i = last + 1
        else:
            tokens.append(unit.tokens[i])
            i += 1
    return tokens, ["%d of %d types changed: %s" % (len(replace), len(spots), ", ".join(notes))]


def edit_t2(unit, sub, rng):
    if sub == "rename-all":
        done = rename_variables(unit, rng, partial=False)
    elif sub == "rename-partial":
        done = rename_variables(unit, rng, partial=True)
    elif sub == "literals":
        done = change_literals(unit, rng)
    elif sub == "calls":
        done = change_calls(unit, rng)
    else:
        done = language.change_types(unit, rng)
    if done is None:
        return None
    tokens, notes = done
    if render(tokens) == render(unit.tokens):
        return None
    return unit.indent, tokens, notes


# ---------------------------------------------------------------------------
# Type 3: statements inserted, deleted, modified

STATEMENT_STARTS = NAMES | {"T_VARIABLE", "T_RETURN", "T_ECHO", "T_PRINT", "T_UNSET", "T_THROW", "T_GLOBAL",
                            "T_INC", "T_DEC", "T_STATIC", "T_REQUIRE", "T_REQUIRE_ONCE", "T_INCLUDE",
                            "T_INCLUDE_ONCE", "T_LIST", "T_BREAK", "T_CONTINUE", "T_EXIT", "T_NEW", "T_YIELD", "@"}
ENDERS = {"T_RETURN", "T_THROW", "T_BREAK", "T_CONTINUE", "T_EXIT"}


class Statement:
    def __init__(self, first, last, a, b, line_a, line_b, indent):
        self.first, self.last = first, last        # token indices
        self.a, self.b = a, b                      # character span of the statement
        self.line_a, self.line_b = line_a, line_b  # character span of its whole lines, newline included
        self.indent = indent


def simple_statements(unit):
    """Statements that end with ';', stand on lines of their own and are not
    compound: what a line edit inserts after, deletes or changes."""
    toks = unit.tokens
    text = unit.text
    offsets, pos = [], len(unit.indent)
    for t in toks:
        offsets.append(pos)
        pos += len(t.text)
    sig = significant(toks)
    prev = {b: a for a, b in zip(sig, sig[1:])}
    body = next(i for i in sig if toks[i].kind == "{")
    depth_brace, depth_paren = [0] * len(toks), [0] * len(toks)
    brace, paren, saved = 0, 0, []
    for i, t in enumerate(toks):
        depth_brace[i], depth_paren[i] = brace, paren
        if t.kind in OPENS:
            saved.append(paren)
            brace, paren = brace + 1, 0
        elif t.kind == "}":
            brace -= 1
            paren = saved.pop() if saved else 0
        elif t.kind in ("(", "["):
            paren += 1
        elif t.kind in (")", "]"):
            paren -= 1
    found = []
    for s in sig:
        if s <= body or toks[s].kind not in STATEMENT_STARTS | language.statement_starts or depth_paren[s] != 0:
            continue
        if toks[prev[s]].kind not in (";", "{", "}") or toks[prev[s]].kind == "{" and prev[s] != body and \
                toks[prev.get(prev[s], prev[s])].kind in ("T_OBJECT_OPERATOR", "T_NULLSAFE_OBJECT_OPERATOR"):
            continue
        if toks[s].kind == "T_STRING" and s + 1 < len(toks) and toks[min(s + 1, len(toks) - 1)].kind == ":":
            continue
        end = None
        for k in range(s, len(toks)):
            if depth_brace[k] < depth_brace[s] or toks[k].kind in HTML:
                break
            if toks[k].kind == ";" and depth_brace[k] == depth_brace[s] and depth_paren[k] == 0:
                end = k
                break
        if end is None:
            continue
        a, b = offsets[s], offsets[end] + 1
        line_a = text.rfind("\n", 0, a) + 1
        line_end = text.find("\n", b)
        if line_end < 0 or text[line_a:a].strip() or text[b:line_end].strip():
            continue
        lines = text.count("\n", a, b) + 1
        if lines > 3:
            continue
        found.append(Statement(s, end, a, b, line_a, line_end + 1, text[line_a:a]))
    return found


def spaced(unit):
    """Whether the unit writes its parentheses with spaces inside, as WordPress does."""
    return unit.text.count("( ") > unit.text.count("(") / 3


def php_statement(unit, rng):
    variables = [n for n in variable_names(unit)]
    v = rng.choice(variables) if variables else "$value"
    fresh = fresh_variable(rng, {t.text for t in unit.tokens if t.kind == "T_VARIABLE"})
    templates = [
        "{fresh} = count({v});",
        "{v} = apply_filters('pre_value', {v});",
        "error_log(__FUNCTION__ . ': ' . var_export({v}, true));",
        "{fresh} = is_array({v}) ? {v} : array();",
        "assert(null !== {v});",
        "{fresh} = microtime(true);",
        "if (empty({v})) {{ {fresh} = null; }}",
        "trigger_error('unexpected state', E_USER_NOTICE);",
        "{fresh} = sprintf('%s', json_encode({v}));",
    ]
    if unit.is_method:
        templates += ["$this->log('state', {v});", "{fresh} = $this->normalize({v});"]
    text = rng.choice(templates).format(v=v, fresh=fresh)
    if spaced(unit):
        text = re.sub(r"\((?=\S)(?!\))", "( ", text)
        text = re.sub(r"(?<=\S)(?<!\()\)", " )", text)
    return text


OPERATOR_SWAPS = {"T_IS_IDENTICAL": "!==", "T_IS_NOT_IDENTICAL": "===", "T_IS_EQUAL": "!=", "T_IS_NOT_EQUAL": "==",
                  "<": "<=", ">": ">=", "T_IS_SMALLER_OR_EQUAL": "<", "T_IS_GREATER_OR_EQUAL": ">", "+": "-",
                  "-": "+", "T_BOOLEAN_AND": "||", "T_BOOLEAN_OR": "&&", "T_PLUS_EQUAL": "-=", "T_MINUS_EQUAL": "+=",
                  "*": "/", "T_COALESCE": "?:"}


def modified_statement(unit, stmt, rng):
    """The statement's text with one change: an operator swapped, an argument
    added to a call, or the assigned value wrapped in a call."""
    toks = [Tok(t.kind, t.text) for t in unit.tokens[stmt.first:stmt.last + 1]]
    sig = significant(toks)
    depth, level = 0, {}
    for i, t in enumerate(toks):
        level[i] = depth
        if t.kind in ("(", "[") or t.kind in OPENS:
            depth += 1
        elif t.kind in (")", "]", "}"):
            depth -= 1
    options = []
    ops = [i for i in sig if toks[i].kind in OPERATOR_SWAPS]
    if ops:
        options.append("operator")
    calls = [i for a, i in zip(sig, sig[1:]) if toks[i].kind == "(" and toks[a].kind in NAMES]
    if calls:
        options.append("argument")
    assigns = [i for i in sig[1:] if toks[i].kind == "=" and level[i] == 0]
    if assigns:
        options.append("wrap")
    if not options:
        return None
    choice = rng.choice(options)
    sp = " " if spaced(unit) else ""
    if choice == "operator":
        i = rng.choice(ops)
        old = toks[i].text
        toks[i] = Tok("op", OPERATOR_SWAPS[toks[i].kind])
        note = "operator %s -> %s" % (old, toks[i].text)
    elif choice == "argument":
        i = rng.choice(calls)
        close = match_close(toks, i)
        extra = rng.choice(language.extra_arguments)
        inner = [k for k in sig if i < k < close]
        if not inner:
            toks[close] = Tok(")", sp + extra + sp + ")")
        else:
            last = inner[-1]
            glue = " " if toks[last].kind == "," else ", "
            toks[last] = Tok(toks[last].kind, toks[last].text + glue + extra)
        name = next(toks[a].text for a, b in zip(sig, sig[1:]) if b == i)
        note = "argument %s added to %s()" % (extra, name)
    else:
        i = rng.choice(assigns)
        fn = rng.choice(language.wrappers)
        rest = render(toks[i + 1:len(toks) - 1]).strip()
        toks = toks[:i + 1] + [Tok("x", " %s(%s%s%s)" % (fn, sp, rest, sp)), Tok(";", ";")]
        note = "assigned value wrapped in %s()" % fn
    return render(toks), note


def edit_t3(unit, sub, rng):
    statements = simple_statements(unit)
    total_lines = unit_lines(unit)
    statements = [s for s in statements if (s.line_b - s.line_a) and
                  unit.text.count("\n", s.line_a, s.line_b) <= max(1, total_lines // 4)]
    if sub == "combined":
        kinds = [rng.choice(("insert", "delete", "modify")) for _ in range(rng.choice((2, 3)))]
    else:
        kinds = [sub]
    if len(statements) < len(kinds) + (1 if "delete" in kinds else 0):
        return None
    text = unit.text
    chosen = []
    pool = list(statements)
    rng.shuffle(pool)
    splices = []   # (start, end, replacement, note)
    for kind in kinds:
        for stmt in list(pool):
            if any(stmt.line_a < c.line_b + 1 and c.line_a < stmt.line_b + 1 for c in chosen):
                continue   # keep the edits apart: not on the same or adjacent lines
            if kind == "insert":
                new = language.new_statement(unit, rng)
                if unit.tokens[stmt.first].kind in ENDERS:
                    splices.append((stmt.line_a, stmt.line_a, stmt.indent + new + "\n", "inserted before: " + new))
                else:
                    splices.append((stmt.line_b, stmt.line_b, stmt.indent + new + "\n", "inserted after: " + new))
            elif kind == "delete":
                splices.append((stmt.line_a, stmt.line_b, "", "deleted: " + text[stmt.a:stmt.b]))
            else:
                done = modified_statement(unit, stmt, rng)
                if done is None:
                    continue
                splices.append((stmt.a, stmt.b, done[0], "modified (%s): %s" % (done[1], done[0])))
            chosen.append(stmt)
            pool.remove(stmt)
            break
        else:
            return None
    # Deleting every statement of the unit's body is not wanted.
    new_text = text
    for start, end, repl, _ in sorted(splices, key=lambda s: (s[0], s[1]), reverse=True):
        new_text = new_text[:start] + repl + new_text[end:]
    if not new_text.startswith(unit.indent):
        return None
    notes = [s[3] for s in sorted(splices)]
    return unit.indent, [Tok("T_TEXT", new_text[len(unit.indent):])], notes


# ---------------------------------------------------------------------------
# What the languages lexed in Python share (clone_recall_java.py, clone_recall_c.py)

# The kinds of a lexer's groups that are no name or operator.
GROUP_KINDS = {"ws": "T_WHITESPACE", "doc": "T_DOC_COMMENT", "comment": "T_COMMENT", "textblock": "T_TEXT_BLOCK",
               "string": "T_CONSTANT_ENCAPSED_STRING", "char": "T_CHAR"}


def lexed_kind(group, text, keywords, primitives, other_keywords, float_suffixes):
    """The kind of a token of a lexer group (GROUP_KINDS, hex, number,
    name); None for an operator, which each language names itself."""
    if group in GROUP_KINDS:
        return GROUP_KINDS[group]
    if group in ("hex", "number"):
        floating = group == "number" and (re.search(r"[.eE]", text) or text[-1] in float_suffixes)
        return "T_DNUMBER" if floating else "T_LNUMBER"
    if group == "name":
        if text in keywords:
            return keywords[text]
        if text in primitives:
            return "T_PRIMITIVE"
        return "T_KW" if text in other_keywords else "T_STRING"
    return None


def lexed_files(files, lex):
    """Yields (path, tokens) of each file lex reads to its end."""
    for path in files:
        try:
            with open(path, encoding="utf-8") as f:
                tokens = lex(f.read())
        except (OSError, UnicodeDecodeError):
            continue
        if tokens is not None:
            yield path, tokens


def swapped_types(unit, rng, types, primitives, not_after, kept=()):
    """One-token types swapped for others of `types`: the return type, and
    those of parameters and local variables (the token right before a
    variable or the declared name, unless the token before it is one of
    not_after, or its text one of kept)."""
    toks = unit.tokens
    sig = significant(toks)
    spots = []
    for k, i in enumerate(sig[1:], 1):
        if toks[i].kind not in ("T_VARIABLE", "T_DECL_NAME"):
            continue
        j = sig[k - 1]
        before = toks[sig[k - 2]].kind if k >= 2 else None
        if toks[j].kind in ("T_STRING", "T_PRIMITIVE") and before not in not_after and toks[j].text not in kept:
            spots.append(j)
    if not spots:
        return None
    chosen = [i for i in spots if rng.random() < 0.5] or [rng.choice(spots)]
    tokens = list(toks)
    notes = []
    for i in chosen:
        new = rng.choice([t for t in types if t != toks[i].text])
        tokens[i] = Tok("T_PRIMITIVE" if new in primitives else "T_STRING", new)
        notes.append("%s->%s" % (toks[i].text, new))
    return tokens, ["%d of %d types changed: %s" % (len(chosen), len(spots), ", ".join(notes))]


# ---------------------------------------------------------------------------
# Drawing, assembling, linting

def php_files(root):
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for f in sorted(filenames):
            path = os.path.join(dirpath, f)
            if f.endswith(".php") and os.path.isfile(path):
                files.append(path)
    return files


def lint(paths, php="php", jobs=None):
    """The paths `php -l` rejects, with its message."""
    def one(path):
        r = subprocess.run([php, "-l", path], capture_output=True, text=True)
        return path, r.returncode, (r.stdout + r.stderr).strip()
    bad = {}
    with concurrent.futures.ThreadPoolExecutor(jobs or os.cpu_count() or 4) as pool:
        for path, status, message in pool.map(one, paths):
            if status != 0:
                bad[path] = message
    return bad


def first_error(message):
    m = re.search(r"(PHP )?(Parse|Fatal) error:.*", message)
    return m.group(0) if m else message.splitlines()[0] if message else ""


def wrap_unit(text, is_method, serial, fillers=()):
    """The unit as it stands in a file. A method goes into a class of its
    own, between two real methods (fillers) that differ from those beside
    its original or copy: so neither the tokens around the unit nor the
    class as a whole are a copy of the class of its other half."""
    if not is_method:
        return "", text + "\n"
    before = "".join(f + "\n\n" for f in fillers[:1])
    after = "".join("\n\n" + f for f in fillers[1:])
    head = "class Unit%04d extends Unit%04dBase\n{\n%s" % (serial, serial, before)
    return head, text + after + "\n}\n"


T2_KINDS = NAMES | {"T_VARIABLE", "T_CONSTANT_ENCAPSED_STRING", "T_LNUMBER", "T_DNUMBER", "T_ARRAY", "T_STATIC",
                    "T_CALLABLE", "?"} | set(CASTS)


def check_places(project, cases, places, log):
    """Reads each case's two places back from the files written and checks
    them against the edit class: the same code tokens for type 1, the same
    number of code tokens, differing only in names, literals and types, for
    type 2, different code for type 3. Raises on a mismatch."""
    scratch = tempfile.mkdtemp(prefix="clone-recall-check-")
    paths = {}
    cache = {}
    try:
        for case in cases:
            for role in ("original", "copy"):
                place = places[(case["id"], role)]
                if place["file"] not in cache:
                    with open(os.path.join(project, place["file"]), encoding="utf-8") as f:
                        cache[place["file"]] = f.read().split("\n")
                text = "\n".join(cache[place["file"]][place["first"] - 1:place["last"]])
                expected = case["unit"].text if role == "original" else case["copy_text"]
                if text != expected:
                    raise SystemExit("case %d: the %s's lines in %s are not its text" % (case["id"], role, place["file"]))
                path = os.path.join(scratch, "%d-%s%s" % (case["id"], role, language.extension))
                with open(path, "w", encoding="utf-8") as f:
                    f.write(language.check_wrapper(text) if case["unit"].is_method else "<?php\n" + text + "\n")
                paths[path] = (case["id"], role)
        code = collections.defaultdict(dict)
        for path, tokens in language.tokens_of_files(sorted(paths)):
            n, role = paths[path]
            code[n][role] = [(t.kind, t.text) for t in tokens if t.kind not in TRIVIA and t.kind != "T_OPEN_TAG"]
    finally:
        shutil.rmtree(scratch)
    wrong = []
    for case in cases:
        a, b = code[case["id"]].get("original"), code[case["id"]].get("copy")
        if a is None or b is None:
            wrong.append((case, "does not tokenize"))
        elif case["class"] == "T1" and a != b:
            wrong.append((case, "type 1 copy with other code"))
        elif case["class"] == "T2" and (len(a) != len(b) or a == b or any(
                x != y and (x[0] not in language.t2_kinds or y[0] not in language.t2_kinds) for x, y in zip(a, b))):
            wrong.append((case, "type 2 copy that differs in more than names, literals and types"))
        elif case["class"] == "T3" and a == b:
            wrong.append((case, "type 3 copy with the same code"))
    for case, why in wrong:
        log("case %d (%s %s): %s" % (case["id"], case["class"], case["kind"], why))
    if wrong:
        raise SystemExit("%d cases do not hold what their class says" % len(wrong))


def corpus_folder(corpus_root, sub):
    """Where a corpus lies: ROOT/SUB, or else ROOT/PACKAGE/SUB, as each Debian
    package is unpacked in a folder of its own under /work/corpus/x."""
    folder = os.path.join(corpus_root, sub)
    if os.path.isdir(folder):
        return folder
    unpacked = sorted(glob.glob(os.path.join(glob.escape(corpus_root), "*", sub)))
    return unpacked[0] if unpacked else folder


def build(corpus_root, work, seed, n_background, n_cases, php="php", log=print, lang=None):
    """Writes the project into WORK/project and the ground truth into
    WORK/truth.json, and returns the ground truth. lang: the hooks of the
    language the project is written in (Php, or clone_recall_java.Java)."""
    global language
    language = lang or Php
    corpora_of = CORPORA if language is Php else language.corpora(corpus_root)
    project = os.path.join(work, "project")
    rng = random.Random(seed)
    corpora = []
    sub_of = dict(corpora_of)
    for name, sub in corpora_of:
        folder = corpus_folder(corpus_root, sub)
        files = language.files(folder)
        if files:
            corpora.append((name, folder, files))
    if not corpora:
        raise SystemExit("no corpus %s files under %s" % (language.name, corpus_root))

    # Background: an even share of files from each corpus.
    background = []
    share = n_background // len(corpora)
    for k, (name, root, files) in enumerate(corpora):
        want = share + (1 if k < n_background - share * len(corpora) else 0)
        for f in sorted(rng.sample(files, min(want, len(files)))):
            background.append((name, root, f))
    background_set = {f for _, _, f in background}

    # Units of every file; candidates only from files outside the background.
    all_files = [(name, root, f) for name, root, files in corpora for f in files]
    corpus_of = {f: (name, root) for name, root, f in all_files}
    shapes = collections.Counter()
    candidates = collections.defaultdict(list)
    fillers = []
    n_units = 0
    for path, tokens in language.stream_tokens([f for _, _, f in all_files]):
        name, root = corpus_of[path]
        for unit in language.extract_units(name, os.path.join(sub_of[name], os.path.relpath(path, root)), tokens):
            n_units += 1
            shapes[shape_hash(unit.tokens)] += 1
            if path in background_set:
                continue
            lines = unit_lines(unit)
            if unit.is_method and FILLER_LINES[0] <= lines <= FILLER_LINES[1] and \
                    len(code_of(unit.tokens)) >= FILLER_TOKENS:
                fillers.append(unit)
            if MIN_LINES <= lines <= MAX_LINES and len(code_of(unit.tokens)) >= MIN_TOKENS:
                candidates[name].append(unit)
    log("%d functions and methods in %d corpus files; %d of the right size outside the background"
        % (n_units, len(all_files), sum(len(v) for v in candidates.values())))

    # One order over the candidates: the corpora in turn, a file's second unit
    # only after every file of its corpus gave one.
    per_corpus = []
    for name, _, _ in corpora:
        units = [u for u in candidates[name] if shapes[shape_hash(u.tokens)] == 1]
        rng.shuffle(units)
        seen = collections.Counter()
        ranked = []
        for u in units:
            ranked.append((seen[u.path], len(ranked), u))
            seen[u.path] += 1
        per_corpus.append([u for _, _, u in sorted(ranked, key=lambda r: (r[0], r[1]))])
    order = []
    while any(per_corpus):
        for lst in per_corpus:
            if lst:
                order.append(lst.pop(0))

    # Share the cases out and make the copies; a few more than needed, as
    # some will not lint.
    quotas = {}
    per_class = [n_cases // 3 + (1 if k < n_cases % 3 else 0) for k in range(3)]
    for (cls, subs), count in zip(KINDS.items(), per_class):
        for k, sub in enumerate(subs):
            quotas[(cls, sub)] = count // len(subs) + (1 if k < count % len(subs) else 0)
    spare = {key: q + max(3, q // 4) for key, q in quotas.items()}
    made = collections.defaultdict(list)
    used = set()
    keys = list(quotas)
    editors = {"T1": edit_t1, "T2": edit_t2, "T3": edit_t3}
    # Round robin over the sub-kinds, each taking the next unit it can edit.
    pending = {key: 0 for key in keys}
    while any(len(made[k]) < spare[k] for k in keys):
        progressed = False
        for key in keys:
            if len(made[key]) >= spare[key]:
                continue
            cls, sub = key
            i = pending[key]
            while i < len(order):
                if id(order[i]) not in used:
                    unit = order[i]
                    edit_rng = random.Random("%d/%s/%s/%s/%d" % (seed, cls, sub, unit.path, unit.line))
                    result = editors[cls](unit, sub, edit_rng)
                    if result is not None:
                        used.add(id(unit))
                        made[key].append((unit, result))
                        i += 1
                        progressed = True
                        break
                i += 1
            pending[key] = i
        if not progressed:
            break
    for key in keys:
        if len(made[key]) < quotas[key]:
            log("only %d units can take %s %s (%d wanted)" % (len(made[key]), key[0], key[1], quotas[key]))

    # Lint each original and each copy on its own.
    if os.path.exists(project):
        shutil.rmtree(project)
    os.makedirs(project)
    scratch = tempfile.mkdtemp(prefix="clone-recall-lint-")
    lint_paths = {}
    serial = 0
    for key in keys:
        for unit, (indent, tokens, notes) in made[key]:
            for role, text in (("original", unit.text), ("copy", indent + render(tokens))):
                serial += 1
                path = os.path.join(scratch, "u%05d%s" % (serial, language.extension))
                head, tail = language.wrap_unit(text, unit.is_method, 0)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(language.head + head + tail)
                lint_paths[(id(unit), role)] = path
    # The fillers: unique methods no case uses, in a seeded order.
    fillers = [u for u in fillers if shapes[shape_hash(u.tokens)] == 1 and id(u) not in used]
    rng.shuffle(fillers)
    fillers = fillers[:4 * sum(len(v) for v in made.values()) + 100]
    for k, unit in enumerate(fillers):
        path = os.path.join(scratch, "f%05d%s" % (k, language.extension))
        head, tail = language.wrap_unit(unit.text, True, 0)
        with open(path, "w", encoding="utf-8") as f:
            f.write(language.head + head + tail)
        lint_paths[(id(unit), "filler")] = path
    bad = language.lint(list(lint_paths.values()))
    fillers = [(u.name.lower(), u.text) for u in fillers if lint_paths[(id(u), "filler")] not in bad]
    shutil.rmtree(scratch)
    dropped = collections.Counter()
    cases = []
    for key in keys:
        kept = 0
        for unit, (indent, tokens, notes) in made[key]:
            if kept >= quotas[key]:
                break
            fails = [role for role in ("original", "copy") if lint_paths[(id(unit), role)] in bad]
            if fails:
                dropped[(key, fails[0])] += 1
                if "copy" in fails and "original" not in fails:
                    log("copy of %s:%d (%s %s) does not lint: %s" % (
                        unit.path, unit.line, key[0], key[1],
                        first_error(bad[lint_paths[(id(unit), "copy")]])))
                continue
            kept += 1
            cases.append({"class": key[0], "kind": key[1], "unit": unit,
                          "copy_text": indent + render(tokens), "notes": notes})
    for (key, role), n in sorted(dropped.items()):
        log("dropped %d %s %s cases whose %s does not lint" % (n, key[0], key[1], role))

    # Background files, copied as they are.
    truth_background = []
    for name, root, f in background:
        rel = os.path.join("background", name, os.path.relpath(f, root))
        os.makedirs(os.path.dirname(os.path.join(project, rel)), exist_ok=True)
        shutil.copyfile(f, os.path.join(project, rel))
        truth_background.append(rel)
    bad = language.lint([os.path.join(project, rel) for rel in truth_background])
    for path in bad:
        log("background file does not lint, left out: %s" % path)
        os.remove(path)
    truth_background = [rel for rel in truth_background if os.path.join(project, rel) not in bad]

    # Injected files: originals and copies shuffled into files of one to four
    # units, an original never beside its own copy, no function name twice.
    pieces = []
    for n, case in enumerate(cases):
        case["id"] = n
        pieces.append((n, "original", case["unit"].text))
        pieces.append((n, "copy", case["copy_text"]))
    rng.shuffle(pieces)

    def fits(piece, group):
        unit = cases[piece[0]]["unit"]
        for other in group:
            if other[0] == piece[0]:
                return False
            o = cases[other[0]]["unit"]
            if not unit.is_method and not o.is_method and unit.name.lower() == o.name.lower():
                return False
        return True

    files = []
    while pieces:
        size = rng.randint(1, 4)
        group = [pieces.pop(0)]
        while len(group) < size:
            pick = next((k for k, p in enumerate(pieces[:20]) if fits(p, group)), None)
            if pick is None:
                break
            group.append(pieces.pop(pick))
        files.append(group)
    places = {}
    written = []
    classes = 0
    for k, group in enumerate(files):
        rel = os.path.join("injected", "part%02d" % (k % 10), "unit_%04d%s" % (k, language.extension))
        out = language.head
        for n, role, text in group:
            case = cases[n]
            classes += 1
            use = []
            if case["unit"].is_method:
                names = {case["unit"].name.lower()}
                for _ in range(2):
                    j = next((j for j in range(len(fillers) - 1, -1, -1) if fillers[j][0] not in names), None)
                    if j is None:
                        raise SystemExit("not enough filler methods")
                    names.add(fillers[j][0])
                    use.append(fillers.pop(j)[1])
            head, tail = language.wrap_unit(text, case["unit"].is_method, classes, use)
            out += head
            first = out.count("\n") + 1
            out += tail
            last = first + text.count("\n")
            out += "\n"
            places[(n, role)] = {"file": rel, "first": first, "last": last}
        path = os.path.join(project, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(out.rstrip("\n") + "\n")
        written.append(rel)
    bad = language.lint([os.path.join(project, rel) for rel in written])
    if bad:
        for path, message in bad.items():
            log("injected file does not lint: %s: %s" % (path, first_error(message)))
        raise SystemExit("the injected files must lint")
    check_places(project, cases, places, log)
    log("%d cases; %d background files; %d injected files, %d classes around methods, each with two filler methods"
        % (len(cases), len(truth_background), len(written), sum(1 for c in cases if c["unit"].is_method) * 2))

    truth = {
        "seed": seed,
        "corpus_root": corpus_root,
        "background": truth_background,
        "injected": written,
        "cases": [{
            "id": case["id"],
            "class": case["class"],
            "kind": case["kind"],
            "source": {"corpus": case["unit"].corpus, "file": case["unit"].path, "line": case["unit"].line,
                       "name": case["unit"].name, "method": case["unit"].is_method,
                       "lines": unit_lines(case["unit"]), "tokens": len(code_of(case["unit"].tokens)),
                       "word_tokens": sum(1 for t in case["unit"].tokens
                                          if t.kind not in TRIVIA and t.kind.startswith("T_"))},
            "original": places[(case["id"], "original")],
            "copy": places[(case["id"], "copy")],
            "edits": case["notes"],
        } for case in cases],
    }
    with open(os.path.join(work, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1)
    return truth


class Php:
    """The PHP hooks of build; clone_recall_java.Java has the same."""
    name = "php"
    extension = ".php"
    head = "<?php\n\n"
    files = staticmethod(php_files)
    lint = staticmethod(lint)
    extract_units = staticmethod(extract_units)
    new_statement = staticmethod(php_statement)
    change_types = staticmethod(change_types)
    t2_kinds = T2_KINDS
    statement_starts = frozenset()
    variable_prefix = "$"
    extra_arguments = ("null", "true", "false", "0", "''", "[]", "PHP_INT_MAX")
    wrappers = ("intval", "trim", "array_filter", "strval", "array_values", "wp_unslash", "end")
    wrap_unit = staticmethod(wrap_unit)

    @staticmethod
    def stream_tokens(files):
        return stream_tokens(files)

    @staticmethod
    def tokens_of_files(paths):
        return stream_tokens(paths)

    @staticmethod
    def check_wrapper(text):
        return "<?php\nclass Check {\n" + text + "\n}\n"


language = Php
