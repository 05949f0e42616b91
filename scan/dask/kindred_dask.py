#!/usr/bin/python3
"""kindred scan on a Dask cluster.

`kindred scan --scheduler tcp://HOST:PORT ...` and `--local-cluster N` run
this driver. It plans shards of files, submits the scan's stages as tasks
that run `kindred stage ...` on the workers, moves the stages' records
between them (task results are the records' bytes), and runs the report
stage here, which writes the output folder as a local scan would.

The driver holds the list of files and the shards' bounds; the records stay
on the workers until the stage that reads them runs. Workers read the source
from the paths the files have here: on several machines those must lie on a
folder that all of them see under the same path.
"""

import ctypes
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

PROGRAM = "kindred"
CONNECT_TIMEOUT = 3  # seconds to reach a scheduler before giving up
SHARDS_PER_THREAD = 4  # units shards per worker thread, so that a slow shard does not hold up the stage
JUDGE_SHARDS_PER_THREAD = 4  # judge shards per worker thread: the verdicts take 0.3 to 3 times their mean
SMALLEST_SHARD = 256 << 10  # bytes of source below which a shard is not cut further
LARGEST_SHARD = 64 << 20
STATUS_USAGE = 1
STATUS_FAILED = 2
FETCH_GRACE = 5  # seconds a failed run waits for the records on their way here
KILL_RETRIES = 2  # a stage command killed by a signal (the out-of-memory killer, say) runs again this often

USAGE = """\
Usage: kindred scan (--scheduler tcp://HOST:PORT | --local-cluster N) [options] DIR...
Runs the scan on a Dask cluster; every other option is kindred scan's own.
      --scheduler URL     the cluster's scheduler
      --local-cluster N   start a cluster of N worker processes on this machine
      --worker-threads T  threads of each local worker (default 2)
"""


def complain(message):
    print(f"{PROGRAM}: {message}", file=sys.stderr, flush=True)


class Usage(Exception):
    pass


class DriverOptions:
    def __init__(self):
        self.kindred = None
        self.scheduler = None
        self.local_workers = 0
        self.worker_threads = 2
        self.scan_args = []


def take_value(args, i, name):
    """The value of the option at args[i], given as `name=value` or as the next word."""
    arg = args[i]
    if arg.startswith(name + "="):
        return arg[len(name) + 1:], i + 1
    if i + 1 >= len(args):
        raise Usage(f"{name} needs a value")
    return args[i + 1], i + 2


def positive(text, name):
    if not text.isdigit() or int(text) < 1:
        raise Usage(f"bad value for {name}: {text}")
    return int(text)


def read_options(args):
    options = DriverOptions()
    i = 0
    while i < len(args):
        arg = args[i]
        name = arg.split("=", 1)[0]
        if name == "--kindred":
            options.kindred, i = take_value(args, i, name)
        elif name == "--scheduler":
            options.scheduler, i = take_value(args, i, name)
        elif name == "--local-cluster":
            value, i = take_value(args, i, name)
            options.local_workers = positive(value, name)
        elif name == "--worker-threads":
            value, i = take_value(args, i, name)
            options.worker_threads = positive(value, name)
        else:
            if arg == "--vectors":
                raise Usage("--vectors is written by a local scan only")
            options.scan_args.append(arg)
            i += 1
    if options.kindred is None:
        raise Usage("the driver needs --kindred PROGRAM")
    if (options.scheduler is None) == (options.local_workers == 0):
        raise Usage("give either --scheduler or --local-cluster")
    return options


# Records: "KNDR", a four-letter kind, a version, then the fields.
FILE_LIST = b"FLST"
RECORD_VERSION = 6


def file_list_record(names):
    parts = [b"KNDR", FILE_LIST, struct.pack("<IQ", RECORD_VERSION, len(names))]
    for name in names:
        encoded = os.fsencode(name)
        parts.append(struct.pack("<Q", len(encoded)))
        parts.append(encoded)
    return b"".join(parts)


def read_file_list(data):
    if data[:8] != b"KNDR" + FILE_LIST or struct.unpack_from("<I", data, 8)[0] != RECORD_VERSION:
        raise ValueError("not a file list of this version")
    (count,) = struct.unpack_from("<Q", data, 12)
    position, names = 20, []
    for _ in range(count):
        (size,) = struct.unpack_from("<Q", data, position)
        names.append(os.fsdecode(data[position + 8:position + 8 + size]))
        position += 8 + size
    return names


class StageFailed(Exception):
    pass


