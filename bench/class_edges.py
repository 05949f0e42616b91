#!/usr/bin/env python3
"""Whether a class's edges stay put when code outside its copies changes.

    bench/class_edges.py [--bin build/bin] [--trials 100] [--seed 1] APP...

For each APP (a folder of PHP code) the tree is copied, scanned once, and
then edited at random, one edit a trial, each on a fresh copy of the tree:

- *copy*: a function or method that is a copy of no class is copied into a
  new file (as a method of a class of its own);
- *rename*: a file is renamed in its folder;
- *insert*: one to five comment lines are inserted under a file's `<?php`.

Every class of the first scan that no edit touched (for *copy*, none of its
copies overlaps the copied function; for the others, the paths and lines
are mapped through the edit) must come back with the same copies (files and
lines) and the same fingerprint. The classes that did not are counted, by
kind of edit, with an example of each.
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import tempfile

FUNCTION = re.compile(r"^[ \t]*((?:(?:public|protected|private|static|final|abstract)\s+)*)function\s+&?\s*\w+\s*\(",
                      re.M)


def scan(kindred, root, out):
    subprocess.run([kindred, "scan", "-j", "2", "-q", "-o", out, root], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(os.path.join(out, "report.json")) as report:
        return json.load(report)["classes"]


def classes_of(report, root, path_map=lambda p: p, line_map=lambda p, n: n):
    """The classes as {copies: fingerprint}, copies a frozenset of (path, first, last)."""
    found = {}
    for c in report:
        copies = []
        for clone in c["clones"]:
            path = path_map(os.path.relpath(clone["file"], root))
            copies.append((path, line_map(path, clone["firstLine"]), line_map(path, clone["lastLine"])))
        found[frozenset(copies)] = c["fingerprint"]
    return found


def body_end(text, start):
    """The offset after the brace that closes the first `{` from start; None when none does."""
    depth, i, n = 0, text.find("{", start), len(text)
    if i < 0 or ";" in text[start:i]:
        return None
    while i < n:
        ch = text[i]
        if ch in "'\"":
            quote, i = ch, i + 1
            while i < n and text[i] != quote:
                i += 2 if text[i] == "\\" else 1
        elif text.startswith("//", i) or ch == "#":
            i = text.find("\n", i)
            if i < 0:
                return None
        elif text.startswith("/*", i):
            i = text.find("*/", i)
            if i < 0:
                return None
            i += 1
        elif ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return None


def functions(root):
    """Every function of the tree found by its text: (path, first line, last line, text)."""
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if not name.endswith(".php") or os.path.islink(path) or not os.path.isfile(path):
                continue
            text = open(path, encoding="latin-1").read()
            for match in FUNCTION.finditer(text):
                end = body_end(text, match.end())
                if end is None:
                    continue
                start = match.start() + len(match.group(0)) - len(match.group(0).lstrip())
                first = text.count("\n", 0, start) + 1
                last = text.count("\n", 0, end) + 1
                if last - first >= 4:
                    body = text[match.start() + len(match.group(0)) - len(match.group(0).lstrip(" \t")):end]
                    body = body[len(match.group(1) or ""):] if body.startswith(match.group(1) or "") else body
                    found.append((os.path.relpath(path, root), first, last, body.lstrip()))
    return found


def in_a_class(classes, path, first, last):
    return any(p == path and a <= last and first <= b for copies in classes for p, a, b in copies)


def trial(kindred, pristine, base, number, edit, work, rng_state):
    rng = random.Random(rng_state)
    root = os.path.join(work, "t%d" % number)
    shutil.copytree(pristine, root, symlinks=True)
    files = sorted({p for p, _, _, _ in edit["functions"]})
    path_map, line_map, touched = (lambda p: p), (lambda p, n: n), None
    if edit["kind"] == "copy":
        path, first, last, text = rng.choice(edit["functions"])
        with open(os.path.join(root, "kindred_edit_%d.php" % number), "w", encoding="latin-1") as new:
            new.write("<?php\n\nclass KindredEdit%d\n{\n    %s\n}\n" % (number, text))
        touched = (path, first, last)
    elif edit["kind"] == "rename":
        path = rng.choice(files)
        renamed = os.path.join(os.path.dirname(path), "renamed_%d_%s" % (number, os.path.basename(path)))
        os.rename(os.path.join(root, path), os.path.join(root, renamed))
        path_map = lambda p: path if p == renamed else p  # noqa: E731
    else:
        candidates = [p for p in files if open(os.path.join(root, p), encoding="latin-1").readline().startswith("<?php") and "?>" not in open(os.path.join(root, p), encoding="latin-1").readline()]
        path = rng.choice(candidates)
        count = rng.randint(1, 5)
        full = os.path.join(root, path)
        lines = open(full, encoding="latin-1").read().split("\n")
        lines[1:1] = ["// inserted %d" % i for i in range(count)]
        open(full, "w", encoding="latin-1").write("\n".join(lines))
        line_map = lambda p, n: n - count if p == path and n > 1 else n  # noqa: E731
    out = os.path.join(work, "o%d" % number)
    after = classes_of(scan(kindred, root, out), root, path_map, line_map)
    shutil.rmtree(root)
    shutil.rmtree(out)
    changed = []
    for copies, fingerprint in base.items():
        if touched and any(p == touched[0] and a <= touched[2] and touched[1] <= b for p, a, b in copies):
            continue
        if after.get(copies) != fingerprint:
            changed.append((copies, fingerprint, path))
    return edit["kind"], changed, after


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/bin")
    parser.add_argument("--trials", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--parallel", type=int, default=6)
    parser.add_argument("apps", nargs="+")
    args = parser.parse_args()
    kindred = os.path.abspath(os.path.join(args.bin, "kindred"))
    for app in args.apps:
        work = tempfile.mkdtemp()
        try:
            pristine = os.path.join(work, "pristine")
            shutil.copytree(app, pristine, symlinks=True)
            base = classes_of(scan(kindred, pristine, os.path.join(work, "base")), pristine)
            unrelated = [f for f in functions(pristine) if not in_a_class(base, f[0], f[1], f[2])]
            rng = random.Random(args.seed)
            kinds = ["copy", "rename", "insert"]
            with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
                jobs = [pool.submit(trial, kindred, pristine, base, n, {"kind": kinds[n % 3], "functions": unrelated},
                                    work, rng.random()) for n in range(args.trials)]
                results = [job.result() for job in jobs]
            tally = {kind: [0, 0, None] for kind in kinds}
            for kind, changed, after in results:
                tally[kind][0] += 1
                tally[kind][1] += len(changed)
                if changed and tally[kind][2] is None:
                    copies, _, path = changed[0]
                    moved = [c for c in after if c & copies or any(
                        p == q and a <= y and x <= b for p, a, b in c for q, x, y in copies)]
                    tally[kind][2] = (path, sorted(copies), [sorted(c) for c in moved][:2])
            print("%s: %d classes, %d functions in none" % (app, len(base), len(unrelated)))
            for kind, (trials, changed, example) in tally.items():
                print("  %-6s %3d edits, %d untouched classes changed" % (kind, trials, changed))
                if example:
                    print("         e.g. edit of %s: %s became %s" % example)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
