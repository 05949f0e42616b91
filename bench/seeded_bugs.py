#!/usr/bin/env python3
"""Seeded inconsistencies: does `kindred scan` find the one copy made
inconsistent, and how high does it rank it?

From the corpora's PHP (not WordPress, which is judged by hand) it draws
real blocks (the statements of a method body, 5 to 16 lines) and, for each
case, puts one block, wrapped in one construct, first into a method of each
of three other real files (each file used once, the case's files in a
folder of their own). In a seeded case one copy's wrapper is made
inconsistent; in a control case all three are the same. In half of the
cases the copies after the first have their variables renamed. The kinds:

  guard-if       `if ($v !== null) { B }`, one copy without the if
  guard-exit     `if ($v === null) { throw ...; }` before B, one copy without it
  operator       `if ($seedI < $seedN) { B }`, one copy with `<=`
  negation       `if (!empty($v)) { B }`, one copy with `empty($v)`
  loop           `foreach ($seedItems as $seedItem) { B }`, one copy in a `while`
  try            `try { B } catch (\\Exception $seedError) { throw $seedError; }`, one copy without
  switch         `switch ($seedK) { case 'go': B break; }`, one copy under `if ($seedK === 'go')`
  foreach-if     `if ($v !== null) { B }`, one copy inside `foreach ($seedItems as $seedItem) { B }`
  else           `if ($v === null) { $seedMissing = true; } else { B }`, one copy after that if, outside its else
  equivalent     the same guard written three ways, one per copy (`if ($v !== null) { B }`, an early
                 `throw` on `$v === null`, the `else` of `if ($v === null)`, `switch (true) { case $v !== null: }`):
                 its controls must not fire; one copy bare in a seeded case
  slip           B then `if ($seedA == $seedB) { $seedHit = true; }`, one copy with `!=` (a slip inside the
                 copies); its controls differ on purpose instead, each copy with a message of its own
  conjunct       `if ($v !== null && $seedReady) { B }`, one copy with `if ($seedReady)` (the check lies in
                 the copies' own header); its controls differ on purpose instead, each copy testing
                 `$seedMode === 'mode N'` with a string of its own

Background: a few hundred other real files of the corpora, copied as they
are. Every file written is checked with `php -l`. The blocks, hosts and
background come from --source folders (by default the three applications
the findings are judged on and Zabbix, none of which the scan was tuned on).

With --language c they come from the C sources Debian ships (the folders
under --corpus, by default /work/corpus/c/src: sqlite3, curl, redis, git,
Lua, zlib), the variables are the block's declared locals, the wrappers are
C's (`if (v != NULL)`, an early `return -1;`, `for (seedI = 0; ...)` against
`while (seedN-- > 0)`, `case SEED_GO:` against `if (seedK == SEED_GO)`, and
`#if defined(HAVE_SEED)` around the block, one copy without: directive), and
the C front end must read every file written whole (`kindred-tree --check`).

With --language java the blocks, hosts and background come from the Java
projects Debian ships (the folders under --corpus, by default where
bench/java-conformance.sh unpacks them), the variables are the block's
declared locals, the wrappers are Java's (`if (v != null)`, `throw new
IllegalStateException(...)`, `for (Object seedItem : seedItems)` against
`while (seedItems.hasNext())`, `catch (RuntimeException seedError)`,
`case "go":` against `if ("go".equals(seedK))`) and javac's own parser checks
every file.

    bench/seeded_bugs.py --kindred build/bin/kindred [--language java|c] [--work DIR] [--seed 1] [--per-kind 12]
                         [--background 200] [--source DIR ...]

Per kind: seeded cases found (some suspicious class holds two of the
case's copies), found through the planted copy (that class's odd copy is
the inconsistent one), found in the top 20 and top 100 of the reading
order, the median place; and the share of control cases flagged. A case's
place counts the suspicious classes before it that belong to no case (the
place it has when it is the only one planted): the cases would otherwise
crowd each other out of the top 20.
"""

import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clone_recall_gen  # noqa: E402
import clone_recall_c  # noqa: E402
import clone_recall_java  # noqa: E402

SOURCES = ("/work/corpus/judge/dokuwiki/usr/share/dokuwiki", "/work/corpus/judge/tt-rss/usr/share/tt-rss",
           "/work/corpus/judge/cacti/usr/share/cacti", "/work/corpus/judge/zabbix-frontend-php/usr/share/zabbix")
