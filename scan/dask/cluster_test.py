#!/usr/bin/python3
"""kindred scan on a real Dask cluster: a scheduler and three worker
processes on 127.0.0.1, started and stopped here, against a local scan of
the example project (a suspicious class, a file that does not parse).

Usage: cluster_test.py KINDRED SOURCE-DIR. Exits 77 (skipped) without
python3-distributed."""

import json
import os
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
PROJECT = ["examples", "testdata/scan/broken.php"]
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


class Cluster:
    def __init__(self, workers, environment):
        self.address = f"tcp://127.0.0.1:{free_port()}"
        quiet = dict(environment, DASK_LOGGING__DISTRIBUTED="error")
        port = self.address.rsplit(":", 1)[1]
        self.scheduler = subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", port,
             "--dashboard-address", ":0"], env=quiet, stderr=subprocess.DEVNULL)
        # Without a nanny, the process killed is the worker itself and stays dead.
        self.workers = [subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_worker", self.address, "--nthreads", "1", "--no-nanny",
             "--host", "127.0.0.1", "--no-dashboard"], env=quiet, stderr=subprocess.DEVNULL, cwd="/")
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
        self.assertEqual(json.loads(read(os.path.join(out, "report.json")))["run"]["engine"], "dask")
        self.assertIn("kindred scan: verdicts: ", run.stderr)
        self.assertIn(" tasks, ", run.stderr)
        self.assertEqual([name for name in os.listdir(self.folder) if ".part-" in name], [])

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