class Outcome:
    """What a task gives: its records, and how it went (for --verbose)."""

    def __init__(self, records, seconds=0.0, peak_kb=0):
        self.records = records
        self.seconds = seconds
        self.peak_kb = peak_kb

    def add(self, other):
        self.records += other.records
        self.seconds += other.seconds
        self.peak_kb = max(self.peak_kb, other.peak_kb)
        return self


class Program:
    """The kindred program the workers run, and the folder it runs in: the
    driver's own, so that relative source paths read as they do here and
    the reports name the files as a local scan would."""

    def __init__(self, path, folder):
        self.path = path
        self.folder = folder


# A worker's stage commands must not outlive it: each dies with the thread
# that started it (the parent-death signal), in a process group of its own
# (so that a terminal's Ctrl-C reaches the driver, which stops the cluster,
# rather than every command at once), and its temporary folder lies in a
# folder of the worker's that a small process removes once the worker is gone.
PR_SET_PDEATHSIG = 1
REAPER = """
import os, shutil, signal, sys, time
worker, folder = int(sys.argv[1]), sys.argv[2]
while os.getppid() == worker:
    time.sleep(0.2)
for name in os.listdir(folder):
    try:
        with open(os.path.join(folder, name, "pid")) as pid:
            os.killpg(int(pid.read()), signal.SIGKILL)
    except (OSError, ValueError):
        pass
shutil.rmtree(folder, ignore_errors=True)
"""


def worker_folder():
    """The temporary folder of this worker process, made with its reaper on
    the first call. (The driver's functions reach the workers pickled by
    value: what lasts between tasks is kept on the worker object.)"""
    from distributed import get_worker

    worker = get_worker()
    state = worker.__dict__.setdefault("kindred_stage_folder", {"lock": threading.Lock(), "path": None})
    with state["lock"]:
        if state["path"] is None:
            path = tempfile.mkdtemp(prefix=f"kindred-worker-{os.getpid()}-")
            state["reaper"] = subprocess.Popen([sys.executable, "-c", REAPER, str(os.getpid()), path],
                                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True)
            state["path"] = path
        return state["path"]


def die_with_parent(parent, prctl):
    """Runs in the child between fork and exec: as little as can be."""
    prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() != parent:
        os._exit(1)


def memory_limit_args(scan_args, threads):
    """`--max-memory` for a command on this worker: its share of the worker's
    memory limit (every thread may run one; a command of all the threads has
    it all), or the scan's own when that is lower. Dask's limit sees the
    worker's process only, never the commands it starts."""
    from distributed import get_worker

    worker = get_worker()
    limit = worker.memory_manager.memory_limit
    if not limit:
        return []
    share = limit if threads > 1 else limit // max(1, worker.state.nthreads)
    given = memory_size(last_value(scan_args, "--max-memory"))
    if given is not None and given <= share:
        return []
    return ["--max-memory", f"{max(1, share >> 20)}M"]


def last_value(args, name):
    value = None
    for i, arg in enumerate(args):
        if arg == name and i + 1 < len(args):
            value = args[i + 1]
        elif arg.startswith(name + "="):
            value = arg[len(name) + 1:]
    return value


def memory_size(text):
    """A size as --max-memory takes it (512M, 2G, bytes), or None."""
    units = {"": 1, "k": 1 << 10, "m": 1 << 20, "g": 1 << 30}
    if not text:
        return None
    digits = text.rstrip("kKmMgG")
    suffix = text[len(digits):].lower()
    return int(digits) * units[suffix] if digits.isdigit() and suffix in units else None


def run_stage(program, stage, inputs, scan_args, extra=(), outputs=("",), threads=1):
    """Runs `kindred stage` on this worker with the input records' bytes;
    the output records' bytes (OUT followed by each suffix of outputs). A
    command killed by a signal runs again, KILL_RETRIES times at most."""
    with tempfile.TemporaryDirectory(prefix="kindred-stage-", dir=worker_folder()) as folder:
        paths = []
        for i, data in enumerate(inputs):
            paths.append(os.path.join(folder, f"in{i}"))
            with open(paths[-1], "wb") as record:
                record.write(data)
        out = os.path.join(folder, "out")
        command = [program.path, "stage", stage, *paths, "--out", out, *extra, "--", *scan_args, "-j", str(threads),
                   *memory_limit_args(scan_args, threads)]
        start = time.monotonic()
        for attempt in range(1 + KILL_RETRIES):
            status, errors, usage, cancelled = run_command(command, program.folder, folder)
            if status >= 0 or cancelled:
                break
        if cancelled:
            raise StageFailed(f"stage {stage} stopped: its task was cancelled")
        if status != 0:
            message = errors.decode(errors="replace").strip().splitlines()
            how = f"status {status}" if status > 0 else f"signal {signal.Signals(-status).name}, {attempt + 1} times"
            raise StageFailed(f"stage {stage} ended with {how}" + (f": {message[-1]}" if message else ""))
        results = []
        for suffix in outputs:
            with open(out + suffix, "rb") as record:
                results.append(record.read())
        return Outcome(results, time.monotonic() - start, usage.ru_maxrss)


