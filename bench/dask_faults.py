#!/usr/bin/python3
"""The faults a cluster has, on the five corpora, on this machine.

    bench/dask_faults.py KINDRED WORK-FOLDER

Each fault runs on a fresh cluster (a scheduler and 3 worker processes of
2 threads, no nannies, their temporary folder WORK/tmp): a `kindred stage`
command killed from outside as an out-of-memory killer would, a worker
killed while its command runs, workers with a memory limit, files and a
folder nobody may read, a worker that cannot read a root, the scheduler
killed. Prints a Markdown table: what was done, the scan's status, its
lines (standard error but the progress; the "not scanned" lines), what is
left on disk once it ends (entries in the temporary folder, the output
folder, stage commands still running) and whether report.json but its
`run` object equals the local scan's. The table goes to WORK/faults.md.

Run as root: the cases that need a file some process cannot read run those
processes as nobody (mode bits do not stop root).
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import psutil

from dask_scan import CORPORA, free_port

PYTHON = "/usr/bin/python3"
AS_NOBODY = ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"]


class Cluster:
    def __init__(self, tmp, worker_options=(), as_user=(), workers=3):
        port = free_port()
        self.address = f"tcp://127.0.0.1:{port}"
        self.environment = dict(os.environ, DASK_LOGGING__DISTRIBUTED="error", TMPDIR=tmp, HOME=tmp)
        self.scheduler = subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", str(port),
             "--dashboard-address", ":0"], env=self.environment, stderr=subprocess.DEVNULL)
        self.workers = [subprocess.Popen(
            [*as_user, PYTHON, "-m", "distributed.cli.dask_worker", self.address, "--nthreads", "2", "--no-nanny",
             "--host", "127.0.0.1", "--no-dashboard", *worker_options], env=self.environment,
            stderr=subprocess.DEVNULL, cwd="/") for _ in range(workers)]
        from distributed import Client

        with Client(self.address, timeout=30) as client:
            client.wait_for_workers(workers, timeout=120)

    def stage_commands(self, stage):
        """The running `kindred stage STAGE` commands of the workers, with their worker."""
        found = []
        for worker in self.workers:
            try:
                for child in psutil.Process(worker.pid).children():
                    if child.cmdline()[1:3] == ["stage", stage]:
                        found.append((worker, child))
            except psutil.Error:
                pass
        return found

    def stop(self):
        # A worker whose scheduler goes at the same moment may hang in its
        # goodbyes (seen once, with workers run as nobody): killed after 10 s.
        everyone = self.workers + [self.scheduler]
        for process in everyone:
            process.terminate()
        still = [process for process in everyone if not wait_quietly(process, 10)]
        for process in still:
            process.kill()
            process.wait()


def wait_quietly(process, seconds):
    try:
        process.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


class Watcher(threading.Thread):
    """Acts on the stage's commands as they appear (every 5 ms), `times` times."""

    def __init__(self, cluster, stage, action, times=1):
        super().__init__(daemon=True)
        self.cluster, self.stage, self.action, self.times = cluster, stage, action, times
        self.seen, self.running, self.notes = set(), True, []

    def run(self):
        while self.running and len(self.seen) < self.times:
            for worker, command in self.cluster.stage_commands(self.stage):
                if command.pid not in self.seen and len(self.seen) < self.times:
                    self.seen.add(command.pid)
                    self.notes.append(self.action(worker, command))
            time.sleep(0.005)


def kill_command(worker, command):
    command.send_signal(signal.SIGKILL)


def commands_left(tmp):
    """Stage commands still running on records under tmp."""
    left = 0
    for process in psutil.process_iter(["cmdline"]):
        line = process.info["cmdline"] or []
        if line[1:2] == ["stage"] and any(word.startswith(tmp) for word in line):
            left += 1
    return left


def disk_left(tmp, out):
    """What the run left: kindred's entries in tmp (with the bytes under
    them) and the output folder, or a fresh one beside it."""
    entries, size = 0, 0
    for name in os.listdir(tmp):
        if not name.startswith("kindred-"):
            continue
        entries += 1
        for folder, _, files in os.walk(os.path.join(tmp, name)):
            for file in files:
                try:
                    size += os.path.getsize(os.path.join(folder, file))
                except OSError:
                    pass
        entries += sum(len(folders) for _, folders, _ in os.walk(os.path.join(tmp, name)))
    parent, base = os.path.split(out)
    partial = [name for name in os.listdir(parent) if name.startswith(f".{base}.part-")]
    report = "report" if os.path.exists(os.path.join(out, "report.json")) else "no report"
    return entries, size, report + (f", {len(partial)} partial" if partial else "")


