// A fixed set of threads that share loops. The thread that starts a loop
// runs its items too, and idle threads join the newest open loop, so a loop
// started from within another one (a size band's search inside the loop over
// bands) never waits for a free thread and gets the threads left idle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkPool {
 public:
  /// threads counts the callers' own: 1 runs every loop on its caller.
  /// Throws std::system_error when a thread cannot start.
  explicit WorkPool(unsigned threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  unsigned threads() const { return unsigned(workers_.size()) + 1; }

  /// Runs body(i) for every i below count and returns when all have run;
  /// the items run in any order, on any of the threads.
  void forEach(size_t count, const std::function<void(size_t)>& body);

 private:
  struct Loop {
    const std::function<void(size_t)>* body;
    size_t count;
    std::atomic<size_t> next = 0;
    size_t done = 0;   // items run; guarded by mutex_
    size_t users = 0;  // pool threads inside the loop; guarded by mutex_
  };

  void stop();
  static size_t runItems(Loop& loop);
  Loop* openLoop() const;
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Loop*> loops_;  // started and not finished, newest last
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

/// Runs body(first, last) for the consecutive runs of runLength items (the
/// last one maybe shorter) that make up [0, count): on the pool, or on the
/// caller alone when pool is null.
void forEachRun(WorkPool* pool, size_t count, size_t runLength, const std::function<void(size_t, size_t)>& body);

/// The number of threads to use when the user gives none: one per CPU the
/// machine grants this process (grantedCpus).
unsigned defaultThreadCount();
