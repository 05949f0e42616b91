#!/usr/bin/python3
"""Every PHP file Debian ships, scanned on a Dask cluster of this machine.

    bench/debian_php.py KINDRED CACHE [fetch] [scan] [local] [peers] [copies] [--top N]
                        [--workers W] [--threads T]

fetch:  the archive's Contents indexes (Contents-all and Contents-amd64 of
        each suite and component the machine's apt sources hold for binary
        packages, checked against the Release files apt has verified), the
        packages holding a .php file, each fetched with `apt-get download`
        into CACHE/debs (kept between runs) and unpacked with `dpkg -x` into
        CACHE/tree/PACKAGE. Packages that cannot be fetched or unpacked are
        listed in CACHE/failed.txt. --top N takes the N packages with the
        most .php files only.
scan:   `kindred scan -v --include-vendor` over CACHE/tree on a cluster of W
        workers (default 7) of T threads (default 2), started as
        bench/dask_scan.py starts one; time, records moved per stage, the
        largest worker's memory and the driver's (the kindred command's
        tree), into CACHE/results.json.
local:  the same scan by `kindred scan -j W*T` alone, and whether its
        report.json (but its run object), report.sarif and clusters.txt are
        the cluster's.
peers:  `phpcpd --min-tokens 30` and `jscpd --min-tokens 30 --format php`
        over the same tree: time and the peak of the process tree, each
        stopped past 20 minutes or 8 GiB.
copies: the classes whose copies lie in two packages or more, from
        CACHE/out/report.json: the package pairs by the lines of code both
        hold, largest first (what a security team tracks as embedded copies).

The machine's apt setup is left as it is: the indexes are read with curl
from the archive the sources name, into CACHE.
"""

import collections
import glob
import gzip
import hashlib
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dask_scan  # noqa: E402

ARCHITECTURES = ("all", "amd64")
BATCH = 40  # packages per apt-get download; a batch that fails is fetched one by one


def binary_releases():
    """(Base-URI, component, the local Release file) of each deb source."""
    listing = subprocess.run(["apt-get", "indextargets", "--format", "$(BASE_URI) $(COMPONENT) $(TARGET_OF)"],
                             capture_output=True, text=True, check=True).stdout
    releases = set()
    for line in listing.splitlines():
        base, component, kind = line.split()
        if kind == "deb":
            releases.add((base, component))
    return sorted(releases)


def release_file(base):
    """apt's own copy of the suite's InRelease: its name is the URI's, less the scheme."""
    name = re.sub(r"^\w+://", "", base).rstrip("/").replace("/", "_")
    return f"/var/lib/apt/lists/{name}_InRelease"


def listed_hashes(release):
    """SHA256 and size of each file the Release lists."""
    hashes, inside = {}, False
    with open(release, errors="replace") as text:
        for line in text:
            if not line.startswith(" "):
                inside = line.startswith("SHA256:")
                continue
            if inside:
                digest, size, name = line.split()
                hashes[name] = (digest, int(size))
    return hashes


def fetch_contents(cache):
    paths = []
    for base, component in binary_releases():
        hashes = listed_hashes(release_file(base))
        for architecture in ARCHITECTURES:
            key = f"{component}/Contents-{architecture}.gz"
            if key not in hashes:
                continue
            path = os.path.join(cache, "contents", re.sub(r"\W+", "_", base + key))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if not os.path.exists(path) or sha256(path) != hashes[key][0]:
                subprocess.run(["curl", "-sSf", "-o", path, base + key], check=True)
                if sha256(path) != hashes[key][0]:
                    sys.exit(f"debian_php: {base + key} does not match its Release file")
            paths.append(path)
    return paths


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def php_packages(contents):
    """Package name -> number of .php files, over every Contents index."""
    files = collections.defaultdict(set)
    for path in contents:
        with gzip.open(path, "rt", errors="replace") as lines:
            for line in lines:
                name, _, owners = line.rstrip("\n").rpartition(" ")
                name = name.rstrip()
                if not name.endswith(".php"):
                    continue
                for owner in owners.split(","):
                    files[owner.rsplit("/", 1)[-1]].add(name)
    return {package: len(names) for package, names in files.items()}


def fetched(debs, package):
    return glob.glob(os.path.join(debs, glob.escape(package) + "_*.deb"))


def download(debs, packages):
    """apt-get download in batches; a failed batch one package at a time.
    The packages that could not be fetched."""
    wanted = [package for package in packages if not fetched(debs, package)]
    failed = []
    for start in range(0, len(wanted), BATCH):
        batch = wanted[start:start + BATCH]
        if apt_download(debs, batch):
            continue
        for package in batch:
            if not fetched(debs, package) and not apt_download(debs, [package]):
                failed.append(package)
    return failed