KINDS = ("guard-if", "guard-exit", "operator", "negation", "loop", "try", "switch", "foreach-if", "else",
         "equivalent", "slip", "conjunct")
EQUIVALENT_FORMS = ("if", "exit", "else", "switch")
METHOD = re.compile(r"^(\s*)(?:(?:public|protected|private|static|final|abstract)\s+)*function\s+\w+\s*\([^)]*\)"
                    r"\s*(?::\s*[?\w\\|]+\s*)?\{?\s*$")
REJECTED = re.compile(r"\b(parent|break|continue|yield|goto|static\s+function|function)\b|<<<|\?>|\bfn\s*\(|__LINE__")
VARIABLE = re.compile(r"\$[A-Za-z_]\w*")
SINGLE_QUOTED = re.compile(r"('(?:[^'\\]|\\.)*')")


class Php:
    extension = ".php"
    kinds = KINDS
    sources = staticmethod(lambda: SOURCES)
    method = METHOD
    rejected = REJECTED
    files = staticmethod(clone_recall_gen.php_files)
    lint = staticmethod(clone_recall_gen.lint)
    scan_args = []
    hosts_read_whole = False
    # The applications hold copies of their own (Zabbix's controllers share
    # their checkInput blocks): a block another file holds a run of would
    # join its case with those copies, and rightly be flagged.
    unique_blocks = True

    @staticmethod
    def variables(text):
        return list(dict.fromkeys(v for v in VARIABLE.findall(text) if v != "$this"))

    @staticmethod
    def rename(text, name, suffix):
        # Not inside single-quoted strings, which PHP leaves as written ('%1$s' is no variable).
        return "".join(part if part.startswith("'") else re.sub(re.escape(name) + r"\b", name + suffix, part)
                       for part in SINGLE_QUOTED.split(text))

    @staticmethod
    def wrapped(kind, v, body, inner, odd, copy=0, control=False):
        if kind == "slip":
            tail = ["if ($seedA %s $seedB) {" % ("!=" if odd else "=="), "    $seedHit = true;", "}"]
            return body + tail + (["$seedNote = 'note %d';" % copy] if control else [])
        if kind == "conjunct":
            if control:
                return ["if ($seedReady && $seedMode === 'mode %d') {" % copy] + inner + ["}"]
            return ["if (%s$seedReady) {" % ("" if odd else v + " !== null && ")] + inner + ["}"]
        if kind == "foreach-if":
            head = "foreach ($seedItems as $seedItem) {" if odd else "if (%s !== null) {" % v
            return [head] + inner + ["}"]
        if kind == "else":
            missing = ["if (%s === null) {" % v, "    $seedMissing = true;", "}"]
            return missing + body if odd else missing[:2] + ["} else {"] + inner + ["}"]
        if kind == "equivalent":
            if odd:
                return body
            form = EQUIVALENT_FORMS[copy % len(EQUIVALENT_FORMS)]
            if form == "if":
                return ["if (%s !== null) {" % v] + inner + ["}"]
            if form == "exit":
                return ["if (null === %s) {" % v, "    throw new \\LogicException('missing');", "}"] + body
            if form == "else":
                return ["if (%s === null) {" % v, "    throw new \\LogicException('missing');", "} else {"] + inner + ["}"]
            return ["switch (true) {", "    case %s !== null:" % v] + indented(inner) + ["        break;", "}"]
        if kind == "guard-if":
            return body if odd else ["if (%s !== null) {" % v] + inner + ["}"]
        if kind == "guard-exit":
            return body if odd else ["if (%s === null) {" % v, "    throw new \\LogicException('missing');", "}"] + body
        if kind == "operator":
            return ["if ($seedI %s $seedN) {" % ("<=" if odd else "<")] + inner + ["}"]
        if kind == "negation":
            return ["if (%sempty(%s)) {" % ("" if odd else "!", v)] + inner + ["}"]
        if kind == "loop":
            head = "while ($seedItem = array_shift($seedItems)) {" if odd else "foreach ($seedItems as $seedItem) {"
            return [head] + inner + ["}"]
        if kind == "try":
            return body if odd else ["try {"] + inner + ["} catch (\\Exception $seedError) {", "    throw $seedError;", "}"]
        if kind == "switch":
            if odd:
                return ["if ($seedK === 'go') {"] + inner + ["}"]
            return ["switch ($seedK) {", "    case 'go':"] + indented(inner) + ["        break;", "}"]
        raise ValueError(kind)


