/*
 * Forks worker processes, hands each one file index at a time over a pipe, and polls their answer
 * pipes until every file has an outcome or no worker is left. The fork copies the file list and
 * the job into the child, so only indices travel to it and one line of text comes back. A closed
 * answer pipe means the worker is gone: the file it held fails, and a new process takes its slot
 * if files remain. The pipes are closed before a worker is waited for, since the end of its input
 * is what stops it.
 */
#include "scan/workerpool.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The largest size_t, which no index into files can equal; it marks a worker with nothing to do.
constexpr size_t NO_FILE = static_cast<size_t>(-1);

// A descriptor is -1 once closed, but pid stays set until the process has been waited for.
struct Worker {
  pid_t pid = -1;
  int requests = -1;   // parent writes file indices here
  int responses = -1;  // and reads outcomes here
  size_t file = NO_FILE;
  std::string pending;  // a partly read response
};

// A pipe may take only part of the text or be interrupted by a signal, so writing resumes from
// what was already taken.
bool writeAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += n;
  }
  return true;
}

// A newline ends an answer on the pipe, so a message must not contain one.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The worker's loop: read an index, run the job, answer "index ok message".
[[noreturn]] void serve(int requests, int responses, const std::vector<std::string>& files,
                        const FileJob& job) {
  FILE* in = fdopen(requests, "r");
  size_t index;
  // Ends when the parent closes its end of the pipe and no number can be read.
  while (in != nullptr && fscanf(in, "%zu", &index) == 1) {
    JobOutcome outcome = index < files.size() ? job(files[index]) : JobOutcome{false, "no such file"};
    std::string answer = std::to_string(index) + " " + (outcome.ok ? "1" : "0") + " " +
                         oneLine(outcome.message) + "\n";
    if (!writeAll(responses, answer)) break;
  }
  // Leaves without the exit handlers and static destructors that the child inherited from the
  // parent.
  _exit(0);
}

// Blocks until the process ends and reaps it, so it may be called only once for a pid.
std::string describeEnd(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return "worker lost";
  if (WIFSIGNALED(status)) return std::string("worker died: ") + strsignal(WTERMSIG(status));
  return "worker exited with status " + std::to_string(WEXITSTATUS(status));
}

// Closing the request pipe is what tells a worker to finish. The -1 left behind makes a second
// call do nothing.
void stopWorker(Worker& worker) {
  if (worker.requests >= 0) close(worker.requests);
  if (worker.responses >= 0) close(worker.responses);
  worker.requests = worker.responses = -1;
}

class Pool {
 public:
  Pool(const std::vector<std::string>& files, const FileJob& job, const JobDone& done)
      : files(files), job(job), done(done) {}

  bool run(int count) {
    if (files.empty()) return true;
    // Writing to a dead worker then returns an error instead of killing this process.
    signal(SIGPIPE, SIG_IGN);
    // At least one worker and no more than files: 100 workers for 40 files become 40.
    workers.resize(std::clamp<size_t>(count, 1, files.size()));
    size_t started = 0;
    for (Worker& worker : workers) started += start(worker) && hand(worker);
    if (started == 0) return false;
    while (finished < files.size() && collect()) {
    }
    for (Worker& worker : workers) {
      // Never started, or already reaped by replace().
      if (worker.pid < 0) continue;
      stopWorker(worker);
      waitpid(worker.pid, nullptr, 0);
    }
    return true;
  }

 private:
  const std::vector<std::string>& files;
  const FileJob& job;
  const JobDone& done;
  std::vector<Worker> workers;
  size_t next = 0;
  size_t finished = 0;

  bool start(Worker& worker) {
    int toWorker[2], fromWorker[2];
    if (pipe(toWorker) != 0) return false;
    if (pipe(fromWorker) != 0) {
      close(toWorker[0]);
      close(toWorker[1]);
      return false;
    }
    // Text still buffered at the fork would exist in both processes and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // The other workers' pipes must not stay open here, or they would never
      // see the end of their input.
      for (Worker& other : workers) stopWorker(other);
      close(toWorker[1]);
      close(fromWorker[0]);
      serve(toWorker[0], fromWorker[1], files, job);
    }
    // The parent must not hold the worker's ends: with the write end open here, the worker's death
    // would never show as an end of file.
    close(toWorker[0]);
    close(fromWorker[1]);
    if (pid < 0) {
      close(toWorker[1]);
      close(fromWorker[0]);
      return false;
    }
    // Overwriting the whole slot also drops any half-read answer of a worker that died in it.
    worker = Worker{pid, toWorker[1], fromWorker[0], NO_FILE, ""};
    return true;
  }

  // Gives the worker its next file; true if it has one.
  bool hand(Worker& worker) {
    if (next == files.size()) return false;
    worker.file = next++;
    // A failed write means the worker is gone: that is noticed, and the file
    // failed, when its answer pipe closes.
    writeAll(worker.requests, std::to_string(worker.file) + "\n");
    return true;
  }

  void finish(size_t file, const JobOutcome& outcome) {
    finished++;
    done(file, outcome);
  }

  // Waits for answers; false when no worker is left.
  bool collect() {
    // Built anew for each wait, because workers finish and are replaced with other descriptors.
    std::vector<pollfd> watched;
    for (Worker& worker : workers)
      if (worker.responses >= 0) watched.push_back({worker.responses, POLLIN, 0});
    if (watched.empty()) return false;
    // Waits without a time limit; an interrupted wait counts as progress, so run() simply calls
    // again.
    if (poll(watched.data(), watched.size(), -1) < 0) return errno == EINTR;
    for (Worker& worker : workers)
      for (const pollfd& entry : watched)
        if (entry.fd == worker.responses && entry.revents != 0) readFrom(worker);
    return true;
  }

  void readFrom(Worker& worker) {
    char buffer[4096];
    // One read can return less than a line, so text gathers in pending until a newline completes
    // an answer.
    ssize_t n = read(worker.responses, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) return replace(worker);
    worker.pending.append(buffer, n);
    size_t end;
    while ((end = worker.pending.find('\n')) != std::string::npos) {
      std::string answer = worker.pending.substr(0, end);
      worker.pending.erase(0, end + 1);
      accept(worker, answer);
    }
  }

  void accept(Worker& worker, const std::string& answer) {
    size_t index = 0;
    int ok = 0, used = 0;
    // For "12 0 cannot parse", index is 12, ok is 0 and used is 5, where the message starts. The
    // %n is not counted in the result, hence the 2.
    if (sscanf(answer.c_str(), "%zu %d %n", &index, &ok, &used) < 2 || index != worker.file) return;
    worker.file = NO_FILE;
    finish(index, JobOutcome{ok == 1, answer.substr(used)});
    if (!hand(worker)) stopWorker(worker);
  }

  // A worker died: its file fails, and a new worker takes over the rest.
  void replace(Worker& worker) {
    // Taken first, because start() overwrites the slot.
    size_t lost = worker.file;
    stopWorker(worker);
    std::string why = describeEnd(worker.pid);
    worker.pid = -1;
    // A worker that died between files costs no file.
    if (lost == NO_FILE) return;
    finish(lost, JobOutcome{false, why});
    if (next < files.size() && start(worker)) hand(worker);
  }
};

}  // namespace

bool runInWorkerProcesses(const std::vector<std::string>& files, int workers, const FileJob& job,
                          const JobDone& done) {
  return Pool(files, job, done).run(workers);
}
