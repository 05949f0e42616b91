#!/usr/bin/env python3
"""slow_inputs.py [--kindred PATH] [--work DIR] [--cases LIST]: builds the
inputs that once took kindred scan minutes and times kindred beside phpcpd
and jscpd on each, in one run, with the peak resident memory of each
tool's whole process tree (sampled every 20 ms from /proc, as tree_peak.py
does), and prints a table.

Cases (--cases, comma-separated; default all):
  nested     nested ifs: 10,000, 20,000, 40,000 and 100,000 levels
  functions  one file of a function repeated with other names: 8 MB and 50 MB
  memory     functions-8mb, nested-20000 and WordPress (when unpacked under
             /work/corpus/x) scanned by kindred with and without
             --max-memory 4G: the limit should cost no time while the scan
             fits in it

Targets: kindred at most twice phpcpd's time on the same input, and at
most phpcpd's memory or 100 bytes per source byte, whichever is larger
(the last column says whether both hold). The inputs are the same on
every run; the work folder keeps them between runs."""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import memory_cases  # noqa: E402
import tree_peak  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
JSCPD = "/work/corpus/npm/node_modules/.bin/jscpd"
WORDPRESS = "/work/corpus/x/wordpress"

# Large enough to be a unit of its own (50 tokens, 5 lines), as generated
# code is: every copy has another name and one other literal.
FUNCTION = """function handle{n}($request, array $options = []) {{
    $result = [];
    $limit = isset($options['limit']) ? (int) $options['limit'] : {n};
    foreach ($request->items() as $key => $item) {{
        if ($item->price > $limit) {{
            $result[$key] = $item->price * 2 - $limit;
        }} elseif ($item->price < 0) {{
            throw new InvalidArgumentException("negative price at " . $key);
        }} else {{
            $result[$key] = $item->price + count($result);
        }}
    }}
    return array_filter($result, function ($value) use ($limit) {{
        return $value !== null && $value < $limit * 10;
    }});
}}
"""


def repeated_functions(size):
    parts, length, n = ["<?php\n"], 6, 0
    while length < size:
        text = FUNCTION.format(n=n)
        parts.append(text)
        length += len(text)
        n += 1
    return "".join(parts)


def written(folder, name, make):
    """The folder holding one generated file, written once."""
    path = os.path.join(folder, name)
    os.makedirs(path, exist_ok=True)
    source = os.path.join(path, name + ".php")
    if not os.path.exists(source):
        with open(source + ".part", "w") as out:
            out.write(make())
        os.replace(source + ".part", source)
    return path


def source_bytes(roots):
    total = 0
    for root in roots:
        for folder, _, files in os.walk(root):
            paths = (os.path.join(folder, f) for f in files if f.endswith(".php"))
            total += sum(os.path.getsize(p) for p in paths if os.path.isfile(p))
    return total


def measure(command, log_path):
    """Wall seconds, peak MB of the process tree, exit status, first line on standard error."""
    with open(log_path, "w") as log:
        start = time.monotonic()
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.PIPE, text=True)
        peak = 0
        while process.poll() is None:
            peak = max(peak, tree_peak.tree_kb(process.pid))
            time.sleep(0.02)
        seconds = time.monotonic() - start
        err = process.stderr.read()
    first = next((line for line in err.splitlines() if line.strip()), "")
    return {"seconds": seconds, "peak": peak / 1024, "status": process.returncode, "message": first}


def tools(kindred, work, extra):
    """The commands to run on some roots, by tool name."""
    def run_kindred(roots, options=()):
        out = os.path.join(work, "out-kindred")
        shutil.rmtree(out, ignore_errors=True)
        return [kindred, "scan", *options, "-o", out, *roots]

    def run_phpcpd(roots):
        return ["phpcpd", *roots]

    def run_jscpd(roots):
        out = os.path.join(work, "out-jscpd")
        shutil.rmtree(out, ignore_errors=True)
        return [JSCPD, "--format", "php", "--max-size", "1gb", "--silent", "--reporters", "json", "--output", out,
                *roots]

    found = {"kindred": run_kindred}
    if extra:
        found["kindred --max-memory 4G"] = lambda roots: run_kindred(roots, ["--max-memory", "4G"])
    if shutil.which("phpcpd"):
        found["phpcpd"] = run_phpcpd
    if os.path.exists(JSCPD):
        found["jscpd"] = run_jscpd
    return found


def cases(work, wanted):
    inputs = os.path.join(work, "inputs")
    listed = []
    if "nested" in wanted:
        for levels in (10000, 20000, 40000, 100000):
            name = f"nested-{levels}"
            listed.append((name, [written(inputs, name, lambda n=levels: memory_cases.nested_ifs(n))], False))
    if "functions" in wanted:
        for megabytes in (8, 50):
            name = f"functions-{megabytes}mb"
            listed.append((name, [written(inputs, name, lambda m=megabytes: repeated_functions(m * 1000 * 1000))],
                           False))
    if "memory" in wanted:
        roots = [written(inputs, "functions-8mb", lambda: repeated_functions(8 * 1000 * 1000)),
                 written(inputs, "nested-20000", lambda: memory_cases.nested_ifs(20000))]
        if os.path.isdir(WORDPRESS):
            roots.append(WORDPRESS)
        listed.append(("mixed, --max-memory", roots, True))
    return listed


def verdict(row, peer, size):
    if row["status"] != 0 or peer is None:
        return ""
    fast = row["seconds"] <= 2 * peer["seconds"]
    small = row["peak"] <= max(peer["peak"], 100 * size / 2**20)
    return ("time ok" if fast else "TIME OVER") + ", " + ("memory ok" if small else "MEMORY OVER")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kindred", default=os.path.join(HERE, "..", "build", "bin", "kindred"))
    parser.add_argument("--work", default="/tmp/kindred-slow-inputs")
    parser.add_argument("--cases", default="nested,functions,memory")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    print("| case | source MB | tool | status | time | peak MB (tree) | bytes/source byte | against the target |")
    print("|---|---|---|---|---|---|---|---|")
    for name, roots, extra in cases(args.work, set(args.cases.split(","))):
        size = source_bytes(roots)
        rows = {}
        for tool, command in tools(os.path.abspath(args.kindred), args.work, extra).items():
            rows[tool] = measure(command(roots), os.path.join(args.work, tool.split()[0] + ".log"))
        for tool, row in rows.items():
            status = str(row["status"]) + (f" ({row['message']})" if row["status"] != 0 and row["message"] else "")
            against = verdict(row, rows.get("phpcpd"), size) if tool == "kindred" else ""
            if tool != "kindred" and tool.startswith("kindred") and rows["kindred"]["seconds"] > 0:
                against = f"{row['seconds'] / rows['kindred']['seconds']:.2f} x the time without the limit"
            print(f"| {name} | {size / 1e6:.1f} | {tool} | {status} | {row['seconds']:.2f} s | {row['peak']:.0f} | "
                  f"{row['peak'] * 2**20 / max(size, 1):.0f} | {against} |", flush=True)


if __name__ == "__main__":
    main()
