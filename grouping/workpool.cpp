#include "grouping/workpool.h"

#include "grouping/cpugrant.h"

#include <algorithm>

WorkPool::WorkPool(unsigned threads) {
  try {
    for (unsigned t = 1; t < threads; t++) workers_.emplace_back([this] { work(); });
  } catch (...) {
    // The threads started must end before the error goes up, or their
    // std::thread objects would end the process.
    stop();
    throw;
  }
}

WorkPool::~WorkPool() { stop(); }

void WorkPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

size_t WorkPool::runItems(Loop& loop) {
  size_t ran = 0;
  for (size_t i; (i = loop.next++) < loop.count; ran++) (*loop.body)(i);
  return ran;
}

WorkPool::Loop* WorkPool::openLoop() const {
  for (auto loop = loops_.rbegin(); loop != loops_.rend(); ++loop)
    if ((*loop)->next < (*loop)->count) return *loop;
  return nullptr;
}

void WorkPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    // The loop found open is the one joined: asked again, even under the lock,
    // it could be closed by then, as other threads take items without it.
    Loop* loop = nullptr;
    changed_.wait(lock, [&] { return stopping_ || (loop = openLoop()) != nullptr; });
    if (stopping_) return;
    loop->users++;
    lock.unlock();
    size_t ran = runItems(*loop);
    lock.lock();
    loop->users--;
    loop->done += ran;
    changed_.notify_all();
  }
}

void WorkPool::forEach(size_t count, const std::function<void(size_t)>& body) {
  if (workers_.empty() || count < 2) {
    for (size_t i = 0; i < count; i++) body(i);
    return;
  }
  Loop loop{&body, count};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loops_.push_back(&loop);
  }
  changed_.notify_all();
  size_t ran = runItems(loop);
  std::unique_lock<std::mutex> lock(mutex_);
  loop.done += ran;
  // Pool threads may still hold the loop after its last item: wait for them too.
  changed_.wait(lock, [&] { return loop.done == loop.count && loop.users == 0; });
  loops_.erase(std::find(loops_.begin(), loops_.end(), &loop));
}

void forEachRun(WorkPool* pool, size_t count, size_t runLength, const std::function<void(size_t, size_t)>& body) {
  auto run = [&](size_t item) { body(item * runLength, std::min(count, (item + 1) * runLength)); };
  size_t runs = (count + runLength - 1) / runLength;
  if (pool != nullptr) pool->forEach(runs, run);
  else for (size_t item = 0; item < runs; item++) run(item);
}

unsigned defaultThreadCount() { return grantedCpus(); }
