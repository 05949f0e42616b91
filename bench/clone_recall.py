#!/usr/bin/env python3
"""Recall of injected clones: kindred scan beside phpcpd and jscpd.

Builds a project of real PHP (clone_recall_gen.py): background files drawn
with a fixed seed from five corpora, and real functions and methods of other
files of the corpora, each copied once with one edit (type 1: layout and
comments; type 2: renames, literals, called names, types; type 3: a statement
inserted, deleted or modified, or two or three such edits). Then it runs
`kindred scan`, `phpcpd --min-tokens 30` and `jscpd --min-tokens 30` over the
project, times each, samples the memory of each one's process tree, and
scores their findings against the ground truth with Bellon's good and ok
criteria at 0.7.

    bench/clone_recall.py [--kindred PATH] [--kindred-args '-j 8'] [WORK]

WORK (default /tmp/clone-recall) receives project/, truth.json, each tool's
output and results.json.
"""

import argparse
import collections
import json
import os
import shlex
import shutil
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

PAGE = os.sysconf("SC_PAGE_SIZE")


# ---------------------------------------------------------------------------
# Running a tool

class ProcessTree:
    """Samples the summed resident set of a process and all its descendants.
    A process's parent is read from /proc once, when it is first seen."""

    def __init__(self, root):
        self.root = root
        self.parent = {}

    def rss(self):
        pids = [int(e) for e in os.listdir("/proc") if e.isdigit()]
        children = collections.defaultdict(list)
        for pid in pids:
            if pid not in self.parent:
                try:
                    with open("/proc/%d/stat" % pid) as f:
                        stat = f.read()
                    self.parent[pid] = int(stat[stat.rfind(")") + 2:].split()[1])
                except (OSError, ValueError, IndexError):
                    continue
            children[self.parent[pid]].append(pid)
        total, count, stack = 0, 0, [self.root]
        while stack:
            pid = stack.pop()
            try:
                with open("/proc/%d/statm" % pid) as f:
                    total += int(f.read().split()[1]) * PAGE
                count += 1
            except (OSError, ValueError, IndexError):
                pass
            stack.extend(children.get(pid, ()))
        return total, count


def measure_here(command, log_path, interval=0.002):
    """Runs command; returns wall seconds, CPU seconds of it and its children,
    the peak of its process tree's summed RSS (sampled every interval plus
    the time a sample takes) and the largest resident set of one process
    (wait4's ru_maxrss: the process and the children it waited for), both in
    MiB, the exit status and the most processes seen at once."""
    with open(log_path, "wb") as log:
        start = time.monotonic()
        child = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        peak = [0, 0, 0]
        done = threading.Event()
        tree = ProcessTree(child.pid)

        def sample():
            while not done.is_set():
                rss, count = tree.rss()
                peak[0] = max(peak[0], rss)
                peak[1] = max(peak[1], count)
                peak[2] += 1
                done.wait(interval)

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        # Wait without reaping, so the sampler still sees the tree until the end.
        os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
        seconds = time.monotonic() - start
        done.set()
        sampler.join()
        _, status, usage = os.wait4(child.pid, 0)
    return {"wall_s": seconds, "cpu_s": usage.ru_utime + usage.ru_stime,
            "peak_tree_mib": peak[0] / 2 ** 20, "largest_process_mib": usage.ru_maxrss / 1024,
            "most_processes": peak[1], "samples": peak[2], "status": os.waitstatus_to_exitcode(status)}


def measured(command, log_path):
    """measure_here in a fresh, small Python process: ru_maxrss of a child
    counts the memory of the process it was forked from until its exec, so
    the tools are not started from this process, which holds the project."""
    figures_path = log_path + ".figures.json"
    subprocess.run([sys.executable, os.path.abspath(__file__), "--measure", log_path, figures_path, "--"] + command,
                   check=True)
    with open(figures_path) as f:
        return json.load(f)


# ---------------------------------------------------------------------------
# Reading the findings: classes of places (file relative to the project,
# first line, last line)

def relative(path, project, base):
    full = path if os.path.isabs(path) else os.path.join(base, path)
    return os.path.relpath(os.path.abspath(full), project)


