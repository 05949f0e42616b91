#!/usr/bin/env python3
"""Cost of kindred scan beside phpcpd and jscpd, and how it grows.

    bench/scan_cost.py [--kindred PATH] [--baseline PATH] [--work DIR] [--skip-peers] [--jobs 8,2]
                       [--rounds N] [--sets wordpress,corpora,growth,mixes,apps]

For each tree, in one run: `kindred scan -j 8` and `-j 2` (--jobs), `phpcpd
--min-tokens 30` and `jscpd --min-tokens 30`, with wall time and the peak of
the summed resident set of each one's whole process tree (sampled from
/proc, as bench/clone_recall.py does), kindred's output folder size and
class count, and jscpd's pair count. The trees:
- wordpress: Debian's wordpress package;
- corpora: the five corpora (wordpress, composer, phpunit, league-commonmark,
  laravel) side by side;
- growth: 1, 2, 4 and 8 copies of WordPress side by side (hard-linked copies
  in renamed folders), with the exponent of time and memory fitted over them;
- mixes: 1, 2 and 4 copies of the five corpora.
- apps: two larger applications Debian ships, zabbix-frontend-php and
  cacti (dpkg -x of their packages under /work/corpus/judge, or APPS).
With --rounds N every tool runs N times, the rounds interleaved (each round
runs every tool once), and the medians are shown; --baseline names a
second kindred (the build a change starts from) measured in the same rounds.
The corpora are read under /work/corpus/x, each package's dpkg -x in a folder of its own.
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clone_recall  # noqa: E402  (its process-tree measuring)

CORPUS = "/work/corpus/x"
CORPORA = ["wordpress/usr/share/wordpress", "composer/usr/share/php/Composer", "phpunit/usr/share/php/PHPUnit",
           "php-league-commonmark/usr/share/php/League/CommonMark", "php-laravel-framework/usr/share/php/Illuminate"]
JSCPD = os.environ.get("JSCPD", "/work/corpus/npm/node_modules/.bin/jscpd")
APPS = os.environ.get("APPS", "/work/corpus/judge")
APPLICATIONS = [("zabbix", "zabbix-frontend-php/usr/share/zabbix"), ("cacti", "cacti/usr/share/cacti")]


def folder_bytes(path):
    total = 0
    for root, _, files in os.walk(path):
        for name in files:
            try:
                total += os.lstat(os.path.join(root, name)).st_size
            except OSError:
                pass
    return total


def copies(work, name, sources, count):
    """count copies of the source folders side by side, hard-linked, each in a folder of its own."""
    roots = []
    for i in range(count):
        for source in sources:
            target = os.path.join(work, "%s-copy%d" % (name, i), os.path.basename(source))
            if not os.path.exists(target):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                subprocess.run(["cp", "-al", source, target], check=True)
            roots.append(target)
    return roots


def run_kindred(kindred, roots, jobs, work):
    out = os.path.join(work, "out-kindred")
    shutil.rmtree(out, ignore_errors=True)
    figures = clone_recall.measured([kindred, "scan", "-j", str(jobs), "-o", out] + roots,
                                    os.path.join(work, "kindred.log"))
    with open(os.path.join(out, "report.json")) as f:
        report = json.load(f)
    figures.update(classes=len(report["classes"]), output_mib=folder_bytes(out) / 2 ** 20,
                   duplicated=report["duplicatedLines"] / max(report["lines"], 1))
    return figures


def run_peers(roots, work):
    rows = {}
    if shutil.which("phpcpd"):
        rows["phpcpd"] = clone_recall.measured(["phpcpd", "--min-tokens", "30"] + roots,
                                               os.path.join(work, "phpcpd.log"))
    if os.path.exists(JSCPD):
        out = os.path.join(work, "out-jscpd")
        shutil.rmtree(out, ignore_errors=True)
        figures = clone_recall.measured([JSCPD, "--min-tokens", "30", "--format", "php", "--silent", "--reporters",
                                         "json", "--output", out] + roots, os.path.join(work, "jscpd.log"))
        try:
            with open(os.path.join(out, "jscpd-report.json")) as f:
                figures["pairs"] = len(json.load(f)["duplicates"])
        except (OSError, ValueError, KeyError):
            pass
        rows["jscpd"] = figures
    return rows


def source_mib(roots):
    total = 0
    for root in roots:
        for folder, _, files in os.walk(root):
            total += sum(os.lstat(os.path.join(folder, f)).st_size for f in files if f.endswith(".php"))
    return total / 2 ** 20


def median_figures(runs):
    """Each figure's median over the rounds (the lower middle for an even count)."""
    figures = {}
    for key, value in runs[0].items():
        if isinstance(value, (int, float)):
            values = sorted(run[key] for run in runs)
            figures[key] = values[(len(values) - 1) // 2]
        else:
            figures[key] = value
    return figures


def measure_tree(name, roots, args, work):
    row = {"tree": name, "source_mib": source_mib(roots)}
    builds = [("kindred", args.kindred)] + ([("baseline", args.baseline)] if args.baseline else [])
    runs = {}
    for _ in range(args.rounds):
        for label, program in builds:
            for jobs in args.jobs:
                runs.setdefault("%s -j %d" % (label, jobs), []).append(run_kindred(program, roots, jobs, work))
        if not args.skip_peers:
            for tool, figures in run_peers(roots, work).items():
                runs.setdefault(tool, []).append(figures)
    for tool, figures in runs.items():
        row[tool] = median_figures(figures)
    print_row(row)
    return row


def print_row(row):
    print("%s (%.1f MiB of PHP)" % (row["tree"], row["source_mib"]))
    phpcpd = row.get("phpcpd")
    for tool, f in row.items():
        if not isinstance(f, dict):
            continue
        extra = ""
        if "classes" in f:
            extra = "%d classes, %.1f%% duplicated, output %.1f MiB" % (f["classes"], 100 * f["duplicated"], f["output_mib"])
        elif "pairs" in f:
            extra = "%d pairs" % f["pairs"]
        if phpcpd and tool != "phpcpd":
            extra = "%.2f of phpcpd's time, %.2f of its memory  %s" % (
                f["wall_s"] / phpcpd["wall_s"], f["peak_tree_mib"] / phpcpd["peak_tree_mib"], extra)
        print("  %-15s %7.2f s %8.0f MiB  %s" % (tool, f["wall_s"], f["peak_tree_mib"], extra))
    sys.stdout.flush()


def fitted_exponent(rows, tool, key):
    points = [(math.log(r["source_mib"]), math.log(r[tool][key])) for r in rows if tool in r and r[tool][key] > 0]
    n = len(points)
    if n < 2:
        return float("nan")
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    return sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kindred", default=os.path.abspath("build/bin/kindred"))
    parser.add_argument("--work", default="/tmp/scan-cost")
    parser.add_argument("--sets", default="wordpress,corpora,growth,mixes")
    parser.add_argument("--baseline", help="a second kindred, measured in the same rounds")
    parser.add_argument("--skip-peers", action="store_true", help="kindred only")
    parser.add_argument("--jobs", default="8,2", help="kindred's thread counts, comma-separated")
    parser.add_argument("--rounds", type=int, default=1, help="interleaved rounds; medians are shown")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    sets = args.sets.split(",")
    args.jobs = [int(j) for j in args.jobs.split(",")]
    results = {}
    wordpress = os.path.join(CORPUS, CORPORA[0])
    corpora = [os.path.join(CORPUS, c) for c in CORPORA]
    if "wordpress" in sets:
        results["wordpress"] = [measure_tree("wordpress", [wordpress], args, args.work)]
    if "corpora" in sets:
        results["corpora"] = [measure_tree("five corpora", corpora, args, args.work)]
    if "apps" in sets:
        results["apps"] = [measure_tree(name, [os.path.join(APPS, path)], args, args.work) for name, path in APPLICATIONS]
    for name, sources, counts in (("growth", [wordpress], (1, 2, 4, 8)), ("mixes", corpora, (1, 2, 4))):
        if name not in sets:
            continue
        rows = [measure_tree("%s x%d" % (name, n), copies(args.work, name, sources, n), args, args.work) for n in counts]
        for tool in ("kindred -j 8", "phpcpd", "jscpd"):
            print("%s %s: time exponent %.2f, memory exponent %.2f" % (
                name, tool, fitted_exponent(rows, tool, "wall_s"), fitted_exponent(rows, tool, "peak_tree_mib")))
        results[name] = rows
    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
