#!/usr/bin/env python3
"""Benchmark of kindred scan over WordPress, beside phpcpd and jscpd.

Runs `kindred scan` over Debian's wordpress package with one worker and with
one worker per core, then `phpcpd --min-tokens 30` and `jscpd --min-tokens 30`
over the same tree, in the same run, and reports each command's wall time and
peak memory (the largest resident set of the process and the children it
waited for) and kindred's ratio to each.

    bench/scan_wordpress.py [--bin build/bin] [ROOT]

ROOT defaults to /usr/share/wordpress as Debian's package unpacks it under
/work/corpus/x/wordpress. A tool that is not installed is skipped with a note.
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time


def measured(command, cwd=None):
    """Runs command; returns (exit status, wall seconds, peak RSS in MiB, stdout)."""
    start = time.monotonic()
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.DEVNULL, cwd=cwd)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
        out.seek(0)
        text = out.read().decode(errors="replace")
    return os.waitstatus_to_exitcode(status), seconds, usage.ru_maxrss / 1024, text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/bin")
    parser.add_argument("root", nargs="?", default="/work/corpus/x/wordpress/usr/share/wordpress")
    args = parser.parse_args()
    kindred = os.path.abspath(os.path.join(args.bin, "kindred"))
    cores = os.cpu_count() or 1
    work = tempfile.mkdtemp()
    rows = []
    try:
        for jobs in sorted({1, cores}):
            out = os.path.join(work, "scan%d" % jobs)
            status, seconds, peak, text = measured([kindred, "scan", "-j", str(jobs), "-o", out, args.root])
            summary = [line for line in text.splitlines() if " files, " in line]
            rows.append(("kindred scan -j %d" % jobs, status, seconds, peak, summary[0] if summary else ""))
        for name, command in (("phpcpd --min-tokens 30", ["phpcpd", "--min-tokens", "30", args.root]),
                              ("jscpd --min-tokens 30", ["jscpd", "--min-tokens", "30", "--silent",
                                                         "--output", os.path.join(work, "jscpd"), args.root])):
            if shutil.which(command[0]) is None:
                rows.append((name, None, 0, 0, "not installed"))
                continue
            status, seconds, peak, _ = measured(command)
            rows.append((name, status, seconds, peak, ""))
    finally:
        shutil.rmtree(work)
    print("%-26s %6s %9s %9s  %s" % ("command", "status", "wall s", "peak MiB", "notes"))
    for name, status, seconds, peak, notes in rows:
        print("%-26s %6s %9.2f %9.1f  %s" % (name, "-" if status is None else status, seconds, peak, notes))
    best = min(row[2] for row in rows if row[0].startswith("kindred"))
    for name, status, seconds, _, _ in rows:
        if status is not None and not name.startswith("kindred") and best > 0:
            print("kindred (all cores) takes %.2f times as long as %s" % (best / seconds, name.split()[0]))


if __name__ == "__main__":
    main()
