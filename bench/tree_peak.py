#!/usr/bin/env python3
"""tree_peak.py COMMAND [ARG...]: runs COMMAND and prints, on standard error,
its wall time and the peak of the resident memory summed over its whole
process tree (sampled every 20 ms from /proc), then exits with its status.
/usr/bin/time reports one process only; phpcpd and jscpd, or a scan that
starts helpers, need the sum."""
import os
import subprocess
import sys
import time


def children_of():
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            parents.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    return parents


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_kb(root):
    parents, total, pending = children_of(), 0, [root]
    while pending:
        pid = pending.pop()
        total += resident_kb(pid)
        pending.extend(parents.get(pid, []))
    return total


def main():
    start = time.monotonic()
    process = subprocess.Popen(sys.argv[1:])
    peak = 0
    while process.poll() is None:
        peak = max(peak, tree_kb(process.pid))
        time.sleep(0.02)
    seconds = time.monotonic() - start
    print(f"{seconds:.2f} s, peak {peak / 1024:.0f} MB (process tree)", file=sys.stderr)
    sys.exit(process.returncode)


if __name__ == "__main__":
    main()