def apt_download(debs, packages):
    done = subprocess.run(["apt-get", "download", "-q", *packages], cwd=debs, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    return done.returncode == 0


def unpack(debs, tree, packages):
    failed = []
    for package in packages:
        target = os.path.join(tree, package)
        found = fetched(debs, package)
        if os.path.isdir(target) or not found:
            continue
        partial = target + ".part"
        subprocess.run(["rm", "-rf", partial])
        if subprocess.run(["dpkg", "-x", sorted(found)[-1], partial]).returncode == 0:
            os.rename(partial, target)
        else:
            failed.append(package)
    return failed


def fetch(cache, top):
    counts = php_packages(fetch_contents(cache))
    packages = sorted(counts, key=lambda p: (-counts[p], p))[:top]
    debs, tree = os.path.join(cache, "debs"), os.path.join(cache, "tree")
    os.makedirs(debs, exist_ok=True)
    os.makedirs(tree, exist_ok=True)
    not_fetched = download(debs, packages)
    not_unpacked = unpack(debs, tree, packages)
    with open(os.path.join(cache, "packages.txt"), "w") as listing:
        listing.writelines(f"{counts[p]} {p}\n" for p in packages)
    with open(os.path.join(cache, "failed.txt"), "w") as listing:
        listing.writelines(f"{p} not fetched\n" for p in not_fetched)
        listing.writelines(f"{p} not unpacked\n" for p in not_unpacked)
    return {"packages_listed": len(packages), "php_files_listed": sum(counts[p] for p in packages),
            "not_fetched": not_fetched, "not_unpacked": not_unpacked,
            "debs_mb": sum(os.path.getsize(path) for path in glob.glob(os.path.join(debs, "*.deb"))) / 1e6}


SCAN_OPTIONS = ["-v", "--include-vendor"]
# A package unpacked alone holds links into folders of the installed system
# (/etc, /var/lib) that lead nowhere here, and a few files that are not PHP
# (templates, examples): both are listed as not scanned, status 2.
STATUSES = (0, 2)


def roots_of(cache):
    tree = os.path.join(cache, "tree")
    return sorted(os.path.join(tree, name) for name in os.listdir(tree) if not name.endswith(".part"))


def scan(kindred, cache, workers, threads):
    tree, out = os.path.join(cache, "tree"), os.path.join(cache, "out")
    roots = roots_of(cache)
    started = time.time()
    cluster = dask_scan.Cluster(workers, threads)
    try:
        run = dask_scan.timed([kindred, "scan", *SCAN_OPTIONS, "--scheduler", cluster.address, "-o", out, tree],
                              [worker.pid for worker in cluster.workers], STATUSES)
    finally:
        cluster.stop()
    stages = dask_scan.stages_of(run.pop("stderr"))
    return {"started": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(started)), "packages": len(roots),
            "source_mb": dask_scan.source_mb(roots), "workers": workers, "threads": threads,
            "seconds": run["seconds"], "status": run["status"], "load": run["load"],
            "driver_peak_mb": run["own_peak_mb"], "largest_worker_mb": max(run["worker_peaks_mb"]),
            "worker_peaks_mb": run["worker_peaks_mb"], "stages": stages,
            "records_moved_mb": sum(stage["records_mb"] for stage in stages.values())}


def local(kindred, cache, jobs):
    """The same scan on this machine alone, and whether its findings are the cluster's."""
    tree, out = os.path.join(cache, "tree"), os.path.join(cache, "out-local")
    run = dask_scan.timed([kindred, "scan", *SCAN_OPTIONS, "-j", str(jobs), "-o", out, tree], (), STATUSES)
    equal = dask_scan.comparable(out) == dask_scan.comparable(os.path.join(cache, "out"))
    return {"jobs": jobs, "seconds": run["seconds"], "status": run["status"], "load": run["load"],
            "peak_mb": run["own_peak_mb"], "same_as_cluster": equal}


JSCPD = os.environ.get("JSCPD", "/work/corpus/npm/node_modules/.bin/jscpd")
# A peer past either bound is stopped and the row says so: the machine is
# shared, and jscpd's tree passed 19 GB on this tree before it was stopped.
PEER_SECONDS = 1200
PEER_MEMORY = 8 << 30


def bounded(command):
    """Wall time, the peak RSS of the command's tree, its status, and what stopped it."""
    started, load_before = time.monotonic(), os.getloadavg()[0]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    watched, peak, stopped = dask_scan.psutil.Process(process.pid), 0, None
    while process.poll() is None:
        peak = max(peak, dask_scan.tree_rss(watched))
        if stopped is None and (peak > PEER_MEMORY or time.monotonic() - started > PEER_SECONDS):
            stopped = f"stopped past {PEER_MEMORY >> 30} GiB" if peak > PEER_MEMORY else \
                f"stopped after {PEER_SECONDS} s"
            os.killpg(process.pid, signal.SIGKILL)
        time.sleep(0.1)
    return {"seconds": time.monotonic() - started, "load": load_before, "peak_mb": peak / 2**20,
            "status": process.returncode, "stopped": stopped}


