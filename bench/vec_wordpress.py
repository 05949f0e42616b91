#!/usr/bin/env python3
"""Benchmark of kindred-vec over WordPress, beside phpcpd.

Runs kindred-vec with default parameters over every PHP file of Debian's
wordpress package, one process per file as a user would run it, and reports
the total wall time, source MB/s, vectors written, ".vec" bytes and the
largest peak memory of one process; then phpcpd --min-tokens 30 over the same
files in the same run, and what the same number of process starts costs with
a program that does nothing. Last, kindred-vec on a generated file holding one array
literal of 200,000 entries.

    bench/vec_wordpress.py [--bin build/bin] [--jobs N] [--keep DIR] [ROOT]

ROOT defaults to /work/corpus/x; the files are those whose path contains
"wordpress". --jobs N also runs the files N at a time (default: one at a time
only). The vector files go to a temporary directory, removed afterwards
unless --keep names one.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def php_files(root):
    found = []
    for directory, _, names in os.walk(root):
        if "wordpress" not in directory:
            continue
        found += [os.path.join(directory, n) for n in names if n.endswith(".php")]
    # Debian links some libraries in from other packages; dangling links are left out.
    return sorted(f for f in found if os.path.isfile(f))


def run_measured(command):
    """Runs command; returns (status, stderr text, peak RSS in KiB)."""
    with tempfile.TemporaryFile() as err:
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return child.returncode, err.read().decode(errors="replace"), usage.ru_maxrss


def vectors_reported(log):
    total = re.search(r"^# vectors:(\d+)", log, re.M)
    if total:
        return int(total.group(1))
    basic = re.search(r"^# basic vectors:(\d+)", log, re.M)
    return int(basic.group(1)) if basic else 0


def run_timed(program, files, out_dir, jobs):
    """One kindred-vec per file through xargs, which adds no shell per run."""
    arguments = "".join("%s/%d.vec\n%s\n" % (out_dir, i, f) for i, f in enumerate(files))
    start = time.monotonic()
    subprocess.run(["xargs", "-d", "\n", "-n", "2", "-P", str(jobs), program, "-o"], input=arguments.encode(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    vectors = vec_bytes = 0
    for i in range(len(files)):
        vec = "%s/%d.vec" % (out_dir, i)
        if os.path.exists(vec):
            vec_bytes += os.path.getsize(vec)
            with open(vec, "rb") as f:
                vectors += sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b"")) // 2
            os.remove(vec)
    return seconds, vectors, vec_bytes


def process_floor(files):
    """The same process starts with a program that does nothing: what one
    process per file costs on this machine before any work."""
    arguments = "".join("-o\n%s\n" % f for f in files)
    start = time.monotonic()
    subprocess.run(["xargs", "-d", "\n", "-n", "2", "true"], input=arguments.encode(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    print("one /bin/true per file, one at a time: %.2f s (%.2f ms a process)" % (seconds, 1000 * seconds / len(files)))


def largest_peak(program, files, out_dir):
    """Each file once more, untimed, for its peak memory; also counts failed runs."""
    peak, peak_file, failures = 0, "", []
    vec = os.path.join(out_dir, "peak.vec")
    for source in files:
        status, log, kib = run_measured([program, "-o", vec, source])
        if status != 0:
            failures.append((source, status, log.strip().splitlines()[-1:]))
        if kib > peak:
            peak, peak_file = kib, source
    return peak, peak_file, failures


def report_kindred(label, seconds, vectors, vec_bytes, source_bytes):
    print("kindred-vec, %s:" % label)
    print("  wall time        %.2f s" % seconds)
    print("  source           %.1f MB/s" % (source_bytes / 1e6 / seconds))
    print("  vectors written  %d" % vectors)
    print("  .vec bytes       %d (%.1f MB)" % (vec_bytes, vec_bytes / 1e6))


def run_phpcpd(files):
    phpcpd = shutil.which("phpcpd")
    if phpcpd is None:
        print("phpcpd: not installed (apt-get install phpcpd); skipped")
        return
    start = time.monotonic()
    status, _, peak = run_measured([phpcpd, "--min-tokens", "30"] + files)
    seconds = time.monotonic() - start
    print("phpcpd --min-tokens 30 (one process): %.2f s, peak %.1f MB, exit %d" % (seconds, peak / 1024, status))


def big_array(program, work, entries=200000):
    source = os.path.join(work, "big_array.php")
    with open(source, "w") as f:
        f.write("<?php\n$table = array(\n")
        for i in range(entries):
            f.write("    'key%d' => %d,\n" % (i, i))
        f.write(");\n")
    size = os.path.getsize(source)
    start = time.monotonic()
    status, log, peak = run_measured([program, "-o", source + ".vec", source])
    seconds = time.monotonic() - start
    print("one array literal of %d entries (%.1f MB): %.2f s, peak %.1f MB, exit %d, %d vectors"
          % (entries, size / 1e6, seconds, peak / 1024, status, vectors_reported(log)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root", nargs="?", default="/work/corpus/x")
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--keep")
    args = parser.parse_args()
    program = os.path.join(args.bin, "kindred-vec")
    files = php_files(args.root)
    if not files:
        sys.exit("no wordpress PHP files under %s" % args.root)
    source_bytes = sum(os.path.getsize(f) for f in files)
    print("%d files, %.1f MB of PHP" % (len(files), source_bytes / 1e6))
    work = args.keep or tempfile.mkdtemp(prefix="kindred-bench-")
    os.makedirs(work, exist_ok=True)
    try:
        seconds, vectors, vec_bytes = run_timed(program, files, work, 1)
        report_kindred("one process per file, one at a time", seconds, vectors, vec_bytes, source_bytes)
        if args.jobs > 1:
            seconds, vectors, vec_bytes = run_timed(program, files, work, args.jobs)
            report_kindred("one process per file, %d at a time" % args.jobs, seconds, vectors, vec_bytes,
                           source_bytes)
        process_floor(files)
        peak, peak_file, failures = largest_peak(program, files, work)
        print("  largest peak     %.1f MB (%s)" % (peak / 1024, peak_file))
        for source, status, last in failures:
            print("  exit %d on %s: %s" % (status, source, last))
        run_phpcpd(files)
        big_array(program, work)
    finally:
        if not args.keep:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
