#!/usr/bin/python3
"""kindred scan on a real Dask cluster: a scheduler and three worker
processes on 127.0.0.1, started and stopped here, against a local scan of
the example project (a suspicious class, a file that does not parse).

Usage: cluster_test.py KINDRED SOURCE-DIR. Exits 77 (skipped) without
python3-distributed."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SKIPPED = 77
PYTHON = "/usr/bin/python3"
KINDRED = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "kindred"
SOURCE = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "."
# Relative to the source folder, where the scans run: the workers, started
# elsewhere, must read them as the driver does.
PROJECT = ["examples", "testdata/scan/broken.php", "testdata/scan/accepted"]
DRIVER = os.path.join(SOURCE, "scan/dask/kindred_dask.py")
# Each task waits this long first, so that a worker can be killed while
# tasks still run.
TASK_DELAY = "0.5"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read(path):
    with open(path, "rb") as data:
        return data.read()


def comparable(folder):
    """What two scans of the same files must agree on: report.json but for
    its run object, report.sarif and clusters.txt."""
    report = json.loads(read(os.path.join(folder, "report.json")))
    report.pop("run")
    return report, read(os.path.join(folder, "report.sarif")), read(os.path.join(folder, "clusters.txt"))


# Run as root, the tests that need a file or folder some process cannot
# read run those processes as nobody (mode bits do not stop root).
AS_ANOTHER_USER = ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"] if os.getuid() == 0 else []


class Cluster:
    def __init__(self, workers, environment, worker_options=(), as_user=()):
        self.address = f"tcp://127.0.0.1:{free_port()}"
        quiet = dict(environment, DASK_LOGGING__DISTRIBUTED="error")
        port = self.address.rsplit(":", 1)[1]
        self.scheduler = subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", port,
             "--dashboard-address", ":0"], env=quiet, stderr=subprocess.DEVNULL)
        # Without a nanny, the process killed is the worker itself and stays dead.
        self.workers = [subprocess.Popen(
            [*as_user, PYTHON, "-m", "distributed.cli.dask_worker", self.address, "--nthreads", "1", "--no-nanny",
             "--host", "127.0.0.1", "--no-dashboard", *worker_options], env=quiet, stderr=subprocess.DEVNULL, cwd="/")
            for _ in range(workers)]
        self.wait_for_workers(workers)

    def wait_for_workers(self, count):
        from distributed import Client

        with Client(self.address, timeout=30) as client:
            client.wait_for_workers(count, timeout=60)

    def stop(self):
        for process in self.workers + [self.scheduler]:
            if process.poll() is None:
                process.terminate()
        for process in self.workers + [self.scheduler]:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class ScanOnCluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kindred-cluster-test-")
        cls.local = os.path.join(cls.folder, "local")
        subprocess.run([KINDRED, "scan", "-o", cls.local, *PROJECT], check=True, stdout=subprocess.DEVNULL, cwd=SOURCE)
        cls.expected = comparable(cls.local)
        environment = dict(os.environ, KINDRED_DASK_TASK_DELAY=TASK_DELAY)
        cls.cluster = Cluster(3, environment)

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        shutil.rmtree(cls.folder)

    def scan_command(self, out, *extra):
        return [KINDRED, "scan", "--scheduler", self.cluster.address, "-o", out, *extra, *PROJECT]

    def driver_at_stage(self, out, stage):
        """A scan on the cluster, once its progress reaches the stage."""
        driver = subprocess.Popen(self.scan_command(out), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                  cwd=SOURCE)
        for line in driver.stderr:
            if line.startswith("kindred scan: " + stage + ": "):
                break
        return driver

    def test_reports_equal_a_local_scans(self):
        out = os.path.join(self.folder, "distributed")
        run = subprocess.run(self.scan_command(out), capture_output=True, text=True, cwd=SOURCE)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(comparable(out), self.expected)
        report = json.loads(read(os.path.join(out, "report.json")))
        self.assertEqual(report["run"]["engine"], "dask")
        # The kindred-ignore comment travels in the stages' records.
        self.assertEqual(report["acceptedClasses"], 1)
        self.assertIn("kindred scan: verdicts: ", run.stderr)
        self.assertIn(" tasks, ", run.stderr)
        self.assertEqual([name for name in os.listdir(self.folder) if ".part-" in name], [])

    def test_php_and_c_in_one_run_equal_a_local_scan(self):
        # Each file goes through the stages by the language of its extension.
        local, out = os.path.join(self.folder, "local-c"), os.path.join(self.folder, "distributed-c")
        subprocess.run([KINDRED, "scan", "--ext", ".php,.c,.h", "-o", local, *PROJECT], check=True,
                       stdout=subprocess.DEVNULL, cwd=SOURCE)
        run = subprocess.run(self.scan_command(out, "--ext", ".php,.c,.h"), capture_output=True, text=True, cwd=SOURCE)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(comparable(out), comparable(local))
        report = json.loads(read(os.path.join(out, "report.json")))
        self.assertTrue(any(copy["file"].endswith("records.c") for c in report["classes"] if c["suspicious"]
                            for copy in c["clones"]))

    def test_a_file_the_stage_fails_on_is_listed_and_the_run_goes_on(self):
        # A program that dies as a crashing stage would, on the shards that
        # hold one file (but lists it as not scanned when asked to).
        crashing = os.path.join(self.folder, "crashing-kindred")
        with open(crashing, "w") as script:
            script.write("#!/bin/sh\n"
                         "case \"$*\" in *--not-scanned*) ;; *units*)\n"
                         "  grep -q invoice.php \"$3\" && kill -SEGV $$ ;;\nesac\n"
                         f"exec {KINDRED} \"$@\"\n")
        os.chmod(crashing, 0o755)
        out = os.path.join(self.folder, "crashing")
        run = subprocess.run([PYTHON, DRIVER, "--kindred", crashing, "--scheduler", self.cluster.address, "-o", out,
                              *PROJECT], capture_output=True, text=True, cwd=SOURCE)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("invoice.php: not scanned: the fragment stage failed on this file", run.stdout)
        failed = json.loads(read(os.path.join(out, "report.json")))["failures"]
        self.assertEqual(sorted(os.path.basename(failure["file"]) for failure in failed), ["broken.php", "invoice.php"])

    def test_an_interrupted_driver_leaves_no_report(self):
        out = os.path.join(self.folder, "interrupted")
        driver = self.driver_at_stage(out, "fragments")
        driver.send_signal(signal.SIGINT)
        self.assertIn("interrupted; no report written", driver.stderr.read())
        self.assertEqual(driver.wait(timeout=60), 128 + signal.SIGINT)
        # Neither the report nor the fresh folder (".interrupted.part-...") it was filling.
        self.assertEqual([name for name in os.listdir(self.folder) if "interrupted" in name], [])

    def test_zz_a_killed_worker_changes_nothing(self):
        # Runs last: the cluster keeps two workers after it.
        out = os.path.join(self.folder, "killed")
        driver = self.driver_at_stage(out, "verdicts")
        self.assertIsNone(driver.poll(), "the scan ended before a worker could be killed")
        self.cluster.workers[0].send_signal(signal.SIGKILL)
        driver.stderr.read()
        self.assertEqual(driver.wait(timeout=120), 0)
        self.assertEqual(comparable(out), self.expected)


def wrapper(path, before):
    """A kindred that runs the shell lines `before` first ($STAGE is the
    stage's name), then the real one."""
    with open(path, "w") as script:
        script.write(f'#!/bin/sh\nSTAGE="$2"\n{before}\nexec {KINDRED} "$@"\n')
    os.chmod(path, 0o755)
    return path


def lines_but_progress(text):
    return [line for line in text.splitlines() if not line.startswith("kindred scan: ")]


def gone(pid):
    """Whether the process has ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class FaultsOnCluster(unittest.TestCase):
    """Faults a cluster has: commands killed, workers killed, workers that
    cannot read the source, files nobody can read. Three workers of 2 GiB
    each, run by another user when the tests run as root."""

    @classmethod
    def setUpClass(cls):
        # Open to the other user: its workers write their records here.
        cls.folder = tempfile.mkdtemp(prefix="kindred-cluster-faults-")
        os.chmod(cls.folder, 0o1777)
        cls.temporary = os.path.join(cls.folder, "tmp")
        os.mkdir(cls.temporary)
        os.chmod(cls.temporary, 0o1777)
        subprocess.run([KINDRED, "scan", "-o", os.path.join(cls.folder, "local"), *PROJECT], check=True,
                       stdout=subprocess.DEVNULL, cwd=SOURCE)
        cls.expected = comparable(os.path.join(cls.folder, "local"))
        environment = dict(os.environ, KINDRED_DASK_TASK_DELAY=TASK_DELAY, TMPDIR=cls.temporary, HOME=cls.folder)
        cls.cluster = Cluster(3, environment, ["--memory-limit", "2GiB"], AS_ANOTHER_USER)

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        shutil.rmtree(cls.folder)

    def scan_with(self, kindred, out, *extra, roots=PROJECT):
        return subprocess.run([PYTHON, DRIVER, "--kindred", kindred, "--scheduler", self.cluster.address, "-o", out,
                               *extra, *roots], capture_output=True, text=True, cwd=SOURCE)

    def test_a_killed_command_runs_again_twice_at_most(self):
        # stage, times a command of it is killed, the status, the line on standard error
        cases = [("units", 3, 0, None), ("classes", 2, 0, None),
                 ("classes", 3, 2, "kindred: classes: stage classes ended with signal SIGKILL, 3 times"),
                 ("verdicts", 2, 0, None),
                 ("verdicts", 99, 2, "kindred: verdicts: stage verdicts ended with signal SIGKILL, 3 times")]
        for stage, kills, status, line in cases:
            with self.subTest(stage=stage, kills=kills):
                name = f"killed-{stage}-{kills}"
                slots = os.path.join(self.folder, name + ".slots")
                os.mkdir(slots)
                os.chmod(slots, 0o777)
                # Each kill takes a slot (mkdir is atomic), so that the kills are counted across the workers.
                killing = wrapper(os.path.join(self.folder, name), f'[ "$STAGE" = {stage} ] && for i in $(seq {kills})'
                                  f'; do mkdir {slots}/$i 2>/dev/null && kill -KILL $$; done')
                out = os.path.join(self.folder, name)
                run = self.scan_with(killing, out + ".out")
                self.assertEqual(run.returncode, status, run.stderr)
                if line is None:
                    self.assertEqual(comparable(out + ".out"), self.expected)
                else:
                    self.assertEqual(lines_but_progress(run.stderr), [line])
                    self.assertFalse(os.path.exists(out + ".out"))

    def test_commands_run_under_the_workers_memory_limit(self):
        log = os.path.join(self.folder, "commands.log")
        recording = wrapper(os.path.join(self.folder, "recording"), f'echo "$*" >> {log}')
        # The worker's limit, or the scan's when that is lower.
        for given, limit in ((), "2048M"), (("--max-memory", "1G"), "1G"), (("--max-memory", "3G"), "2048M"):
            with self.subTest(given=given):
                open(log, "w").close()
                os.chmod(log, 0o666)
                run = self.scan_with(recording, os.path.join(self.folder, "limited"), *given)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(log) as commands:
                    on_workers = [line.strip() for line in commands if line.split()[1] != "files"
                                  and line.split()[1] != "report"]
                self.assertTrue(on_workers)
                for command in on_workers:
                    self.assertEqual(re.findall(r"--max-memory (\S+)", command)[-1], limit, command)

    @unittest.skipUnless(os.getuid() == 0, "needs a folder that the driver reads and the workers cannot")
    def test_a_worker_that_cannot_read_a_root_fails_the_scan(self):
        hidden = tempfile.mkdtemp(prefix="kindred-hidden-")  # mode 700: the workers' user cannot enter it
        try:
            shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(hidden, "examples"))
            out = os.path.join(self.folder, "hidden")
            run = self.scan_with(KINDRED, out, roots=[hidden, *PROJECT])
        finally:
            shutil.rmtree(hidden)
        self.assertEqual(run.returncode, 2, run.stderr)
        lines = lines_but_progress(run.stderr)
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertRegex(lines[0], rf"^kindred: the worker at tcp://127\.0\.0\.1:\d+ cannot read {hidden}: "
                                   "Permission denied \(every worker must see the source under the driver's paths\)$")
        self.assertFalse(os.path.exists(out))

    @unittest.skipUnless(AS_ANOTHER_USER or os.getuid() != 0, "needs setpriv to read as another user")
    def test_unreadable_files_and_folders_as_a_local_scan_lists_them(self):
        project = os.path.join(self.folder, "unreadable")
        shutil.copytree(os.path.join(SOURCE, "examples"), project)
        os.mkdir(os.path.join(project, "locked"))
        shutil.copy(os.path.join(SOURCE, "examples/report.php"), os.path.join(project, "locked/copy.php"))
        shutil.copy(os.path.join(SOURCE, "examples/report.php"), os.path.join(project, "secret.php"))
        for path in os.path.join(project, "locked"), os.path.join(project, "secret.php"):
            os.chmod(path, 0)
        scans = {}
        for engine, extra in ("local", []), ("cluster", ["--scheduler", self.cluster.address]):
            out = os.path.join(self.folder, "unreadable-" + engine)
            run = subprocess.run([*AS_ANOTHER_USER, KINDRED, "scan", *extra, "-o", out, "unreadable"], cwd=self.folder,
                                 capture_output=True, text=True, env=dict(os.environ, HOME=self.folder))
            scans[engine] = run.returncode, run.stdout.splitlines()[:2], comparable(out)
        self.assertEqual(scans["cluster"], scans["local"])
        self.assertEqual(scans["local"][:2], (2, ["not scanned: unreadable/locked: cannot read the folder: "
                                                  "Permission denied",
                                                  "not scanned: unreadable/secret.php: cannot open: Permission denied"]))

    def started_waiting(self, name):
        """A driver whose first classes command waits (in a child of its own,
        which the parent-death signal does not reach) until it is killed,
        and the ids of its worker, the command and the child once it waits."""
        marks = os.path.join(self.folder, name + ".marks")
        os.mkdir(marks)
        os.chmod(marks, 0o777)
        waiting = wrapper(os.path.join(self.folder, name),
                          f'if [ "$STAGE" = classes ] && mkdir {marks}/slot 2>/dev/null; then\n'
                          f'  sleep 60 & echo "$PPID $$ $!" > {marks}/pids.part; mv {marks}/pids.part {marks}/pids; wait\n'
                          'fi')
        out = os.path.join(self.folder, name + ".out")
        driver = subprocess.Popen([PYTHON, DRIVER, "--kindred", waiting, "--scheduler", self.cluster.address, "-o", out,
                                   *PROJECT], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=SOURCE)
        pids = os.path.join(marks, "pids")
        deadline = time.monotonic() + 60
        while not os.path.exists(pids) and time.monotonic() < deadline:
            time.sleep(0.1)
        with open(pids) as written:
            return driver, out, [int(pid) for pid in written.read().split()]

    def assert_ends_soon(self, pids, why):
        deadline = time.monotonic() + 5
        while not all(gone(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(all(gone(pid) for pid in pids), why)

    def test_an_interrupted_drivers_commands_end(self):
        driver, out, (_, command, child) = self.started_waiting("interrupted")
        driver.send_signal(signal.SIGINT)
        driver.stderr.read()
        self.assertEqual(driver.wait(timeout=60), 128 + signal.SIGINT)
        self.assert_ends_soon([command, child], "the cancelled task's command runs on")

    def test_zz_a_killed_workers_command_and_folder_go_with_it(self):
        # Runs last: the cluster keeps two workers after it.
        driver, out, (worker, command, child) = self.started_waiting("worker-killed")
        [killed] = [process for process in self.cluster.workers if process.pid == worker]
        killed.send_signal(signal.SIGKILL)
        killed.wait()
        self.assert_ends_soon([command, child], "the killed worker's command runs on")
        errors = driver.stderr.read()
        self.assertEqual(driver.wait(timeout=120), 0, errors)
        self.assertEqual(comparable(out), self.expected)
        # The other workers' folders stay, empty, for their next tasks.
        left = [name for name in os.listdir(self.temporary) if name.startswith("kindred-")]
        self.assertEqual([name for name in left if name.startswith(f"kindred-worker-{worker}-")], [])
        for name in left:
            self.assertEqual(os.listdir(os.path.join(self.temporary, name)), [], name)


class LostScheduler(unittest.TestCase):
    def test_one_line_and_status_2_and_nothing_written(self):
        cluster = Cluster(1, dict(os.environ, KINDRED_DASK_TASK_DELAY=TASK_DELAY))
        try:
            with tempfile.TemporaryDirectory() as folder:
                out = os.path.join(folder, "out")
                driver = subprocess.Popen([KINDRED, "scan", "--scheduler", cluster.address, "-o", out, *PROJECT],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=SOURCE)
                for line in driver.stderr:
                    if line.startswith("kindred scan: classes: "):
                        break
                cluster.scheduler.kill()
                errors = driver.stderr.read()
                self.assertEqual(driver.wait(timeout=60), 2)
                self.assertEqual(lines_but_progress(errors),
                                 [f"kindred: lost the Dask scheduler at {cluster.address}; no report written"])
                self.assertEqual(os.listdir(folder), [])
        finally:
            cluster.stop()


class UnreachableScheduler(unittest.TestCase):
    def test_one_line_and_status_2_within_seconds(self):
        start = time.monotonic()
        with tempfile.TemporaryDirectory() as folder:
            run = subprocess.run([KINDRED, "scan", "--scheduler", f"tcp://127.0.0.1:{free_port()}",
                                  "-o", os.path.join(folder, "out"), *PROJECT], capture_output=True, text=True,
                                 cwd=SOURCE)
            self.assertFalse(os.path.exists(os.path.join(folder, "out")))
        self.assertEqual(run.returncode, 2)
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertTrue(run.stderr.startswith("kindred: cannot reach the Dask scheduler at tcp://127.0.0.1:"))
        self.assertLess(time.monotonic() - start, 15)


if __name__ == "__main__":
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("skipped: the cluster tests need python3-distributed (apt-get install python3-distributed)")
        sys.exit(SKIPPED)
    unittest.main(argv=sys.argv[:1], verbosity=2)