def run_command(command, cwd, folder):
    """The command's exit status (minus the signal that killed it), its
    standard error, its resource use and whether its task was cancelled
    (the driver gone: then the command is killed). Its process group's id is
    left in FOLDER/pid for the reaper while it runs."""
    parent, prctl = os.getpid(), ctypes.CDLL(None, use_errno=True).prctl
    group, errors = os.path.join(folder, "pid"), os.path.join(folder, "errors")
    with open(errors, "wb") as written:
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=written, cwd=cwd,
                                   start_new_session=True, preexec_fn=lambda: die_with_parent(parent, prctl))
    with open(group, "w") as pid:
        pid.write(str(process.pid))
    cancelled = wait_unless_cancelled(process)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    # Before the id can name another process's group.
    os.remove(group)
    with open(errors, "rb") as written:
        return process.returncode, written.read(), usage, cancelled


def wait_unless_cancelled(process):
    """Waits for the command to end; kills its group should its task be
    cancelled first (Dask cannot stop a task's thread, only forget its result)."""
    from distributed import get_worker

    worker = get_worker()
    key = worker.get_current_task()
    ended = os.pidfd_open(process.pid)
    try:
        while not select.select([ended], [], [], 0.5)[0]:
            task = worker.state.tasks.get(key)
            if task is None or task.state == "cancelled":
                os.killpg(process.pid, signal.SIGKILL)
                return True
        return False
    finally:
        os.close(ended)


def units_task(program, names, scan_args):
    """A shard's UNIT records. Should the stage fail on the shard, each file
    is run alone, and a file it fails on alone is listed as not scanned."""
    try:
        return run_stage(program, "units", [file_list_record(names)], scan_args)
    except StageFailed:
        if len(names) == 1:
            return failed_units(program, names, scan_args)
    outcome = Outcome([])
    for name in names:
        try:
            outcome.add(run_stage(program, "units", [file_list_record([name])], scan_args))
        except StageFailed:
            outcome.add(failed_units(program, [name], scan_args))
    return outcome


def failed_units(program, names, scan_args):
    reason = "not scanned: the fragment stage failed on this file"
    return run_stage(program, "units", [file_list_record(names)], scan_args, extra=("--not-scanned", reason))


def machine_threads():
    """Every other task waits for the classes, so the workers beside this
    one on its machine are idle while it runs: it takes all the cores."""
    from distributed import get_worker

    return max(get_worker().state.nthreads, len(os.sched_getaffinity(0)))


def classes_task(program, units, scan_args, shards):
    """The class formation over every shard's units: the CLAS record, then
    the judge shards. It runs on all the cores of its machine."""
    inputs = [record for shard in units for record in shard.records]
    suffixes = [".classes"] + [f".judge.{s}" for s in range(shards)]
    return run_stage(program, "classes", inputs, scan_args, extra=("--shards", str(shards)), outputs=suffixes,
                     threads=machine_threads())


def verdicts_task(program, judge_record, scan_args):
    return run_stage(program, "verdicts", [judge_record], scan_args)


def record_of(outcome, index):
    return outcome.records[index]


def facts_of(outcome):
    """How a task went, without its records (which stay on the worker)."""
    return outcome.seconds, outcome.peak_kb, sum(len(record) for record in outcome.records)


def slow_for_tests():
    """KINDRED_DASK_TASK_DELAY: seconds each task waits first, so that a test
    can kill a worker while tasks are still running."""
    delay = float(os.environ.get("KINDRED_DASK_TASK_DELAY", "0"))
    if delay > 0:
        time.sleep(delay)


def with_test_delay(task):
    def run(*args, **kwargs):
        slow_for_tests()
        return task(*args, **kwargs)

    run.__name__ = task.__name__
    return run


