// Spreading independent pieces of work over threads.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

/// Calls work(i) once for every i below count, on up to `threads` threads
/// (this one among them), and returns when all are done. When no further
/// thread can be started, fewer do the work.
void forEachOnThreads(size_t count, int threads, const std::function<void(size_t index)>& work);

/// Items 0 to count-1 of a report formatted on up to `threads` threads, in
/// runs of runLength consecutive items: format(out, first, last) writes items
/// first to last - 1. The runs' texts, in order, to be written one after another.
std::vector<std::string> formattedInRuns(size_t count, size_t runLength, int threads,
                                         const std::function<void(std::ostream& out, size_t first, size_t last)>& format);