JAVA_DECLARED = re.compile(r"(?:\b(?:int|long|short|byte|char|boolean|float|double|var)|[\w>\]])\s+([a-z]\w*)\s*(?:=|:)")
# A C local: a type (a word, `struct` and the like before it) and stars, then
# the name and `=`, `;`, `,` or `[`.
C_DECLARED = re.compile(r"(?:^|[;{])\s*(?:(?:const|static|unsigned|signed|struct|union|enum|register)\s+)*"
                        r"[A-Za-z_]\w*\s*[\s*]\s*\**\s*([a-z_]\w*)\s*(?=[=;,\[])", re.M)
C_KEYWORDS = {"return", "else", "sizeof", "case", "goto", "typedef", "struct", "union", "enum", "const", "static"}


class C:
    extension = ".c"
    corpus = "/work/corpus/c/src"
    kinds = ("guard-if", "guard-exit", "operator", "negation", "loop", "switch", "else", "directive", "equivalent",
             "slip")
    sources = staticmethod(lambda: tuple(os.path.join(C.corpus, c) for c in sorted(os.listdir(C.corpus))))
    method = re.compile(r"^()(?!(?:if|while|for|switch|return|else|do|typedef)\b)(?:[A-Za-z_]\w*[\s*]+)+"
                        r"[A-Za-z_]\w*\s*\([^;{}]*\)\s*\{?\s*$")
    rejected = re.compile(r"\b(break|continue|case|default|goto|return|seed\w*)\b|^\s*#|^\s*\w+\s*:(?!:)|\\$",
                          re.M)
    files = staticmethod(clone_recall_c.c_files)
    lint = staticmethod(clone_recall_c.lint)
    scan_args = ["--ext", ".c,.h"]
    hosts_read_whole = True
    # The projects carry copies of their own (sqlite's test harnesses, curl's
    # examples): a block is drawn only where no other file holds a run of it.
    unique_blocks = True

    @staticmethod
    def variables(text):
        names = []
        for name in C_DECLARED.findall(text):
            if name not in names and name not in C_KEYWORDS:
                names.append(name)
        return names

    @staticmethod
    def rename(text, name, suffix):
        return re.sub(r"(?<![.\w])(?<!->)" + re.escape(name) + r"\b(?!\s*\()", name + suffix, text)

    @staticmethod
    def wrapped(kind, v, body, inner, odd, copy=0, control=False):
        if kind == "slip":
            tail = ["if (seedA %s seedB) {" % ("!=" if odd else "=="), "    seedHit = 1;", "}"]
            return body + tail + (["seedNote = \"note %d\";" % copy] if control else [])
        if kind == "else":
            missing = ["if (%s == NULL) {" % v, "    seedMissing = 1;", "}"]
            return missing + body if odd else missing[:2] + ["} else {"] + inner + ["}"]
        if kind == "equivalent":
            if odd:
                return body
            form = ("if", "exit", "else")[copy % 3]
            if form == "if":
                return ["if (%s != NULL) {" % v] + inner + ["}"]
            if form == "exit":
                return ["if (NULL == %s)" % v, "    return -1;"] + body
            return ["if (%s == NULL) {" % v, "    return -1;", "} else {"] + inner + ["}"]
        if kind == "guard-if":
            return body if odd else ["if (%s != NULL) {" % v] + inner + ["}"]
        if kind == "guard-exit":
            return body if odd else ["if (%s == NULL)" % v, "    return -1;"] + body
        if kind == "operator":
            return ["if (seedI %s seedN) {" % ("<=" if odd else "<")] + inner + ["}"]
        if kind == "negation":
            return ["if (%sseed_skipped(%s)) {" % ("" if odd else "!", v)] + inner + ["}"]
        if kind == "loop":
            head = "while (seedN-- > 0) {" if odd else "for (seedI = 0; seedI < seedN; seedI++) {"
            return [head] + inner + ["}"]
        if kind == "switch":
            if odd:
                return ["if (seedK == SEED_GO) {"] + inner + ["}"]
            return ["switch (seedK) {", "case SEED_GO:"] + inner + ["    break;", "}"]
        if kind == "directive":
            return body if odd else ["#if defined(HAVE_SEED)"] + body + ["#endif"]
        raise ValueError(kind)