class Progress:
    """Stage, tasks done of total and the time since the start, on standard
    error: one line that rewrites itself on a terminal, otherwise a line when
    the count has changed, at most one a second, and one at each stage's end;
    nothing with --quiet."""

    def __init__(self, start, quiet=False):
        self.start = start
        self.terminal = sys.stderr.isatty()
        self.quiet = quiet
        self.shown = 0.0

    def show(self, stage, done, total, final=False):
        if self.quiet:
            return
        now = time.monotonic()
        if not final and now - self.shown < (0.1 if self.terminal else 1.0):
            return
        self.shown = now
        line = f"{PROGRAM} scan: {stage}: {done} of {total} tasks, {now - self.start:.1f}s elapsed"
        if self.terminal:
            sys.stderr.write("\r\033[K" + line + ("\n" if final else ""))
        else:
            sys.stderr.write(line + "\n")
        sys.stderr.flush()


def wait_for(stage, futures, progress):
    from distributed import wait

    total, last = len(futures), -1
    while True:
        done = sum(future.done() for future in futures)
        if done != last:
            progress.show(stage, done, total, final=done == total)
            last = done
        if done == total:
            break
        try:
            wait(futures, timeout=0.2, return_when="FIRST_COMPLETED")
        except TimeoutError:
            pass
    for future in futures:
        if future.status == "error":
            raise StageFailed(f"{stage}: {future.exception()}")


def plan_shards(names, threads):
    """Consecutive runs of the file list (the classes see the files in the
    order of the list), each about an equal share of the source."""
    sizes = []
    for name in names:
        try:
            sizes.append(os.path.getsize(name))
        except OSError:
            sizes.append(0)
    target = sum(sizes) / max(1, threads * SHARDS_PER_THREAD)
    target = min(max(target, SMALLEST_SHARD), LARGEST_SHARD)
    shards, current, held = [], [], 0
    for name, size in zip(names, sizes):
        if current and held + size > target:
            shards.append(current)
            current, held = [], 0
        current.append(name)
        held += size
    if current:
        shards.append(current)
    return shards


def lost_scheduler_errors():
    """What the client's calls raise once the scheduler has gone: the tasks
    cancelled, the connection closed or refused."""
    import asyncio
    import concurrent.futures

    from distributed.comm.core import CommClosedError

    return (concurrent.futures.CancelledError, asyncio.CancelledError, CommClosedError, OSError, TimeoutError)


def need_dask():
    try:
        import distributed  # noqa: F401
    except ImportError:
        raise StageFailed("a scan on a Dask cluster needs python3-distributed "
                          "(apt-get install python3-distributed)") from None


def connect(options):
    """A client of the scheduler asked for, or of a cluster started here."""
    import logging

    from distributed import Client, LocalCluster

    # Its attempts to reach a lost scheduler again, logged as tracebacks:
    # the driver says in one line that it is lost.
    for name in ("distributed.client", "distributed.utils", "asyncio"):
        logging.getLogger(name).setLevel(logging.CRITICAL)

    if options.scheduler is not None:
        try:
            return Client(options.scheduler, timeout=CONNECT_TIMEOUT), None
        except (OSError, TimeoutError, ValueError) as error:
            raise StageFailed(f"cannot reach the Dask scheduler at {options.scheduler}: {error}") from None
    cluster = LocalCluster(n_workers=options.local_workers, threads_per_worker=options.worker_threads,
                           processes=True, dashboard_address=":0", host="127.0.0.1")
    return Client(cluster), cluster


def dashboard_of(client):
    """The scheduler's dashboard, when it serves one: without bokeh the
    scheduler keeps the port but has no pages on it."""
    import urllib.request

    info = client.scheduler_info()
    port = info.get("services", {}).get("dashboard")
    if port is None:
        return None
    host = info["address"].split("://")[-1].rsplit(":", 1)[0]
    link = f"http://{host}:{port}/status"
    try:
        with urllib.request.urlopen(link, timeout=1) as page:
            return None if b"needs bokeh" in page.read(4096) else link
    except OSError:
        return None


class FileWalk:
    """What the files stage found: the files, the roots it walked, and the
    record of what it could not take (for the report stage)."""

    def __init__(self, names, roots, failures):
        self.names = names
        self.roots = roots
        self.failures = failures