def peers(cache):
    """phpcpd and jscpd over the same tree, as the other benchmarks run them."""
    tree = os.path.join(cache, "tree")
    rows = {}
    for name, command in (("phpcpd --min-tokens 30", ["phpcpd", "--min-tokens", "30", tree]),
                          ("jscpd --min-tokens 30 --format php",
                           [JSCPD, "--min-tokens", "30", "--format", "php", "--silent", "--output",
                            os.path.join(cache, "jscpd"), tree])):
        rows[name] = bounded(command) if shutil.which(command[0]) else "not installed"
    return rows


def package_of(path, tree):
    return os.path.relpath(path, tree).split(os.sep, 1)[0]


def library_hint(clones, tree):
    """Where a package holds its copies: the deepest folder, in the package,
    that holds at least half of their lines (the library, when one dominates)."""
    folders, total = collections.Counter(), sum(clone["lineCount"] for clone in clones)
    for clone in clones:
        parts = os.path.relpath(clone["file"], tree).split(os.sep)[1:-1]
        for depth in range(1, len(parts) + 1):
            folders[os.sep.join(parts[:depth])] += clone["lineCount"]
    held = [folder for folder, lines in folders.items() if 2 * lines >= total]
    return max(held, key=lambda folder: (folder.count(os.sep), folders[folder]), default="")


def copies(cache, top=20):
    """Package pairs by the lines of code they both hold: for each class with
    copies in both, the smaller of the two packages' lines in it."""
    tree = os.path.join(cache, "tree")
    with open(os.path.join(cache, "out", "report.json")) as data:
        report = json.load(data)
    pairs = collections.defaultdict(lambda: {"classes": 0, "lines": 0, "kinds": collections.Counter(),
                                             "suspicious": 0, "clones": collections.defaultdict(list)})
    shared, kinds, suspicious = 0, collections.Counter(), 0
    for found in report["classes"]:
        by_package = collections.defaultdict(list)
        for clone in found["clones"]:
            by_package[package_of(clone["file"], tree)].append(clone)
        if len(by_package) < 2:
            continue
        shared += 1
        kinds[found["kind"]] += 1
        suspicious += found["suspicious"]
        lines = {package: sum(c["lineCount"] for c in clones) for package, clones in by_package.items()}
        for pair in itertools.combinations(sorted(by_package), 2):
            entry = pairs[pair]
            entry["classes"] += 1
            entry["kinds"][found["kind"]] += 1
            entry["suspicious"] += found["suspicious"]
            entry["lines"] += min(lines[pair[0]], lines[pair[1]])
            for package in pair:
                entry["clones"][package] += by_package[package]
    ranked = sorted(pairs.items(), key=lambda item: (-item[1]["lines"], item[0]))
    rows = [{"packages": list(pair), "classes": entry["classes"], "shared_lines": entry["lines"],
             "kinds": dict(entry["kinds"]), "suspicious": entry["suspicious"],
             "where": [library_hint(entry["clones"][package], tree) for package in pair]}
            for pair, entry in ranked[:top]]
    return {"classes": len(report["classes"]), "cross_package_classes": shared, "cross_package_kinds": dict(kinds),
            "cross_package_suspicious": suspicious, "package_pairs": len(pairs),
            "packages_sharing": len(set(p for pair in pairs for p in pair)), "files": report["files"],
            "lines": report["lines"], "duplicated_lines": report["duplicatedLines"],
            "failures": failure_kinds(report["failures"]), "top": rows}


def failure_kinds(failures):
    kinds = collections.Counter("syntax error" if "syntax error" in f["message"] else f["message"] for f in failures)
    return dict(kinds.most_common())


def main(args):
    kindred, cache = os.path.abspath(args[0]), os.path.abspath(args[1])
    top, workers, threads, parts, i = None, 7, 2, [], 2
    while i < len(args):
        if args[i] in ("--top", "--workers", "--threads"):
            value = int(args[i + 1])
            if args[i] == "--top":
                top = value
            elif args[i] == "--workers":
                workers = value
            else:
                threads = value
            i += 2
        else:
            parts.append(args[i])
            i += 1
    os.makedirs(cache, exist_ok=True)
    results_path = os.path.join(cache, "results.json")
    results = json.load(open(results_path)) if os.path.exists(results_path) else {}
    for part in parts or ["fetch", "scan", "local", "copies"]:
        if part == "fetch":
            results[part] = fetch(cache, top)
        elif part == "scan":
            results[part] = scan(kindred, cache, workers, threads)
        elif part == "peers":
            results[part] = peers(cache)
        elif part == "local":
            results[part] = local(kindred, cache, workers * threads)
        else:
            results[part] = copies(cache)
        print(json.dumps({part: results[part]}, indent=1), flush=True)
        with open(results_path, "w") as out:
            json.dump(results, out, indent=1)


if __name__ == "__main__":
    main(sys.argv[1:])