def comparable(folder):
    with open(os.path.join(folder, "report.json")) as data:
        report = json.load(data)
    report.pop("run")
    return report


def lines_of(run_stderr, run_stdout):
    said = [line for line in run_stderr.splitlines() if not line.startswith("kindred scan: ")]
    said += [line for line in run_stdout.splitlines() if line.startswith("not scanned: ")]
    return said


def scan(kindred, cluster, roots, out, cwd, as_user=()):
    return subprocess.Popen([*as_user, kindred, "scan", "--scheduler", cluster.address, "-o", out, *roots],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=cwd,
                            env=cluster.environment)


class Bench:
    def __init__(self, kindred, work):
        self.kindred, self.work = kindred, work
        self.tmp = os.path.join(work, "tmp")
        self.project = os.path.join(work, "project")
        self.rows = []

    def prepare(self):
        os.makedirs(self.tmp, exist_ok=True)
        for folder in self.work, self.tmp:
            os.chmod(folder, 0o1777)
        if not os.path.isdir(self.project):
            for corpus in CORPORA:
                # Debian's links into other packages lead nowhere here: the
                # local scan would list them and end with status 2.
                shutil.copytree(corpus, os.path.join(self.project, os.path.basename(corpus)),
                                ignore_dangling_symlinks=True)
        self.roots = sorted(os.listdir(self.project))
        local = os.path.join(self.work, "local")
        subprocess.run([self.kindred, "scan", "-o", local, *self.roots], cwd=self.project, check=True,
                       stdout=subprocess.DEVNULL)
        self.expected = comparable(local)

    def fresh(self, name):
        shutil.rmtree(os.path.join(self.work, name), ignore_errors=True)
        for entry in os.listdir(self.tmp):
            shutil.rmtree(os.path.join(self.tmp, entry), ignore_errors=True)
        return os.path.join(self.work, name)

    def row(self, fault, done, cluster, driver, out, expected=None, cwd=None):
        stdout, stderr = driver.communicate(timeout=600)
        cluster.stop()
        time.sleep(0.5)
        # Left on disk and running once the cluster is stopped too: the
        # reapers of the workers that ended have run.
        left_running = commands_left(self.tmp)
        entries, size, report = disk_left(self.tmp, out)
        expected = self.expected if expected is None else expected
        identical = comparable(out) == expected if report.startswith("report") else None
        self.rows.append({"fault": fault, "done": done, "status": driver.returncode,
                          "lines": lines_of(stderr, stdout), "tmp_entries": entries, "tmp_bytes": size,
                          "output": report, "commands_left": left_running, "identical": identical})
        print(json.dumps(self.rows[-1]), flush=True)

    def killed_commands(self, stage, times):
        out = self.fresh(f"killed-{stage}-{times}")
        cluster = Cluster(self.tmp)
        watcher = Watcher(cluster, stage, kill_command, times)
        watcher.start()
        driver = scan(self.kindred, cluster, self.roots, out, self.project)
        driver.wait()
        watcher.running = False
        self.row(f"`stage {stage}` killed (SIGKILL from outside), {'once' if times == 1 else f'{times} times'}",
                 f"{len(watcher.seen)} commands killed", cluster, driver, out)

    def killed_worker(self):
        out = self.fresh("killed-worker")
        cluster = Cluster(self.tmp)
        during = {}

        def kill_worker(worker, command):
            worker.send_signal(signal.SIGKILL)
            killed = time.monotonic()
            while command.is_running() and command.status() != psutil.STATUS_ZOMBIE and time.monotonic() < killed + 5:
                time.sleep(0.01)
            during["ran on"] = time.monotonic() - killed
            worker.wait()

        watcher = Watcher(cluster, "classes", kill_worker)
        watcher.start()
        driver = scan(self.kindred, cluster, self.roots, out, self.project)
        driver.wait()
        watcher.join()
        self.row("a worker killed (SIGKILL) while its `stage classes` runs",
                 f"its command ended {during.get('ran on', 0):.2f} s after the worker was killed", cluster, driver, out)

    def memory_limit(self):
        out = self.fresh("memory-limit")
        cluster = Cluster(self.tmp, ["--memory-limit", "4GiB"])
        watcher = Watcher(cluster, "classes", lambda worker, command: " ".join(command.cmdline()[-2:]))
        # (read as the command starts: it is a few seconds long)
        watcher.start()
        driver = scan(self.kindred, cluster, self.roots, out, self.project)
        driver.wait()
        watcher.join(timeout=1)
        self.row("workers of 4 GiB (Dask's memory_limit)", f"the classes command ran with {watcher.notes}",
                 cluster, driver, out)

    def unreadable(self):
        """A file and a folder nobody may read, the scans run as nobody."""
        project = os.path.join(self.work, "unreadable")
        if not os.path.isdir(project):
            shutil.copytree(os.path.join(self.project, "wordpress"), project, symlinks=True)
            os.chmod(os.path.join(project, "wp-admin/includes"), 0)
            os.chmod(os.path.join(project, "wp-login.php"), 0)
        local = self.fresh("unreadable-local")
        alone = subprocess.run([*AS_NOBODY, self.kindred, "scan", "-o", local, "unreadable"], cwd=self.work,
                               capture_output=True, text=True, env=dict(os.environ, HOME=self.tmp))
        out = self.fresh("unreadable-cluster")
        cluster = Cluster(self.tmp, as_user=AS_NOBODY)
        driver = scan(self.kindred, cluster, ["unreadable"], out, self.work, AS_NOBODY)
        self.row("wordpress with wp-admin/includes and wp-login.php unreadable (mode 0, run as nobody)",
                 f"the local scan: status {alone.returncode}, {lines_of(alone.stderr, alone.stdout)}", cluster, driver,
                 out, expected=comparable(local))

    def hidden_root(self):
        """A root the driver reads and the workers (nobody) cannot."""
        hidden = os.path.join(self.work, "hidden")
        if not os.path.isdir(hidden):
            os.mkdir(hidden, 0o700)
            shutil.copytree(os.path.join(self.project, "League"), os.path.join(hidden, "League"), symlinks=True)
        out = self.fresh("hidden-out")
        cluster = Cluster(self.tmp, as_user=AS_NOBODY)
        driver = scan(self.kindred, cluster, [os.path.join(hidden, "League"), *self.roots], out, self.project)
        self.row("workers (nobody) that cannot read one root (in a folder of mode 700)", "", cluster, driver, out)

    def lost_scheduler(self):
        out = self.fresh("lost-scheduler")
        cluster = Cluster(self.tmp)
        watcher = Watcher(cluster, "classes", lambda worker, command: cluster.scheduler.kill())
        watcher.start()
        driver = scan(self.kindred, cluster, self.roots, out, self.project)
        driver.wait()
        self.row("the scheduler killed (SIGKILL) while `stage classes` runs", "", cluster, driver, out)

    def table(self):
        lines = ["| fault | what was done | status | lines | left on disk | commands left | report.json but `run` |",
                 "|---|---|---|---|---|---|---|"]
        for row in self.rows:
            said = "<br>".join(row["lines"]) or "(none)"
            disk = f"{row['tmp_entries']} entries, {row['tmp_bytes'] / 1e6:.1f} MB; {row['output']}"
            same = {None: "no report", True: "identical", False: "DIFFERS"}[row["identical"]]
            lines.append(f"| {row['fault']} | {row['done']} | {row['status']} | {said} | {disk} | "
                         f"{row['commands_left']} | {same} |")
        return "\n".join(lines) + "\n"


def main(args):
    kindred, work = os.path.abspath(args[0]), os.path.abspath(args[1])
    bench = Bench(kindred, work)
    os.makedirs(work, exist_ok=True)
    bench.prepare()
    for stage, times in ("units", 1), ("classes", 1), ("classes", 3), ("verdicts", 1):
        bench.killed_commands(stage, times)
    bench.killed_worker()
    bench.memory_limit()
    if os.getuid() == 0:
        bench.unreadable()
        bench.hidden_root()
    bench.lost_scheduler()
    table = bench.table()
    sys.stdout.write(table)
    with open(os.path.join(work, "faults.md"), "w") as out:
        out.write(table)


if __name__ == "__main__":
    main(sys.argv[1:])