class FileWalkFailed(Exception):
    """The files stage ended with this status, its message already given."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


def start_file_walk(options, folder):
    """The files stage, started at once: it walks the roots while the driver
    imports Dask and reaches the cluster."""
    record = os.path.join(folder, "files.flst")
    command = [options.kindred, "stage", "files", "--out", record, "--", *options.scan_args]
    return subprocess.Popen(command, stdout=subprocess.DEVNULL), record


def finish_file_walk(walking):
    """The files to scan, found by the stage that a local scan uses."""
    process, record = walking
    if process.wait() != 0:
        raise FileWalkFailed(process.returncode)
    with open(record, "rb") as names, open(record + ".roots", "rb") as roots:
        return FileWalk(read_file_list(names.read()), read_file_list(roots.read()), record + ".failures")


def end_file_walk(walking):
    """The walk's own failure comes first: the local scan would have stopped
    there, before any cluster was needed."""
    process, _ = walking
    if process.wait() != 0:
        raise FileWalkFailed(process.returncode)


def unreadable_roots(roots, folder):
    """The roots (relative to folder) this process cannot read, with the reason."""
    problems = []
    for root in roots:
        path = os.path.join(folder, root)
        try:
            if os.path.isdir(path):
                os.listdir(path)
            else:
                open(path, "rb").close()
        except OSError as error:
            problems.append((root, error.strerror or str(error)))
    return problems


def check_workers_see(client, walk, folder):
    """Fails when a worker cannot read a root that the driver reads: its
    shards would come back as files not scanned, a report of part of the
    project. (A root the driver cannot read either is listed as the local scan lists it.)"""
    readable = [root for root in walk.roots if not unreadable_roots([root], folder)]
    problems = client.run(unreadable_roots, [folder] + readable, folder)
    for worker, unread in sorted(problems.items()):
        for root, reason in unread:
            what = "the folder the scan runs in, " + root if root == folder else root
            raise StageFailed(f"the worker at {worker} cannot read {what}: {reason} (every worker must see "
                              "the source under the driver's paths)")


class Stage:
    """A stage's tasks and, with --verbose, the facts of each (its time,
    peak memory and bytes of records out): tasks of their own that run on
    the task's worker as soon as it ends, before any queued there, so that
    the records never move for them and the next stage does not wait."""

    def __init__(self, client, name, futures, verbose):
        self.name = name
        self.futures = futures
        self.facts = [client.submit(facts_of, future, pure=False, priority=100) for future in futures] if verbose else []


def report_stage(client, stage, seconds):
    """With --verbose: the stage's time, its busiest task's peak memory and
    the bytes of the records it wrote."""
    if not stage.facts:
        return
    facts = client.gather(stage.facts)
    peak = max(fact[1] for fact in facts) / 1024
    written = sum(fact[2] for fact in facts) / 1e6
    complain_scan(f"{stage.name}: {len(facts)} tasks, {seconds:.2f}s, "
                  f"largest task {peak:.0f} MB, {written:.2f} MB of records out")


def complain_scan(message):
    print(f"{PROGRAM} scan: {message}", file=sys.stderr, flush=True)


def run_stage_tasks(client, stage, progress):
    started = time.monotonic()
    wait_for(stage.name, stage.futures, progress)
    report_stage(client, stage, time.monotonic() - started)


def last_switch(args, on, off):
    """Whether the last of a switch's words in args turns it on, as kindred reads them."""
    given = [arg in on for arg in args if arg in on or arg == off]
    return bool(given) and given[-1]


