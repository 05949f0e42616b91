#!/usr/bin/env python3
"""Scans a repository the way a hostile repository or an unlucky user would
set it up: an output folder that is the work itself, settings that name
files outside the repository. Prints one row a case: the exit status, the
first line on standard error, the time, the peak memory, and whether
anything outside a report folder changed (it must not).

    make && bench/trust_cases.py [BUILD_DIR]
"""
import hashlib
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build")
KINDRED = os.path.join(os.path.abspath(BUILD), "bin", "kindred")


def snapshot(folder):
    """Every path under folder with a digest of what it holds."""
    seen = {}
    for where, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(where, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    seen[path] = hashlib.sha1(f.read()).hexdigest()
            else:
                seen[path] = ""
    return seen


def run(command, cwd):
    start = time.monotonic()
    done = subprocess.run(command, cwd=cwd, shell=True, capture_output=True, text=True)
    seconds = time.monotonic() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    first = done.stderr.splitlines()[0] if done.stderr else ""
    return done.returncode, first, len(done.stderr.splitlines()), seconds, peak


def build_repository(scratch):
    top = os.path.join(scratch, "repo")
    shutil.copytree(os.path.join(TOP, "examples"), os.path.join(top, "src"))
    subprocess.run(["git", "init", "-q", top], check=True)
    subprocess.run(f"{KINDRED} scan -o {scratch}/first {top}/src >/dev/null", shell=True, check=True)
    shutil.copy(os.path.join(scratch, "first", "report.json"), top)
    shutil.copytree(os.path.join(scratch, "first"), os.path.join(scratch, "home"))
    os.symlink(top, os.path.join(scratch, "link"))
    with open(os.path.join(scratch, "secret"), "w") as f:
        f.write("https://alice:ghp_token@github.com\n")
    with open(os.path.join(top, "list"), "w") as f:
        f.write(f"src/shop/cart.php\n{scratch}/secret\n")
    return top


def cases(scratch, top):
    """(what, .kindred.json or None, arguments to `kindred scan`)."""
    return [
        ("-o . with the baseline at the top", None, "-o . --baseline report.json src"),
        ('{"output": "."}, scan .', '{"output": "."}', "."),
        ('{"output": "."}, scan by absolute path', '{"output": "."}', top),
        ('{"output": "."}, scan through a link', '{"output": "."}', os.path.join(scratch, "link")),
        ("-o src src, src holding a report.json", None, "-o src src"),
        ('{"output": "../home"}', '{"output": "../home"}', "."),
        ('{"files-from": "../secret"}', '{"files-from": "../secret"}', "."),
        ("a list naming a file outside", '{"files-from": "list"}', "."),
        ('{"baseline": "../home/report.json"}', '{"baseline": "../home/report.json"}', "."),
    ]


def main():
    scratch = tempfile.mkdtemp(prefix="kindred-trust-")
    try:
        top = build_repository(scratch)
        shutil.copy(os.path.join(top, "report.json"), os.path.join(top, "src"))
        print("| case | status | message | time | peak | files changed |")
        print("|---|---|---|---|---|---|")
        for what, config, arguments in cases(scratch, top):
            config_path = os.path.join(top, ".kindred.json")
            if os.path.exists(config_path):
                os.remove(config_path)
            if config is not None:
                with open(config_path, "w") as f:
                    f.write(config)
            before = snapshot(scratch)
            status, message, lines, seconds, peak = run(f"{KINDRED} scan {arguments}", top)
            changed = sum(1 for path, digest in snapshot(scratch).items() if before.get(path) != digest)
            changed += sum(1 for path in before if not os.path.lexists(path))
            shown = message.replace(scratch, "...").replace("|", "\\|")
            print(f"| {what} | {status} | `{shown}` ({lines} line) | {seconds:.2f} s | {peak:.0f} MiB | {changed} |")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
