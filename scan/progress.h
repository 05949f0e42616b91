// The progress line of a long scan.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

/// What the progress line shows at one moment.
struct ProgressState {
  std::string stage;       ///< "parsing", "comparing"...
  size_t done = 0;         ///< steps of the stage done
  size_t total = 0;        ///< its steps; 0 when they are not counted
  std::string unit;        ///< what a step is ("files"), shown after the total
  double workDone = 0;     ///< share of the stage's work done, 0 to 1 (steps may differ in size)
  double stageSeconds = 0;
  double runSeconds = 0;   ///< since the scan began
};

/// "parsing: 120 of 936 files, 14s elapsed, about 40s left". The estimate
/// (the stage's time left, from its pace so far) shows only once a tenth of
/// the stage's work is done and it has run two seconds: earlier it says more
/// about which files came first than about the rest.
std::string progressText(const ProgressState& state);

/// text cut to fit a terminal of `columns` columns without wrapping: to
/// one column less (a line that fills the last column wraps on some
/// terminals), whole ", " parts dropped from the end while they do not fit,
/// and the first part itself cut when even it does not.
std::string fitToWidth(const std::string& text, size_t columns);

/// One line on standard error's terminal for the whole scan, every stage in
/// turn, redrawn five times a second by a thread of its own, so that the
/// time moves on in stages that cannot count their steps. Each drawing
/// reads the terminal's width afresh and fits the line to it, so a narrowed
/// window leaves no wrapped, stale lines behind. When the stream
/// is not a terminal nothing is written, so logs and pipes get no control
/// characters.
class ScanProgress {
 public:
  /// Draws on stream when it is a terminal; null for no progress at all.
  explicit ScanProgress(FILE* stream);
  ~ScanProgress();
  ScanProgress(const ScanProgress&) = delete;
  ScanProgress& operator=(const ScanProgress&) = delete;

  /// The next stage, of total steps of unit (0: not counted), whose work
  /// is totalWork (0: every step alike).
  void startStage(const std::string& name, size_t total = 0, const std::string& unit = "", double totalWork = 0);
  /// Steps done, from any thread; work is their share of totalWork.
  void advance(size_t steps = 1, double work = 0);
  /// Clears the line, before other output follows.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void draw();
  void redrawUntilFinished();

  FILE* stream;
  bool onTerminal;
  Clock::time_point runStart = Clock::now();
  std::mutex mutex;  // guards the stage, the drawing and finished
  std::condition_variable wake;
  std::string stage, unit;
  size_t total = 0;
  double totalWork = 0;
  Clock::time_point stageStart = runStart;
  std::atomic<size_t> done = 0;
  std::atomic<double> workDone = 0;
  bool finished = false;
  std::thread redrawer;
};

/// "12s", "3m05s", "1h02m".
std::string formatDuration(double seconds);
