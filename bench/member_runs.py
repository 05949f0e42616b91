#!/usr/bin/env python3
"""Recall of copied runs of short methods: runs that no single method shows.

    bench/member_runs.py [--bin build/bin] [--cases 60] [CORPUS...]

From each file of the corpora (default: the PHP corpora under /work/corpus/x)
the first run of at least three consecutive methods, each under 50 tokens
and together at least 100, is taken, unless it is of the shape of a run
taken already (it would pair with that case's copies); its class is written with the run as it
is, and a copy of the run (indented by half as much) into a class of another
file after a method of its own. A case is found when
one class has a copy in each file that overlaps the run's lines by at least
0.7 of their union (Bellon's good criterion).
"""

import argparse
import difflib
import json
import os
import re
import shutil
import subprocess
import tempfile

import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from class_edges import body_end  # noqa: E402

METHOD = re.compile(r"^[ \t]*(?:(?:public|protected|private|static|final)\s+)+function\s+&?\s*\w+\s*\(", re.M)
TOKEN = re.compile(r"/\*.*?\*/|//[^\n]*|\$?\w+|->|::|=>|[=!]==?|[<>]=|&&|\|\||\+\+|--|[-+.*/?]=|\?\?|[^\s\w]", re.S)
GAP = re.compile(r"\A(?:\s|//[^\n]*|#[^\n]*|/\*.*?\*/)*\Z", re.S)


def folded(text):
    """The run's tokens with names, variables and literals folded, as copies of one shape compare."""
    tokens = [t for t in TOKEN.findall(text) if not t.startswith(("/*", "//"))]
    return ["V" if t.startswith("$") else "N" if t[0].isalnum() or t[0] == "_" else t for t in tokens]


def like_one_taken(run, taken):
    """Whether the run is of the shape of a run taken already: it would pair with that case's copies."""
    shape = folded(run)
    return any(difflib.SequenceMatcher(None, shape, other, autojunk=False).ratio() >= 0.7 for other in taken)


def long_methods(text):
    """The methods of a file of at least 150 tokens, as texts."""
    found = []
    for match in METHOD.finditer(text):
        end = body_end(text, match.end())
        if end is not None and len(TOKEN.findall(text[match.start():end])) >= 150:
            found.append(text[match.start():end].strip())
    return found


def runs_of(text):
    """The first run of short methods of a file: (start offset, end offset) or None."""
    methods = []
    for match in METHOD.finditer(text):
        end = body_end(text, match.end())
        if end is not None:
            tokens = [t for t in TOKEN.findall(text[match.start():end]) if not t.startswith(("/*", "//"))]
            methods.append((match.start(), end, len(tokens)))
    run = []
    for method in methods + [None]:
        joined = method is not None and method[2] < 50 and (not run or GAP.match(text[run[-1][1]:method[0]]))
        if joined:
            run.append(method)
            continue
        if len(run) >= 3 and sum(m[2] for m in run) >= 100:
            return run[0][0], run[-1][1]
        run = [method] if method is not None and method[2] < 50 else []
    return None


def copy_of(run_text):
    """The run indented by half as much."""
    halved = (re.sub(r"^[ \t]+", lambda m: " " * (len(m.group(0).expandtabs(4)) // 2), line)
              for line in run_text.split("\n"))
    return "\n".join(halved)


def overlap(a, b):
    shared = min(a[1], b[1]) - max(a[0], b[0]) + 1
    return max(shared, 0) / (max(a[1], b[1]) - min(a[0], b[0]) + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/bin")
    parser.add_argument("--cases", type=int, default=60)
    parser.add_argument("--keep", help="keep the cases and the report in this folder and list the missed ones")
    parser.add_argument("corpora", nargs="*",
                        default=[os.path.join("/work/corpus/x", d) for d in sorted(os.listdir("/work/corpus/x"))])
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp()
    try:
        cases, fillers, shapes = [], [], []
        for corpus in args.corpora:
            for folder, _, names in sorted(os.walk(corpus)):
                for name in sorted(names):
                    path = os.path.join(folder, name)
                    if not name.endswith(".php") or os.path.islink(path) or len(cases) >= args.cases * (
                            args.corpora.index(corpus) + 1) // len(args.corpora):
                        continue
                    text = open(path, encoding="latin-1").read()
                    found = runs_of(text)
                    if found and not like_one_taken(text[found[0]:found[1]], shapes):
                        cases.append(text[found[0]:found[1]])
                        shapes.append(folded(cases[-1]))
                    elif len(fillers) < len(cases) + 1:
                        fillers.extend(long_methods(text)[:1])
        cases = cases[:len(fillers)]
        project = os.path.join(work, "project")
        os.makedirs(project)
        truth = []
        for n, run in enumerate(cases):
            original = "<?php\n\nclass RunOriginal%d\n{\n    %s\n}\n" % (n, run)
            filler = "    " + fillers[n] + "\n\n"
            copy = "<?php\n\nclass RunCopy%d\n{\n%s%s\n}\n" % (n, filler, copy_of(run))
            open(os.path.join(project, "original_%d.php" % n), "w", encoding="latin-1").write(original)
            open(os.path.join(project, "copy_%d.php" % n), "w", encoding="latin-1").write(copy)
            first_copied = 5 + filler.count("\n")
            truth.append(((5, 5 + run.count("\n")), (first_copied, first_copied + run.count("\n"))))
        out = os.path.join(work, "out")
        subprocess.run([os.path.abspath(os.path.join(args.bin, "kindred")), "scan", "-q", "-o", out, project],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        classes = json.load(open(os.path.join(out, "report.json")))["classes"]
        found = 0
        for n, (in_original, in_copy) in enumerate(truth):
            for c in classes:
                spans = {os.path.basename(k["file"]): (k["firstLine"], k["lastLine"]) for k in c["clones"]}
                o, k = spans.get("original_%d.php" % n), spans.get("copy_%d.php" % n)
                if o and k and overlap(o, in_original) >= 0.7 and overlap(k, in_copy) >= 0.7:
                    found += 1
                    break
            else:
                if args.keep:
                    print("missed %d: lines %d-%d, copy %d-%d" % (n, *in_original, *in_copy))
        print("runs of short methods: %d cases, %d found (%.1f %%)" % (len(truth), found,
                                                                       100.0 * found / max(len(truth), 1)))
    finally:
        if not args.keep:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
