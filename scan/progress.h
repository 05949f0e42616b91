// The progress line of a long scan.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

/// Shows "files done of total, elapsed, estimate" on one line that rewrites
/// itself, when the stream is a terminal; writes nothing otherwise, so logs
/// and pipes get no control characters.
class ProgressLine {
 public:
  ProgressLine(FILE* stream, size_t total);
  void update(size_t done);
  /// Clears the line (on a terminal) before other output follows.
  void finish();
  double elapsedSeconds() const;

 private:
  FILE* stream;
  size_t total;
  bool onTerminal;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastShown;
};

/// "12s", "3m05s", "1h02m".
std::string formatDuration(double seconds);