class Java:
    extension = ".java"
    corpus = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                          "build/bench/java-conformance/debian/src")
    corpora = ("antlr4", "commons-io", "guava-libraries", "junit5", "libcommons-collections4-java")
    kinds = ("guard-if", "guard-exit", "operator", "negation", "loop", "try", "switch")
    sources = staticmethod(lambda: tuple(os.path.join(Java.corpus, c) for c in Java.corpora))
    method = re.compile(r"^(\s*)(?:@\w+(?:\([^)]*\))?\s+)*(?:(?:public|protected|private|static|final|synchronized)\s+)*"
                        r"(?:<[\w ,?<>]+>\s+)?[\w.<>\[\],? ]+\s+\w+\s*\([^)]*\)\s*(?:throws\s+[\w., ]+)?\{?\s*$")
    rejected = re.compile(r"\b(break|continue|yield|case|default|goto|class|interface|enum|record|this\s*\(|"
                          r"super\s*\()|\"\"\"|^\s*\w+\s*:(?!:)|\bseed", re.M)
    files = staticmethod(clone_recall_java.java_files)
    lint = staticmethod(clone_recall_java.lint)
    scan_args = ["--ext", ".java"]
    hosts_read_whole = False
    # Guava and JUnit hold many copies of their test code: a block is drawn
    # only where no other file holds a run of three of its lines.
    unique_blocks = True

    @staticmethod
    def variables(text):
        names = []
        for name in JAVA_DECLARED.findall(text):
            if name not in names and name not in ("return", "new", "else", "throw", "instanceof"):
                names.append(name)
        return names

    @staticmethod
    def rename(text, name, suffix):
        return re.sub(r"(?<![.\w])" + re.escape(name) + r"\b(?!\s*\()", name + suffix, text)

    @staticmethod
    def wrapped(kind, v, body, inner, odd, copy=0, control=False):
        if kind == "guard-if":
            return body if odd else ["if (%s != null) {" % v] + inner + ["}"]
        if kind == "guard-exit":
            return body if odd else ["if (%s == null) {" % v, "    throw new IllegalStateException(\"missing\");",
                                     "}"] + body
        if kind == "operator":
            return ["if (seedI %s seedN) {" % ("<=" if odd else "<")] + inner + ["}"]
        if kind == "negation":
            return ["if (%sseedSkipped(%s)) {" % ("" if odd else "!", v)] + inner + ["}"]
        if kind == "loop":
            head = "while (seedItems.hasNext()) {" if odd else "for (Object seedItem : seedItems) {"
            return [head] + inner + ["}"]
        if kind == "try":
            return body if odd else ["try {"] + inner + ["} catch (RuntimeException seedError) {",
                                                        "    throw seedError;", "}"]
        if kind == "switch":
            if odd:
                return ["if (\"go\".equals(seedK)) {"] + inner + ["}"]
            return ["switch (seedK) {", "    case \"go\":"] + indented(inner) + ["        break;", "}"]
        raise ValueError(kind)


language = Php


def method_bodies(path):
    """The methods of a file whose braces stand on lines of their own, found
    by the indentation of the closing brace: (the file's lines, the index
    of the body's first line, the body's lines)."""
    try:
        lines = open(path, encoding="utf-8").read().split("\n")
    except (UnicodeDecodeError, OSError):
        return []
    bodies = []
    for i, line in enumerate(lines):
        m = language.method.match(line)
        if not m:
            continue
        indent = m.group(1)
        start = i + 1 if line.rstrip().endswith("{") else i + 2
        if not line.rstrip().endswith("{") and (start - 1 >= len(lines) or lines[start - 1].strip() != "{"):
            continue
        for j in range(start, min(len(lines), start + 200)):
            if lines[j] == indent + "}":
                bodies.append((lines, start, lines[start:j]))
                break
    return bodies


def usable(body):
    text = "\n".join(body)
    if not 8 <= len(body) <= 25 or language.rejected.search(text):
        return False
    if text.count("{") != text.count("}") or "'" in text and text.count("'") % 2 or '"' in text and text.count('"') % 2:
        return False
    tokens = re.findall(r"\w+|\S", text)
    variables = language.variables(text)
    return len(tokens) >= 100 and bool(variables) and not any(v.lstrip("$").startswith("seed") for v in variables)


def dedent(body):
    indents = [len(l) - len(l.lstrip()) for l in body if l.strip()]
    cut = min(indents) if indents else 0
    return [l[cut:] for l in body]


def renamed(body, rng):
    text = "\n".join(body)
    names = language.variables(text)
    suffix = rng.choice(("Value", "Item", "Data", "Entry"))
    for name in sorted(names, key=len, reverse=True):
        text = language.rename(text, name, suffix)
    return text.split("\n")


