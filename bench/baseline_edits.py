#!/usr/bin/env python3
"""`kindred scan --baseline-from-ref HEAD~1 --fail-on-bugs` under random edits.

Each application (a folder of /work/corpus/x) is copied and made a git
repository. Then, TRIALS times, one random edit that touches no suspicious
code is made and committed (a copy of a method of some file added in a class
of its own in a new file, a file renamed, or lines inserted above a method),
and the scan runs against the commit before it. It must pass: a failure on
a class none of whose copies lies in a file the edit touched is a false
failure. Plain scans before and after each edit tell how the classes with
no copy in an edited file changed (edges moved, formed anew, verdict
flipped), and whether a baseline matched by fingerprint alone would have
failed the edit. Last, PLANTS times, a new suspicious copy (a method body
copied under an `if` whose condition differs from its twin's) is planted and
committed; the scan must fail every time, and the plant is then undone.

    make && bench/baseline_edits.py [--trials 100] [--plants 20] [--seed 1]
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
KINDRED = os.environ.get("KINDRED", os.path.join(HERE, "..", "build", "bin", "kindred"))
METHOD = re.compile(r"^[ \t]*(?:(?:public|protected|private|static|final|abstract)\s+)*function\s+&?\w+\s*\(", re.M)


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, "-c", "user.name=bench", "-c", "user.email=bench@example.org", *args],
                          check=True, capture_output=True, text=True).stdout


def php_files(repo):
    out = git(repo, "ls-files", "-z", "*.php")
    return sorted(p for p in out.split("\0") if p and not p.startswith("vendor/"))


def method_spans(text):
    """(start, end) of each method whose body's braces balance, strings and comments aside roughly."""
    spans = []
    for match in METHOD.finditer(text):
        brace = text.find("{", match.end())
        semicolon = text.find(";", match.end())
        if brace < 0 or (0 <= semicolon < brace):
            continue  # abstract or interface method
        depth, i = 0, brace
        while i < len(text):
            c = text[i]
            if c in "'\"":
                end = text.find(c, i + 1)
                while end > 0 and text[end - 1] == "\\":
                    end = text.find(c, end + 1)
                if end < 0:
                    break
                i = end
            elif c == "{":
                depth += 1
            elif c == "}":
                depth -= 1
                if depth == 0:
                    spans.append((match.start(), i + 1))
                    break
            i += 1
    return spans


def php_ok(path):
    return subprocess.run(["php", "-l", path], capture_output=True).returncode == 0


def scan(repo, out, jobs, *extra):
    run = subprocess.run([KINDRED, "scan", repo, "-o", out, "-j", str(jobs), "-q", *extra],
                         capture_output=True, text=True)
    report = json.load(open(os.path.join(out, "report.json")))
    return run.returncode, run.stderr, report["classes"]


def rel(repo, path):
    return os.path.relpath(os.path.realpath(path), os.path.realpath(repo))


def suspicious_files(repo, classes):
    return {rel(repo, c["file"]) for k in classes if k["suspicious"] for c in k["clones"]}


class Editor:
    def __init__(self, repo, rng):
        self.repo, self.rng, self.count, self.renamed = repo, rng, 0, None

    def pick_method(self, avoid):
        for _ in range(200):
            name = self.rng.choice(php_files(self.repo))
            if name in avoid:
                continue
            text = open(os.path.join(self.repo, name), encoding="utf-8", errors="replace").read()
            spans = [s for s in method_spans(text) if text.count("\n", *s) >= 4]
            if spans:
                start, end = self.rng.choice(spans)
                return name, text[start:end]
        return None, None

    def new_file(self, folder, body):
        self.count += 1
        name = os.path.join(folder, "KindredBench%d.php" % self.count)
        with open(os.path.join(self.repo, name), "w") as out:
            out.write("<?php\nclass KindredBench%d\n{\n%s\n}\n" % (self.count, body))
        return name

    def copy_method(self, avoid):
        source, method = self.pick_method(avoid)
        if source is None:
            return None
        name = self.new_file(os.path.dirname(source), method)
        return [name] if php_ok(os.path.join(self.repo, name)) else self.undo(name)

    def rename(self, avoid):
        source = self.rng.choice(php_files(self.repo))
        self.count += 1
        target = source[:-4] + "Renamed%d.php" % self.count
        git(self.repo, "mv", source, target)
        self.renamed = source
        return [target]

    def insert_lines(self, avoid):
        name = self.rng.choice([f for f in php_files(self.repo) if f not in avoid])
        path = os.path.join(self.repo, name)
        text = open(path, encoding="utf-8", errors="surrogateescape").read()
        starts = [m.start() for m in METHOD.finditer(text)]
        if not starts:
            return None
        at = self.rng.choice(starts)
        lines = "".join("// kindred bench: line %d\n" % i for i in range(self.rng.randint(1, 6))) + "\n"
        open(path, "w", encoding="utf-8", errors="surrogateescape").write(text[:at] + lines + text[at:])
        return [name]

    def plant(self, avoid):
        for _ in range(50):
            source, method = self.pick_method(avoid)
            if source is None:
                return None
            body = method[method.find("{") + 1:method.rfind("}")]
            if body.count(";") < 6 or "yield" in body:
                continue
            twins = ("    public function kindredPlantedA($kindredValue)\n    {\n        if ($kindredValue > 2) {%s}\n"
                     "    }\n    public function kindredPlantedB($kindredValue)\n    {\n"
                     "        if ($kindredValue > 2 && $kindredValue !== 9) {%s}\n    }\n") % (body, body)
            name = self.new_file(os.path.dirname(source), twins)
            if php_ok(os.path.join(self.repo, name)):
                return [name]
            self.undo(name)
        return None

    def undo(self, name):
        os.remove(os.path.join(self.repo, name))
        return None


