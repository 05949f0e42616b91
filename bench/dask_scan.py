#!/usr/bin/python3
"""kindred scan on a Dask cluster beside a local scan, on this machine.

    bench/dask_scan.py KINDRED WORK-FOLDER [same] [scaling] [memory] [single]

same:    the five corpora, a cluster of 4 workers of 2 threads against
         `kindred scan -j 8`: report.json (but its run object), report.sarif
         and clusters.txt must be equal.
scaling: 4 renamed copies of the five corpora side by side; `kindred scan
         -j 2`, then clusters of 1, 2, 4 and 8 workers of 2 threads.
memory:  the largest worker's peak memory (its process and the stage
         commands it runs) at 1 copy and at 4 copies, 4 workers.
single:  4 renamed copies of WordPress (the links that lead nowhere left out), clusters of 1 and 8 workers of one
         thread in 3 interleaved rounds, and 8 workers on 1 copy: the
         speed-up, and the largest worker's and the driver's peak memory
         at 1 and at 4 copies.

The cluster is a scheduler and worker processes started here, without
nannies, so that each worker's process tree is known; memory is sampled
every 0.1 s as the RSS summed over each tree. The load average at the start
of each run is printed beside it: other jobs share the machine.
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

import psutil

PYTHON = "/usr/bin/python3"
CORPORA = ["/work/corpus/x/wordpress/usr/share/wordpress"] + [
    f"/work/corpus/x/{package}/usr/share/php/{name}" for package, name in (
        ("composer", "Composer"), ("php-laravel-framework", "Illuminate"), ("php-league-commonmark", "League"),
        ("phpunit", "PHPUnit"))]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def tree_rss(process):
    try:
        total = process.memory_info().rss
        for child in process.children(recursive=True):
            try:
                total += child.memory_info().rss
            except psutil.Error:
                pass
        return total
    except psutil.Error:
        return 0


class Sampler(threading.Thread):
    """Peak RSS of each process tree, sampled until stopped."""

    def __init__(self, pids):
        super().__init__(daemon=True)
        self.processes = [psutil.Process(pid) for pid in pids]
        self.peaks = [0] * len(pids)
        self.running = True

    def run(self):
        while self.running:
            for i, process in enumerate(self.processes):
                self.peaks[i] = max(self.peaks[i], tree_rss(process))
            time.sleep(0.1)

    def stop(self):
        self.running = False
        self.join()
        return self.peaks


class Cluster:
    def __init__(self, workers, threads):
        port = free_port()
        self.address = f"tcp://127.0.0.1:{port}"
        quiet = dict(os.environ, DASK_LOGGING__DISTRIBUTED="error")
        self.scheduler = subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", str(port),
             "--dashboard-address", ":0"], env=quiet, stderr=subprocess.DEVNULL)
        self.workers = [subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_worker", self.address, "--nthreads", str(threads), "--no-nanny",
             "--host", "127.0.0.1", "--no-dashboard", "--memory-limit", "0"], env=quiet, stderr=subprocess.DEVNULL)
            for _ in range(workers)]
        from distributed import Client

        with Client(self.address, timeout=30) as client:
            client.wait_for_workers(workers, timeout=120)
        if self.scheduler.poll() is not None:
            sys.exit(f"the scheduler at {self.address} ended with status {self.scheduler.returncode}")

    def stop(self):
        for process in self.workers + [self.scheduler]:
            process.terminate()
        for process in self.workers + [self.scheduler]:
            process.wait()


def load():
    return os.getloadavg()[0]


def timed(command, watched=(), statuses=(0,)):
    """Wall time, the peak RSS of each watched tree and of the command's own
    tree, the command's status (one of statuses, or the bench stops) and its
    standard error."""
    started, load_before = time.monotonic(), load()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    sampler = Sampler([process.pid, *watched])
    sampler.start()
    errors = process.stderr.read()
    status = process.wait()
    peaks = sampler.stop()
    if status not in statuses:
        sys.exit(f"{' '.join(command)} ended with status {status}: {errors[-2000:]}")
    return {"seconds": time.monotonic() - started, "load": load_before, "own_peak_mb": peaks[0] / 2**20,
            "worker_peaks_mb": [peak / 2**20 for peak in peaks[1:]], "status": status, "stderr": errors}


def comparable(folder):
    def read(name):
        with open(os.path.join(folder, name), "rb") as data:
            return data.read()

    report = json.loads(read("report.json"))
    report.pop("run")
    return report, read("report.sarif"), read("clusters.txt")


STAGE_LINE = re.compile(r"kindred scan: (\w+): (\d+) tasks, ([\d.]+)s, largest task (\d+) MB, ([\d.]+) MB of records out")


def stages_of(stderr):
    return {m[1]: {"tasks": int(m[2]), "seconds": float(m[3]), "task_peak_mb": int(m[4]), "records_mb": float(m[5])}
            for m in STAGE_LINE.finditer(stderr)}


def source_mb(roots):
    total = 0
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                if name.endswith(".php") and os.path.isfile(path):
                    total += os.path.getsize(path)
    return total / 1e6


def on_cluster(kindred, roots, out, workers, threads=2):
    cluster = Cluster(workers, threads)
    try:
        run = timed([kindred, "scan", "-v", "--scheduler", cluster.address, "-o", out, *roots],
                    [worker.pid for worker in cluster.workers])
    finally:
        cluster.stop()
    run["stages"] = stages_of(run.pop("stderr"))
    return run


def local(kindred, roots, out, jobs):
    run = timed([kindred, "scan", "-v", "-j", str(jobs), "-o", out, *roots])
    run.pop("stderr")
    return run


def copies(work, count):
    """count renamed copies of the corpora, made once."""
    roots = []
    for c in range(1, count + 1):
        for corpus in CORPORA:
            target = os.path.join(work, f"copy{c}", os.path.basename(corpus))
            if not os.path.isdir(target):
                shutil.copytree(corpus, target, symlinks=True)
            roots.append(target)
    return roots


def same(kindred, work):
    size = source_mb(CORPORA)
    alone = local(kindred, CORPORA, os.path.join(work, "same-local"), 8)
    distributed = on_cluster(kindred, CORPORA, os.path.join(work, "same-cluster"), 4)
    equal = comparable(os.path.join(work, "same-local")) == comparable(os.path.join(work, "same-cluster"))
    return {"source_mb": size, "local_j8": alone, "cluster_4x2": distributed, "equal": equal}


def scaling(kindred, work):
    roots = copies(work, 4)
    result = {"source_mb": source_mb(roots), "local_j2": local(kindred, roots, os.path.join(work, "scale-local"), 2)}
    for workers in (1, 2, 4, 8):
        result[f"cluster_{workers}x2"] = on_cluster(kindred, roots, os.path.join(work, f"scale-{workers}"), workers)
    return result


def memory(kindred, work):
    one = on_cluster(kindred, copies(work, 1)[:len(CORPORA)], os.path.join(work, "memory-1"), 4)
    four = on_cluster(kindred, copies(work, 4), os.path.join(work, "memory-4"), 4)
    return {"one_copy": one, "four_copies": four,
            "ratio": max(four["worker_peaks_mb"]) / max(one["worker_peaks_mb"])}


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def single(kindred, work, rounds=3):
    corpus = CORPORA[0]
    roots = [os.path.join(work, f"app{c}") for c in range(1, 5)]
    for root in roots:
        if not os.path.isdir(root):
            # Debian's links into other packages lead nowhere here: a scan
            # that lists them ends with status 2.
            shutil.copytree(corpus, root, ignore_dangling_symlinks=True)
    runs = {"1x1": [], "8x1": []}
    for _ in range(rounds):
        for workers in (1, 8):
            runs[f"{workers}x1"].append(
                on_cluster(kindred, roots, os.path.join(work, f"single-{workers}"), workers, threads=1))
    one_copy = on_cluster(kindred, roots[:1], os.path.join(work, "single-one-copy"), 8, threads=1)
    seconds = {name: median([run["seconds"] for run in rounds_of]) for name, rounds_of in runs.items()}
    largest = median([max(run["worker_peaks_mb"]) for run in runs["8x1"]])
    driver = median([run["own_peak_mb"] for run in runs["8x1"]])
    return {"source_mb": source_mb(roots), "runs": runs, "one_copy_8x1": one_copy, "median_seconds": seconds,
            "speed_up": seconds["1x1"] / seconds["8x1"],
            "largest_worker_mb": {"one_copy": max(one_copy["worker_peaks_mb"]), "four_copies": largest},
            "driver_mb": {"one_copy": one_copy["own_peak_mb"], "four_copies": driver}}


def main(args):
    kindred, work = os.path.abspath(args[0]), os.path.abspath(args[1])
    parts = args[2:] or ["same", "scaling", "memory"]
    os.makedirs(work, exist_ok=True)
    results = {}
    for part in parts:
        results[part] = {"same": same, "scaling": scaling, "memory": memory, "single": single}[part](kindred, work)
        print(json.dumps({part: results[part]}, indent=1), flush=True)
    with open(os.path.join(work, "results.json"), "w") as out:
        json.dump(results, out, indent=1)


if __name__ == "__main__":
    main(sys.argv[1:])