def indented(lines, by="    "):
    return [by + l if l.strip() else l for l in lines]


def wrapped(kind, body, odd, copy=0, control=False):
    """The block in its wrapper, as the consistent copies have it or, for
    the odd copy, as the inconsistent one has it; copy (0 to 3) picks the
    way an equivalent guard is written."""
    return language.wrapped(kind, language.variables("\n".join(body))[0], body, indented(body), odd, copy, control)


def hosted(host, block):
    """A real file with the wrapped block put first into one of its methods:
    the file's text and the copy's first and last line."""
    lines, start, body = host
    indent = next((l[:len(l) - len(l.lstrip())] for l in body if l.strip()), "        ")
    inserted = [indent + l if l.strip() else l for l in block]
    text = lines[:start] + inserted + [""] + lines[start:]
    return "\n".join(text), start + 1, start + len(block)


def runs_of(lines):
    """The runs of three lines of code (blank lines and lone braces aside) of
    a text, stripped."""
    code = [l.strip() for l in lines if len(l.strip()) > 2]
    return {"\n".join(code[i:i + 3]) for i in range(len(code) - 2)}


def shared_runs(files):
    """The runs of three lines that more than one file holds."""
    seen, shared = set(), set()
    for f in files:
        try:
            with open(f, encoding="utf-8") as text:
                runs = runs_of(text.read().split("\n"))
        except (UnicodeDecodeError, OSError):
            continue
        shared |= runs & seen
        seen |= runs
    return shared


def copied(body, shared):
    """Whether another file holds a run of the block: its copies there would
    make a control's class inconsistent, and rightly flagged."""
    return bool(runs_of(body) & shared)


def build(work, seed, per_kind, n_background, sources):
    rng = random.Random(seed)
    files = [f for source in sources for f in language.files(source)]
    rng.shuffle(files)
    background, sources = files[:n_background], files[n_background:]
    if language.hosts_read_whole:
        # A case is kept only when every copy's file reads whole: blocks and
        # hosts come from files that do already.
        unread = language.lint(sources)
        sources = [f for f in sources if f not in unread]
    needed = 2 * per_kind * len(language.kinds)
    shared = shared_runs(files) if language.unique_blocks else None
    blocks, hosts = [], []
    for f in sources:
        methods = method_bodies(f)
        found = [dedent(body) for _, _, body in methods if usable(body) and not (shared and copied(body, shared))]
        if found and len(blocks) < needed:
            blocks.append(rng.choice(found))
        elif methods:
            hosts.append(rng.choice(methods))
    if len(blocks) < needed or len(hosts) < 3 * needed:
        sys.exit("only %d blocks and %d hosts for %d cases" % (len(blocks), len(hosts), needed))
    project = os.path.join(work, "project")
    shutil.rmtree(project, ignore_errors=True)
    for i, f in enumerate(background):
        target = os.path.join(project, "background", "%03d-%s" % (i, os.path.basename(f)))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(f, target)
    cases = []
    for n in range(needed):
        kind, control = language.kinds[n % len(language.kinds)], n // len(language.kinds) % 2 == 1
        block, odd_copy, rename = blocks[n], rng.randrange(3), rng.random() < 0.5
        case = {"id": n, "kind": kind, "control": control, "odd": None if control else odd_copy, "copies": []}
        for copy in range(3):
            body = renamed(block, random.Random(seed * 1000 + n)) if rename and copy > 0 else block
            text = wrapped(kind, body, odd=not control and copy == odd_copy, copy=(copy + n) % 4, control=control)
            path = os.path.join(project, "seeded", "case%03d" % n, "copy%d%s" % (copy + 1, language.extension))
            source, first, last = hosted(hosts[3 * n + copy], text)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").write(source)
            case["copies"].append({"file": path, "first": first, "last": last})
        cases.append(case)
    bad = language.lint([c["file"] for case in cases for c in case["copies"]])
    kept = [case for case in cases if not any(c["file"] in bad for c in case["copies"])]
    for case in cases:
        if case not in kept:
            shutil.rmtree(os.path.dirname(case["copies"][0]["file"]))
    return project, kept, len(background)


