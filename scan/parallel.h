// Spreading independent pieces of work over threads.
#pragma once

#include <cstddef>
#include <functional>

/// Calls work(i) once for every i below count, on up to `threads` threads
/// (this one among them), and returns when all are done. When no further
/// thread can be started, fewer do the work.
void forEachOnThreads(size_t count, int threads, const std::function<void(size_t index)>& work);