def read_kindred(out_dir, project):
    classes, current = [], []
    with open(os.path.join(out_dir, "clusters.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip():
                if current:
                    classes.append(current)
                current = []
                continue
            at = line.rfind(" LINE:")
            head = line[:at]
            path = head[head.index("FILE ") + 5:]
            first, count = line[at + 6:].split()[0].split(":")[:2]
            first, count = int(first), int(count)
            current.append((relative(path, project, project), first, first + count - 1))
    if current:
        classes.append(current)
    return classes


def read_phpcpd(xml_path, project):
    classes = []
    for dup in ElementTree.parse(xml_path).getroot().iter("duplication"):
        lines = int(dup.get("lines"))
        classes.append([(relative(f.get("path"), project, project), int(f.get("line")), int(f.get("line")) + lines - 1)
                        for f in dup.iter("file")])
    return classes


def read_jscpd(out_dir, project):
    with open(os.path.join(out_dir, "jscpd-report.json")) as f:
        report = json.load(f)
    classes = []
    for dup in report.get("duplicates", ()):
        pair = []
        for side in ("firstFile", "secondFile"):
            place = dup[side]
            pair.append((relative(place["name"], project, project), int(place["start"]), int(place["end"])))
        classes.append(pair)
    return classes


# ---------------------------------------------------------------------------
# Scoring

def lines_of(path):
    with open(path, "rb") as f:
        data = f.read()
    return data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)


def overlap(a, b):
    """|a ∩ b| / |a ∪ b| of two line ranges (first, last) of one file."""
    inter = min(a[1], b[1]) - max(a[0], b[0]) + 1
    if inter <= 0:
        return 0.0
    return inter / (max(a[1], b[1]) - min(a[0], b[0]) + 1)


def contained(a, b):
    """Share of a's lines that b holds."""
    inter = min(a[1], b[1]) - max(a[0], b[0]) + 1
    return max(inter, 0) / (a[1] - a[0] + 1)


def score(classes, truth, project, threshold):
    import clone_recall_gen
    by_file = collections.defaultdict(list)
    for c, members in enumerate(classes):
        for m, (path, first, last) in enumerate(members):
            if last >= first:
                by_file[path].append((first, last, c, m))
    per_case = []
    for case in truth["cases"]:
        ref = []
        for role in ("original", "copy"):
            p = case[role]
            ref.append((p["file"], (p["first"], p["last"])))
        near = []
        for path, span in ref:
            near.append([r for r in by_file.get(path, ()) if r[0] <= span[1] and span[0] <= r[1]])
        best_good = best_ok = 0.0
        for a in near[0]:
            for b in near[1]:
                if a[2] != b[2] or a[3] == b[3]:
                    continue
                pa, pb = (a[0], a[1]), (b[0], b[1])
                ca, cb = ref[0][1], ref[1][1]
                good = min(overlap(pa, ca), overlap(pb, cb))
                ok = min(max(contained(pa, ca), contained(ca, pa)), max(contained(pb, cb), contained(cb, pb)))
                best_good, best_ok = max(best_good, good), max(best_ok, ok)
        per_case.append({"id": case["id"], "good": round(best_good, 3), "ok": round(best_ok, 3)})

    def recall(select):
        chosen = [r for r, case in zip(per_case, truth["cases"]) if select(case)]
        if not chosen:
            return None
        return {"cases": len(chosen),
                "good": sum(r["good"] >= threshold for r in chosen) / len(chosen),
                "ok": sum(r["ok"] >= threshold for r in chosen) / len(chosen)}

    by_class = {cls: recall(lambda c, cls=cls: c["class"] == cls) for cls in clone_recall_gen.KINDS}
    by_kind = {"%s %s" % (cls, sub): recall(lambda c, cls=cls, sub=sub: c["class"] == cls and c["kind"] == sub)
               for cls, subs in clone_recall_gen.KINDS.items() for sub in subs}

    # Lines marked as duplicated: of the background files, and of all files.
    sizes = {rel: lines_of(os.path.join(project, rel)) for rel in truth["background"] + truth["injected"]}
    marked = collections.defaultdict(set)
    for path, places in by_file.items():
        n = sizes.get(path)
        if n is None:
            continue
        for first, last, _, _ in places:
            marked[path].update(range(max(first, 1), min(last, n) + 1))
    background_lines = sum(sizes[rel] for rel in truth["background"])
    all_lines = sum(sizes.values())
    unknown = sorted({p for p in by_file if p not in sizes})
    return {
        "all": recall(lambda c: True), "by_class": by_class, "by_kind": by_kind,
        "classes": len(classes), "pairs": sum(len(m) * (len(m) - 1) // 2 for m in classes),
        "places": sum(len(m) for m in classes),
        "noise_share": sum(len(marked[rel]) for rel in truth["background"]) / max(background_lines, 1),
        "duplicated_share": sum(len(v) for v in marked.values()) / max(all_lines, 1),
        "background_lines": background_lines, "all_lines": all_lines,
        "unknown_files": unknown[:10], "per_case": per_case,
    }


# ---------------------------------------------------------------------------

def main():
    import clone_recall_gen
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("work", nargs="?", default="/tmp/clone-recall")
    parser.add_argument("--language", choices=("php", "java", "c"), default="php",
                        help="java, c: the project is built from the Java or C sources under --corpus")
    parser.add_argument("--corpus", default=None, help="root the corpora lie under (default /work/corpus/x, each"
                        " corpus under ROOT or under a package's folder in it, ROOT/*/usr/share/...; for"
                        " java build/bench/java-conformance/debian/src, which bench/java-conformance.sh unpacks,"
                        " for c /work/corpus/c/src, one folder a project)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--background", type=int, default=300, help="background files")
    parser.add_argument("--cases", type=int, default=450, help="injected clone pairs")
    parser.add_argument("--kindred", default="/work/main/build/bin/kindred")
    parser.add_argument("--kindred-args", default="", help="more arguments of kindred scan, e.g. '-j 8'")
    parser.add_argument("--phpcpd", default="phpcpd")
    parser.add_argument("--jscpd", default=None, help="default: jscpd under /work/corpus/node_modules or /work/corpus/npm/node_modules, or on PATH")
    parser.add_argument("--jscpd-args", default="", help="more arguments of jscpd")
    parser.add_argument("--tools", default=None, help="default kindred,phpcpd,jscpd; for java and c kindred,jscpd")
    parser.add_argument("--threshold", type=float, default=0.7)
    parser.add_argument("--reuse", action="store_true", help="keep WORK/project and truth.json if they exist")
    parser.add_argument("--results", default=None, help="where the figures go (default WORK/results.json)")
    args = parser.parse_args()
    java, c = args.language == "java", args.language == "c"
    lang = None
    if java:
        import clone_recall_java
        lang = clone_recall_java.Java
    if c:
        import clone_recall_c
        lang = clone_recall_c.C
        lang.kindred = args.kindred
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    default_corpus = {"java": os.path.join(root, "build/bench/java-conformance/debian/src"), "c": "/work/corpus/c/src"}
    corpus = args.corpus or default_corpus.get(args.language, "/work/corpus/x")
    tools = args.tools or ("kindred,jscpd" if java or c else "kindred,phpcpd,jscpd")

    work = os.path.abspath(args.work)
    project = os.path.join(work, "project")
    os.makedirs(work, exist_ok=True)
    truth_path = os.path.join(work, "truth.json")
    if args.reuse and os.path.exists(truth_path) and os.path.isdir(project):
        with open(truth_path) as f:
            truth = json.load(f)
    else:
        started = time.monotonic()
        truth = clone_recall_gen.build(corpus, work, args.seed, args.background, args.cases,
                                       log=lambda m: print("gen: " + m, file=sys.stderr),
                                       lang=lang)
        print("gen: project written in %.1f s" % (time.monotonic() - started), file=sys.stderr)
    counts = collections.Counter(c["class"] for c in truth["cases"])
    print("project: %d background files, %d files of injected units, %d cases (%s)" % (
        len(truth["background"]), len(truth["injected"]), len(truth["cases"]),
        ", ".join("%s %d" % kv for kv in sorted(counts.items()))))

    jscpd = args.jscpd or next((p for p in ("/work/corpus/node_modules/.bin/jscpd",
                                            "/work/corpus/npm/node_modules/.bin/jscpd") if os.path.exists(p)), "jscpd")
    logs = os.path.join(work, "logs")
    os.makedirs(logs, exist_ok=True)
    runs = []
    for tool in tools.split(","):
        out = os.path.join(work, "out-" + tool)
        if os.path.exists(out):
            shutil.rmtree(out)
        if tool == "kindred":
            extensions = {"java": [".java"], "c": [".c,.h"]}.get(args.language)
            command = [args.kindred, "scan", "-o", out] + (["--ext"] + extensions if extensions else []) \
                + shlex.split(args.kindred_args) + [project]
            build = build_of(args.kindred)
            if build:
                print("kindred: %s, built %s" % (build["commit"], build["built"]))
            reader = lambda: read_kindred(out, project)  # noqa: E731
        elif tool == "phpcpd":
            os.makedirs(out)
            command = [args.phpcpd, "--min-tokens", "30", "--log-pmd", os.path.join(out, "pmd.xml"), project]
            reader = lambda: read_phpcpd(os.path.join(out, "pmd.xml"), project)  # noqa: E731
        elif tool == "jscpd":
            command = [jscpd, "--min-tokens", "30", "--format", args.language, "--reporters", "json", "--output", out] \
                + shlex.split(args.jscpd_args) + [project]
            reader = lambda: read_jscpd(out, project)  # noqa: E731
        else:
            raise SystemExit("unknown tool: " + tool)
        if shutil.which(command[0]) is None:
            print("%s: %s not found, skipped" % (tool, command[0]), file=sys.stderr)
            continue
        print("running: " + " ".join(shlex.quote(c) for c in command), file=sys.stderr)
        figures = measured(command, os.path.join(logs, tool + ".log"))
        try:
            classes = reader()
        except (OSError, ValueError, ElementTree.ParseError) as e:
            print("%s: no findings read (%s); exit status %s, see %s" % (
                tool, e, figures["status"], os.path.join(logs, tool + ".log")), file=sys.stderr)
            continue
        result = score(classes, truth, project, args.threshold)
        if result["unknown_files"]:
            print("%s: findings in files outside the project, e.g. %s" % (tool, result["unknown_files"][0]),
                  file=sys.stderr)
        runs.append({"tool": tool, "command": command, **figures, **result})
        if tool == "kindred":
            runs[-1]["build"] = build

    report(runs, args.threshold)
    record = {"work": work, "language": args.language, "seed": truth["seed"], "threshold": args.threshold,
              "cases": len(truth["cases"]), "background_files": len(truth["background"]), "runs": runs}
    results = args.results or os.path.join(work, "results.json")
    with open(results, "w") as f:
        json.dump(record, f, indent=1)
    print("results: " + results)


def build_of(binary):
    """The commit of the checkout a binary was built in, and the binary's
    modification time: what the figures of a moving build belong to."""
    path = shutil.which(binary) or binary
    try:
        commit = subprocess.run(["git", "-C", os.path.dirname(os.path.realpath(path)), "log", "-1",
                                 "--format=%h %s"], capture_output=True, text=True, timeout=10).stdout.strip()
        built = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(os.path.getmtime(path)))
    except (OSError, subprocess.SubprocessError):
        return None
    return {"commit": commit or None, "built": built}


def pct(x):
    return "-" if x is None else "%5.1f" % (100 * x)


def report(runs, threshold):
    print()
    print("recall at %.1f, good / ok, in %%; peak MB: summed RSS of the process tree, sampled; 1 proc: largest"
          " resident set of one process (ru_maxrss)" % threshold)
    head = "%-8s %7s %7s %8s %8s  %-11s %-11s %-11s %-11s %7s %7s %8s %9s" % (
        "tool", "wall s", "cpu s", "peak MB", "1 proc", "T1", "T2", "T3", "all", "noise%", "dup%", "classes",
        "pairs")
    print(head)
    for r in runs:
        cells = ["%s/%s" % (pct(r["by_class"][c]["good"]), pct(r["by_class"][c]["ok"])) if r["by_class"][c] else "-"
                 for c in ("T1", "T2", "T3")]
        cells.append("%s/%s" % (pct(r["all"]["good"]), pct(r["all"]["ok"])))
        print("%-8s %7.2f %7.2f %8.0f %8.0f  %-11s %-11s %-11s %-11s %7.1f %7.1f %8d %9d" % (
            r["tool"], r["wall_s"], r["cpu_s"], r["peak_tree_mib"], r["largest_process_mib"], *cells,
            100 * r["noise_share"], 100 * r["duplicated_share"], r["classes"], r["pairs"]))
    print()
    print("%-22s %5s" % ("kind", "cases") + "".join(" %13s" % r["tool"] for r in runs))
    if runs:
        for kind, rec in runs[0]["by_kind"].items():
            if rec is None:
                continue
            row = "%-22s %5d" % (kind, rec["cases"])
            for r in runs:
                k = r["by_kind"][kind]
                row += " %13s" % ("%s/%s" % (pct(k["good"]), pct(k["ok"])))
            print(row)


if __name__ == "__main__":
    if len(sys.argv) > 4 and sys.argv[1] == "--measure" and sys.argv[4] == "--":
        with open(sys.argv[3], "w") as out:
            json.dump(measure_here(sys.argv[5:], sys.argv[2]), out)
    else:
        main()
