#!/usr/bin/env python3
"""Hostile and oversized inputs to the file walk, the ignore rules, the
configuration and the baseline, timed beside phpcpd and jscpd.

    bench/hostile_inputs.py [--kindred PATH] [--work DIR] [--skip-peers] [--only NAME,...]

Builds each input under DIR (default /tmp/kindred-hostile), runs `kindred
scan` on it and prints one table row per case: the exit status, the first
line kindred wrote about it (an error, or the first "not scanned" entry),
the wall time and the peak of the summed resident set of the whole process
tree (sampled from /proc, as bench/clone_recall.py does), and beside them
phpcpd's and jscpd's time and peak on the same tree where they apply (they
read no ignore files, configuration or baseline, so only the trees of the
speed cases and of the walk cases are given to them). Every command runs
under a time limit (--limit, 300 s); a run that hits it shows status 124.

The cases:
- tiny-200k: 200,000 files of one function each, in 200 folders;
- stars-12: a .gitignore whose patterns hold 12 consecutive "**/" and runs
  of "*a" over a deep tree (a backtracking matcher takes exponential time);
- patterns-10k, excludes-10k: 10,000 patterns over 20,000 files, in a
  .gitignore and as "exclude" in .kindred.json;
- baseline-100k, baseline-4m: --baseline of 100,000 and 4 million classes;
- baseline-yes, baseline-null, baseline-folder, baseline-fifo: a baseline
  whose "suspicious" is "yes" or null, a folder, a fifo;
- config-open, config-nested, config-1e400, config-fifo, config-zero: a
  .kindred.json of 100,000 "[", of 100,000 nested lists, {"jobs": 1e400},
  a fifo, a link to /dev/zero;
- gitignore-unreadable (run as nobody when run as root), gitignore-fifo,
  gitignore-zero, git-fifo: ignore rules that cannot be read;
- path-max: a file whose path is longer than PATH_MAX.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clone_recall  # noqa: E402  (its process-tree measuring)

HERE = os.path.dirname(os.path.abspath(__file__))
JSCPD = os.environ.get("JSCPD", "/work/corpus/npm/node_modules/.bin/jscpd")
TINY = "<?php\nfunction f{n}($a) {{\n    return $a + {n};\n}}\n"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def tiny_files(root, count, per_folder=1000):
    if os.path.exists(os.path.join(root, ".complete")):
        return
    for n in range(count):
        write(os.path.join(root, "d%d" % (n // per_folder), "f%d.php" % n), TINY.format(n=n))
    write(os.path.join(root, ".complete"), "")


def a_few_files(root):
    for n in range(3):
        write(os.path.join(root, "lib", "f%d.php" % n), TINY.format(n=n))


def baseline(path, classes, suspicious="false"):
    if os.path.exists(path):
        return
    rng = random.Random(classes)
    with open(path, "w") as out:
        out.write('{"version": "1", "files": 1, "classes": [\n')
        for n in range(classes):
            out.write('%s{"id": %d, "fingerprint": "%016x", "lines": 12, "suspicious": %s, '
                      '"clones": [{"file": "a.php"}]}' % (",\n" if n else "", n + 1, rng.getrandbits(64), suspicious))
        out.write("\n]}\n")


def deep_file(root):
    """A file at the end of folders whose path passes PATH_MAX (4096)."""
    a_few_files(root)
    name, depth = "n" * 200, 0
    fd = os.open(root, os.O_RDONLY)
    while len(root) + depth * 201 < 4096:
        try:
            os.mkdir(name, dir_fd=fd)
        except FileExistsError:
            pass
        deeper = os.open(name, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd, depth = deeper, depth + 1
    os.close(os.open(name + ".php", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
    os.close(fd)


def replace(path, make):
    if os.path.lexists(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    make(path)


def cases(work):
    """(name, build, kindred arguments after the root, whether peers run on the tree, run as nobody)."""
    def tree(name):
        return os.path.join(work, name)

    def stars(root):
        a_few_files(root)
        deep = os.path.join(root, *"abcdefghijklmnopqrst")
        for n in range(50):
            write(os.path.join(deep, "g%d.php" % n), TINY.format(n=n))
        write(os.path.join(root, ".gitignore"),
              "**/" * 12 + "x.php\n" + "a/**/" + "b/**/" * 8 + "c.php\n" + "*a" * 12 + "b\n")

    def patterns(root):
        tiny_files(root, 20000, per_folder=100)
        kinds = ["gen%d.php", "*.tmp%d", "/cache%d/", "build%d/**/*.php", "l?g%d", "[abc]x%d.php"]
        write(os.path.join(root, ".gitignore"), "".join((kinds[n % len(kinds)] % n) + "\n" for n in range(10000)))

    def excludes(root):
        tiny_files(root, 20000, per_folder=100)
        kinds = ["gen%d.php", "*.tmp%d", "d%d/**/x.php", "**/build%d/**", "l?g%d", "[abc]x%d.php"]
        listed = ", ".join('"%s"' % (kinds[n % len(kinds)] % n) for n in range(10000))
        write(os.path.join(root, ".kindred.json"), '{"exclude": [%s]}' % listed)

    def with_baseline(classes, suspicious="false"):
        def build(root):
            a_few_files(root)
            baseline(root + ".baseline.json", classes, suspicious)
        return build

    def with_config(make):
        def build(root):
            a_few_files(root)
            replace(os.path.join(root, ".kindred.json"), make)
        return build

    def text(content):
        def make(path):
            write(path, content)
        return make

    def with_ignore(relative, make):
        def build(root):
            a_few_files(root)
            replace(os.path.join(root, relative), make)
        return build

    def unreadable(path):
        write(path, "secret/\n")
        os.chmod(path, 0)
        write(os.path.join(os.path.dirname(path), "secret", "key.php"), "<?php $key = 'hunter2';\n")

    fifo = os.mkfifo

    def zero(path):
        os.symlink("/dev/zero", path)

    def folder(path):
        os.makedirs(path)

    nested = '{"exclude": ' + "[" * 100000 + "]" * 100000 + "}"
    return [
        ("tiny-200k", lambda root: tiny_files(root, 200000), [], True, False),
        ("stars-12", stars, [], True, False),
        ("patterns-10k", patterns, [], True, False),
        ("excludes-10k", excludes, [], True, False),
        ("baseline-100k", with_baseline(100000), ["--baseline", tree("baseline-100k") + ".baseline.json"], False, False),
        ("baseline-4m", with_baseline(4000000), ["--baseline", tree("baseline-4m") + ".baseline.json"], False, False),
        ("baseline-yes", with_baseline(3, '"yes"'), ["--baseline", tree("baseline-yes") + ".baseline.json"], False, False),
        ("baseline-null", with_baseline(3, "null"), ["--baseline", tree("baseline-null") + ".baseline.json"], False, False),
        ("baseline-folder", a_few_files, ["--baseline", tree("baseline-folder") + "/lib"], False, False),
        ("baseline-fifo", with_ignore("fifo.json", fifo), ["--baseline", tree("baseline-fifo") + "/fifo.json"], False,
         False),
        ("config-open", with_config(text("[" * 100000)), [], False, False),
        ("config-nested", with_config(text(nested)), [], False, False),
        ("config-1e400", with_config(text('{"jobs": 1e400}')), [], False, False),
        ("config-fifo", with_config(fifo), [], False, False),
        ("config-zero", with_config(zero), [], False, False),
        ("gitignore-unreadable", with_ignore("lib/.gitignore", unreadable), [], True, os.geteuid() == 0),
        ("gitignore-fifo", with_ignore("lib/.gitignore", fifo), [], True, False),
        # No peer here: jscpd reads .gitignore files, and read /dev/zero to 22 GB before it was killed.
        ("gitignore-zero", with_ignore("lib/.gitignore", zero), [], False, False),
        ("gitignore-folder", with_ignore("lib/.gitignore", folder), [], True, False),
        ("git-fifo", with_ignore(".git", fifo), [], True, False),
        ("path-max", deep_file, [], True, False),
    ]


def first_message(log_path, work):
    """The first error or "not scanned" line, else the last line; the work
    folder written W, a run of one character and the middle of a long line
    cut short."""
    with open(log_path, errors="replace") as log:
        lines = [line.rstrip("\n") for line in log]
    chosen = next((line for prefix in ("kindred: ", "not scanned: ") for line in lines if line.startswith(prefix)),
                  lines[-1] if lines else "")
    chosen = re.sub(r"(.)\1{20,}", lambda run: run.group(1) * 3 + "...", chosen.replace(work, "W"))
    chosen = re.sub(r"(nnn\.\.\./){3,}", "nnn.../.../", chosen)
    return chosen if len(chosen) < 160 else chosen[:90] + " ... " + chosen[-65:]


def timed(command, log_path, limit):
    return clone_recall.measured(["timeout", str(limit)] + command, log_path)


def run_case(name, build, arguments, peers, as_nobody, args):
    root = os.path.join(args.work, name)
    build(root)
    out = os.path.join(args.work, "out", name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    prefix = NOBODY if as_nobody else []
    if as_nobody:
        os.chmod(os.path.dirname(out), 0o777)
    log = os.path.join(args.work, "out", name + ".log")
    row = {"case": name, "kindred": timed(prefix + [args.kindred, "scan", "-o", out, root] + arguments, log, args.limit)}
    row["message"] = first_message(log, args.work)
    if peers and not args.skip_peers:
        if shutil.which("phpcpd"):
            row["phpcpd"] = timed(["phpcpd", "--min-tokens", "30", root], log + ".phpcpd", args.limit)
        if os.path.exists(JSCPD):
            row["jscpd"] = timed([JSCPD, "--min-tokens", "30", "--format", "php", "--silent", "--reporters", "json",
                                  "--output", out + ".jscpd", root], log + ".jscpd", args.limit)
    return row


def figures(run):
    if run is None:
        return "—"
    return "%.2f s, %.0f MB (%d)" % (run["wall_s"], run["peak_tree_mib"], run["status"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kindred", default=os.path.join(HERE, "..", "build", "bin", "kindred"))
    parser.add_argument("--work", default="/tmp/kindred-hostile")
    parser.add_argument("--limit", type=int, default=300)
    parser.add_argument("--skip-peers", action="store_true")
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    args.kindred = os.path.abspath(args.kindred)
    os.makedirs(args.work, exist_ok=True)
    os.chmod(args.work, 0o755)
    chosen = set(filter(None, args.only.split(",")))
    print("| case | status | message | time | peak memory | phpcpd (status) | jscpd (status) |")
    print("|---|---|---|---|---|---|---|")
    for name, build, arguments, peers, as_nobody in cases(args.work):
        if chosen and name not in chosen:
            continue
        row = run_case(name, build, arguments, peers, as_nobody, args)
        run = row["kindred"]
        print("| %s | %d | %s | %.2f s | %.0f MB | %s | %s |" % (
            name, run["status"], row["message"].replace("|", "\\|"), run["wall_s"], run["peak_tree_mib"],
            figures(row.get("phpcpd")), figures(row.get("jscpd"))), flush=True)


if __name__ == "__main__":
    main()