def run_job(options, client, walk, progress, folder):
    """Submits the stages; the paths in folder of the CLAS record and of the
    verdicts' records."""
    workers = client.scheduler_info()["workers"]
    threads = sum(worker["nthreads"] for worker in workers.values()) or 1
    program, args, names = Program(options.kindred, os.getcwd()), options.scan_args, walk.names
    check_workers_see(client, walk, program.folder)
    verbose = last_switch(args, ("-v", "--verbose"), "--no-verbose")
    shards = plan_shards(names, threads)
    # The whole graph at once: each stage starts on the workers as soon as
    # its inputs are there, never waiting for the driver to hear of them.
    units = [client.submit(with_test_delay(units_task), program, shard, args, pure=False) for shard in shards]
    judge_shards = max(1, threads * JUDGE_SHARDS_PER_THREAD)
    classes = client.submit(with_test_delay(classes_task), program, units, args, judge_shards, pure=False)
    judged = [client.submit(record_of, classes, 1 + s, pure=False) for s in range(judge_shards)]
    # Every judge shard starts on the machine of the classes task, which
    # holds them: each is asked of a worker in turn, so that the stage
    # begins on them all rather than wait for the scheduler to move them.
    # (Any worker may take one should its own be gone.)
    addresses = sorted(workers)
    verdicts = [client.submit(with_test_delay(verdicts_task), program, record, args, pure=False,
                              workers=[addresses[s % len(addresses)]], allow_other_workers=True)
                for s, record in enumerate(judged)]
    # The classes' record comes here while the verdicts run, and each
    # shard's verdicts as it ends: no gathering is left once the stage ends.
    summary = client.submit(record_of, classes, 0, pure=False)
    wanted = [summary] + [client.submit(record_of, future, 0, pure=False) for future in verdicts]
    fetching = RecordFetch(wanted, [os.path.join(folder, "report.classes")] +
                           [os.path.join(folder, f"report.verdicts.{i}") for i in range(len(verdicts))])
    stages = [Stage(client, "fragments", units, verbose), Stage(client, "classes", [classes], verbose),
              Stage(client, "verdicts", verdicts, verbose)]
    # The shards' records are the classes task's only: the workers free them
    # once it has them. Should its result be lost, the scheduler makes them
    # again.
    del judged, units
    fetching.start()
    try:
        for stage in stages:
            run_stage_tasks(client, stage, progress)
            stage.futures = []
    except BaseException:
        fetching.join(timeout=FETCH_GRACE)
        raise
    fetching.join()
    return fetching.finished(), len(workers)


class RecordFetch(threading.Thread):
    """Brings each future's record to its path on this machine as the future
    ends, one record held at a time. A record it could not take (its worker
    lost after the task ended, say, and the task run again) is taken once
    every task has ended."""

    def __init__(self, futures, paths):
        super().__init__(daemon=True)
        self.futures = futures
        self.paths = paths
        self.where = {future.key: path for future, path in zip(futures, paths)}
        self.written = set()

    def run(self):
        from distributed import as_completed

        for future in as_completed(self.futures):
            try:
                self.write(future)
            except Exception:  # taken again by finished(), which says what went wrong
                pass

    def write(self, future):
        data = future.result()
        path = self.where[future.key]
        with open(path, "wb") as record:
            record.write(data)
        self.written.add(path)

    def finished(self):
        """The paths, once every record has come."""
        for future, path in zip(self.futures, self.paths):
            if path not in self.written:
                self.write(future)
        return self.paths


def write_report(options, walk, paths, seconds, workers):
    command = [options.kindred, "stage", "report", *paths, "--walk-failures", walk.failures, "--engine", "dask",
               "--workers", str(workers), "--seconds", f"{seconds:.3f}", "--", *options.scan_args]
    return subprocess.run(command).returncode


def scan(options):
    start = time.monotonic()
    progress = Progress(start, last_switch(options.scan_args, ("-q", "--quiet"), "--no-quiet"))
    with tempfile.TemporaryDirectory(prefix="kindred-driver-") as folder:
        walking = start_file_walk(options, folder)
        try:
            need_dask()
            client, cluster = connect(options)
        except KeyboardInterrupt:
            walking[0].kill()
            walking[0].wait()
            raise
        except Exception:
            end_file_walk(walking)
            raise
        try:
            walk = finish_file_walk(walking)
            dashboard = dashboard_of(client)
            if dashboard and not progress.quiet:
                complain(f"dashboard: {dashboard}")
            paths, workers = run_job(options, client, walk, progress, folder)
        except lost_scheduler_errors() as error:
            if client.status == "running":
                raise
            raise StageFailed(f"lost the Dask scheduler at {client.scheduler.address}; no report written") from error
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
        return write_report(options, walk, paths, time.monotonic() - start, workers)


def interrupted(signum, frame):
    raise KeyboardInterrupt


def main(args):
    # Stopped by Ctrl-C or a TERM (from a CI runner, say), even when started
    # with SIGINT ignored, as a shell's background jobs are.
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    # Tasks that rerun after a worker dies are the expected course here: the
    # cluster's own warnings about them would bury the progress lines.
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "error")
    if "-h" in args or "--help" in args:
        sys.stdout.write(USAGE)
        return 0
    try:
        options = read_options(args)
    except Usage as error:
        complain(f"{error} (see kindred --help)")
        return STATUS_USAGE
    try:
        return scan(options)
    except FileWalkFailed as error:
        return error.status
    except StageFailed as error:
        complain(str(error))
        return STATUS_FAILED
    except KeyboardInterrupt:
        complain("interrupted; no report written")
        return 128 + signal.SIGINT


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
