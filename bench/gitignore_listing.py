#!/usr/bin/env python3
"""What `kindred scan` takes inside a git repository, against what git lists.

Each application (a folder of /work/corpus/x) is copied and made a git
repository with random ignore rules: a .gitignore at the top (above the
folder scanned), nested .gitignore files with negations, info/exclude and a
core.excludesFile; some ignored files tracked all the same, some files left
untracked, a vendor/ folder. Then `kindred scan SUB --vectors` runs from the
top, and the files it scanned (its vectors/ folder) must be the PHP files of
`git ls-files --cached --others --exclude-standard SUB`, vendor/ aside.
Every SARIF URI must name a file git lists, and with --multitool the SARIF
multitool's GitHub rules must give no result.

    make && bench/gitignore_listing.py [--seed 1] [--multitool .tools/node_modules/.bin/sarif-multitool]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
KINDRED = os.environ.get("KINDRED", os.path.join(HERE, "..", "build", "bin", "kindred"))
SUB = "usr/share/php"


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, "-c", "user.name=bench", "-c", "user.email=bench@example.org", *args],
                          check=True, capture_output=True, text=True).stdout


def folders_of(repo):
    found = []
    for top, dirs, _ in os.walk(os.path.join(repo, SUB)):
        dirs[:] = [d for d in dirs if d != ".git"]
        found += [os.path.relpath(os.path.join(top, d), repo) for d in dirs]
    return sorted(found)


def add_rules(repo, rng, work):
    folders = folders_of(repo)
    deep = rng.choice(folders)
    with open(os.path.join(repo, ".gitignore"), "w") as rules:
        rules.write("/%s/\n*Exception.php\n!%s\n" % (deep, "RuntimeException.php"))
    for folder in rng.sample(folders, min(6, len(folders))):
        names = sorted(os.listdir(os.path.join(repo, folder)))
        files = [n for n in names if n.endswith(".php")]
        children = [n for n in names if os.path.isdir(os.path.join(repo, folder, n))]
        lines = []
        if files:
            lines += [rng.choice(files), "*.php", "!%s*.php" % rng.choice(files)[0]]
        if children:
            lines.append(rng.choice(children)[:3] + "*/")
        with open(os.path.join(repo, folder, ".gitignore"), "w") as rules:
            rules.write("\n".join(lines) + "\n")
    os.makedirs(os.path.join(repo, ".git", "info"), exist_ok=True)
    with open(os.path.join(repo, ".git", "info", "exclude"), "w") as rules:
        rules.write("*Factory.php\n")
    personal = os.path.join(work, os.path.basename(repo) + "-excludes")
    with open(personal, "w") as rules:
        rules.write("*Helper.php\n")
    git(repo, "config", "core.excludesFile", personal)
    vendor = os.path.join(repo, SUB, "vendor", "acme")
    os.makedirs(vendor, exist_ok=True)
    shutil.copy(os.path.join(repo, php_listed(repo)[0]), os.path.join(vendor, "Copied.php"))


def php_listed(repo):
    out = git(repo, "ls-files", "-z", "--cached", "--others", "--exclude-standard", "--", SUB)
    return sorted(p for p in out.split("\0") if p.endswith(".php")
                  and not {"vendor", "node_modules"} & set(p.split("/")[:-1]))


def run_application(app, args, rng):
    repo = os.path.join(args.work, app)
    out = os.path.join(args.work, app + "-out")
    shutil.rmtree(repo, ignore_errors=True)
    shutil.copytree(os.path.join(args.corpus, app), repo, symlinks=True)
    git(repo, "init", "-q")
    add_rules(repo, rng, args.work)
    git(repo, "add", "-A")
    # Ignored files that are tracked all the same, and files not yet added.
    ignored = git(repo, "ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--", SUB).split("\0")
    ignored = [p for p in ignored if p.endswith(".php") and "/vendor/" not in p]
    for path in rng.sample(ignored, min(5, len(ignored))):
        git(repo, "add", "-f", "--", path)
    git(repo, "commit", "-qm", "base")
    listed = php_listed(repo)
    for path in rng.sample(listed, 3):
        shutil.copy(os.path.join(repo, path), os.path.join(repo, path[:-4] + "Untracked.php"))
    expected = php_listed(repo)
    run = subprocess.run([KINDRED, "scan", SUB, "-o", out, "--vectors", "-q", "-j", str(args.jobs)], cwd=repo,
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("%s: kindred exited with %d: %s" % (app, run.returncode, run.stderr))
    scanned = sorted(os.path.relpath(os.path.join(top, f), os.path.join(out, "vectors"))[:-4]
                     for top, _, files in os.walk(os.path.join(out, "vectors")) for f in files)
    subprocess.run([KINDRED, "scan", SUB, "-o", out + "-all", "--no-gitignore", "-q"], cwd=repo, capture_output=True)
    walked = json.load(open(os.path.join(out + "-all", "report.json")))["files"]
    files_of_git = set(git(repo, "ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0"))
    sarif = json.load(open(os.path.join(out, "report.sarif")))
    uris = {loc["physicalLocation"]["artifactLocation"]["uri"]
            for result in sarif["runs"][0]["results"]
            for loc in result["locations"] + result.get("relatedLocations", [])}
    line = "%s: git lists %d, kindred scanned %d, equal: %s; with --no-gitignore %d (%d tracked); " \
           "SARIF URIs %d, not a file of the repository %d" % (
               app, len(expected), len(scanned), scanned == expected, walked,
               len([p for p in git(repo, "ls-files", "-z", "--", SUB).split("\0") if p.endswith(".php")]),
               len(uris), len(uris - files_of_git))
    if scanned != expected:
        line += "\n  only git: %s\n  only kindred: %s" % (sorted(set(expected) - set(scanned))[:5],
                                                          sorted(set(scanned) - set(expected))[:5])
    if args.multitool:
        validation = os.path.join(out, "validation.sarif")
        subprocess.run([args.multitool, "validate", "--rule-kind", "Gh", "-o", validation,
                        os.path.join(out, "report.sarif")], capture_output=True)
        results = json.load(open(validation))["runs"][0].get("results", [])
        line += "; multitool GitHub rules: %d results" % len(results)
    print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--apps", default="phpunit,composer,php-league-commonmark")
    parser.add_argument("--corpus", default="/work/corpus/x")
    parser.add_argument("--work", default="/tmp/kindred-gitignore-listing")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--multitool", default="")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    rng = random.Random(args.seed)
    for app in args.apps.split(","):
        run_application(app, args, rng)


if __name__ == "__main__":
    main()