def scan(kindred, project, out):
    shutil.rmtree(out, ignore_errors=True)
    run = subprocess.run([kindred, "scan", "-j", "4", "-o", out] + language.scan_args + [project],
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("kindred scan failed: " + run.stderr)
    return json.load(open(os.path.join(out, "report.json")))


def overlaps(clone, copy):
    return os.path.abspath(clone["file"]) == os.path.abspath(copy["file"]) and \
        clone["firstLine"] <= copy["last"] and clone["lastLine"] >= copy["first"]


def held_copies(case, cls):
    return [i for i, copy in enumerate(case["copies"]) if any(overlaps(c, copy) for c in cls["clones"])]


def hits(case, report, places):
    """The suspicious classes that hold two of the case's copies: (place,
    whether its odd copy is the planted one)."""
    found = []
    for cls in report["classes"]:
        if not cls["suspicious"] or len(held_copies(case, cls)) < 2:
            continue
        odd = cls.get("oddCopy", -1)
        planted = case["odd"] is not None and odd >= 0 and overlaps(cls["clones"][odd], case["copies"][case["odd"]])
        found.append((places[cls["id"]], planted))
    return found


def places_among_others(cases, report):
    """Each suspicious class's place as a reader meets it when the case it
    belongs to is the only one planted: 1 + the suspicious classes before
    it that belong to no case. With dozens of cases in one project, their
    own places would crowd each other out of the top 20."""
    # A scan without a reading order lists its classes largest first.
    listed = [c for c in report["classes"] if c["suspicious"]]
    ordered = sorted(listed, key=lambda c: c.get("readingPlace", listed.index(c) + 1))
    seeded = {cls["id"] for cls in ordered for case in cases if len(held_copies(case, cls)) >= 2}
    places, others = {}, 0
    for cls in ordered:
        places[cls["id"]] = others + 1
        others += cls["id"] not in seeded
    return places


def summarize(cases, report):
    places = places_among_others(cases, report)
    rows, controls = [], [c for c in cases if c["control"]]
    for kind in language.kinds + ("all",):
        seeded = [c for c in cases if not c["control"] and kind in (c["kind"], "all")]
        best, planted, found = [], 0, 0
        for case in seeded:
            h = hits(case, report, places)
            if h:
                found += 1
                best.append(min(p for p, _ in h))
                planted += any(p for _, p in h)
        n = len(seeded)
        rows.append((kind, n, found, planted, sum(p <= 20 for p in best), sum(p <= 100 for p in best),
                     statistics.median(best) if best else None))
    flagged = {kind: sum(1 for c in controls if c["kind"] == kind and hits(c, report, places)) for kind in language.kinds}
    return rows, flagged, controls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kindred", default="build/bin/kindred")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "kindred-seeded"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--per-kind", type=int, default=12)
    parser.add_argument("--background", type=int, default=200)
    parser.add_argument("--language", choices=("php", "java", "c"), default="php")
    parser.add_argument("--corpus", default=None, help="where the Java corpora lie (default: the language's own)")
    parser.add_argument("--source", action="append", help="a folder of real code to build from (repeatable)")
    args = parser.parse_args()
    global language
    language = {"java": Java, "c": C}.get(args.language, Php)
    if args.corpus:
        language.corpus = args.corpus
    clone_recall_c.C.kindred = args.kindred  # whose kindred-tree reads the C files written
    project, cases, background = build(args.work, args.seed, args.per_kind, args.background,
                                       tuple(args.source or language.sources()))
    report = scan(args.kindred, project, os.path.join(args.work, "out"))
    json.dump(cases, open(os.path.join(args.work, "cases.json"), "w"), indent=1)
    rows, flagged, controls = summarize(cases, report)
    suspicious = sum(c["suspicious"] for c in report["classes"])
    print("%d background files, %d cases (%d controls), %d classes, %d suspicious" %
          (background, len(cases), len(controls), len(report["classes"]), suspicious))
    print("| kind | seeded | found | through the planted copy | top 20 | top 100 | median place |")
    print("|---|---|---|---|---|---|---|")
    for kind, n, found, planted, top20, top100, median in rows:
        pct = lambda k: "%d (%.0f%%)" % (k, 100.0 * k / n) if n else "0"
        print("| %s | %d | %s | %s | %s | %s | %s |" % (kind, n, pct(found), pct(planted), pct(top20), pct(top100),
                                                       "-" if median is None else "%g" % median))
    total = sum(flagged.values())
    print("controls flagged: %d of %d (%.1f%%); by kind: %s" %
          (total, len(controls), 100.0 * total / max(len(controls), 1),
           ", ".join("%s %d/%d" % (k, flagged[k], sum(c["kind"] == k for c in controls)) for k in language.kinds)))


if __name__ == "__main__":
    main()