def signature(classes, repo, key):
    return {tuple(sorted((rel(repo, c["file"]), c[key]) for c in k["clones"])) for k in classes}


def instability(before, after, repo, touched):
    """Of the classes with no copy in a touched file: those whose edges moved (the same copies' first or
    last lines as a class before, another fingerprint), those formed anew, and those whose verdict flipped."""
    old = {k["fingerprint"]: k for k in before}
    starts, ends = signature(before, repo, "firstLine"), signature(before, repo, "lastLine")
    moved = anew = flipped = 0
    fails = False  # whether a baseline matched by fingerprint alone would fail --fail-on-bugs
    for k in after:
        if {rel(repo, c["file"]) for c in k["clones"]} & touched:
            continue
        was = old.get(k["fingerprint"])
        fails = fails or (k["suspicious"] and not (was and was["suspicious"]))
        if was:
            flipped += was["suspicious"] != k["suspicious"]
        elif signature([k], repo, "firstLine") <= starts or signature([k], repo, "lastLine") <= ends:
            moved += 1
        else:
            anew += 1
    return moved, anew, flipped, fails


def run_application(app, args, rng):
    repo = os.path.join(args.work, app)
    out = os.path.join(args.work, app + "-out")
    shutil.rmtree(repo, ignore_errors=True)
    shutil.copytree(os.path.join(args.corpus, app), repo, symlinks=True)
    git(repo, "init", "-q")
    git(repo, "add", "-A")
    git(repo, "commit", "-qm", "base")
    editor = Editor(repo, rng)
    status, err, plain = scan(repo, out, args.jobs)
    suspicious = suspicious_files(repo, plain)  # the edits keep away from these
    tally = {"trials": 0, "false failures": 0, "failures on the edit's own copy": 0, "new classes reported": 0,
             "of them with no copy in an edited file": 0, "trials where untouched classes changed": 0,
             "untouched classes whose edges moved": 0, "untouched classes formed anew": 0,
             "untouched classes whose verdict flipped": 0, "false failures by fingerprint alone": 0}
    kinds = [editor.copy_method, editor.rename, editor.insert_lines]
    while tally["trials"] < args.trials:
        editor.renamed = None
        touched = rng.choice(kinds)(suspicious)
        if not touched:
            continue
        # A rename explains no class (it changes none), but its file's lines are compared under two names.
        explaining = set() if editor.renamed else set(touched)
        compared = set(touched) | {editor.renamed} if editor.renamed else set(touched)
        git(repo, "add", "-A")
        git(repo, "commit", "-qm", "edit %d" % tally["trials"])
        tally["trials"] += 1
        status, err, new = scan(repo, out, args.jobs, "--baseline-from-ref", "HEAD~1", "--fail-on-bugs")
        if status not in (0, 3):
            sys.exit("%s: kindred exited with %d: %s" % (app, status, err))
        unexplained = [k for k in new if not {rel(repo, c["file"]) for c in k["clones"]} & explaining]
        tally["new classes reported"] += len(new)
        tally["of them with no copy in an edited file"] += len(unexplained)
        before, plain = plain, scan(repo, out + "-plain", args.jobs)[2]
        moved, anew, flipped, fails = instability(before, plain, repo, compared)
        tally["false failures by fingerprint alone"] += fails
        tally["untouched classes whose edges moved"] += moved
        tally["untouched classes formed anew"] += anew
        tally["untouched classes whose verdict flipped"] += flipped
        tally["trials where untouched classes changed"] += bool(moved + anew + flipped)
        if status == 3 and any(k["suspicious"] for k in unexplained):
            tally["false failures"] += 1
            print("%s: false failure after %s: %s" % (app, touched, err.strip()), file=sys.stderr)
        elif status == 3:
            tally["failures on the edit's own copy"] += 1
    planted = caught = judged = 0
    while planted < args.plants:
        touched = editor.plant(suspicious)
        if not touched:
            break
        git(repo, "add", "-A")
        git(repo, "commit", "-qm", "plant")
        planted += 1
        status, err, new = scan(repo, out, args.jobs, "--baseline-from-ref", "HEAD~1", "--fail-on-bugs")
        caught += status == 3 and touched[0] in suspicious_files(repo, new)
        # Whether kindred finds the plant suspicious with no baseline at all.
        judged += touched[0] in suspicious_files(repo, scan(repo, out + "-plain", args.jobs)[2])
        if status != 3:
            print("%s: plant %s not failed (status %d)" % (app, touched[0], status), file=sys.stderr)
        git(repo, "reset", "-q", "--hard", "HEAD~1")
    tally["plants"], tally["plants judged suspicious without a baseline"], tally["plants failed"] = planted, judged, caught
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--apps", default="phpunit,composer,php-league-commonmark")
    parser.add_argument("--corpus", default="/work/corpus/x")
    parser.add_argument("--work", default="/tmp/kindred-baseline-edits")
    parser.add_argument("--trials", type=int, default=100)
    parser.add_argument("--plants", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    rng = random.Random(args.seed)
    for app in args.apps.split(","):
        tally = run_application(app, args, rng)
        print(app + ": " + ", ".join("%s %d" % item for item in tally.items()))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
