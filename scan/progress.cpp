/*
 * Redraws one terminal line while a scan runs. Stage changes, drawing and the finished flag share
 * one mutex, while advance only adds to two atomic counters. The constructor's thread calls draw
 * about every 200 ms; draw snapshots the state and progressText turns it into words. finish, also
 * called by the destructor, ends that thread.
 */
#include "scan/progress.h"

#include <unistd.h>

namespace {

constexpr double ESTIMATE_AFTER_SHARE = 0.1;
constexpr double ESTIMATE_AFTER_SECONDS = 2;

}  // namespace

std::string formatDuration(double seconds) {
  // Rounding comes before the choice of format, so 59.6 becomes 60 and prints as 1m00s.
  long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole < 60)
    snprintf(text, sizeof text, "%lds", whole);
  else if (whole < 3600)
    snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
  else
    snprintf(text, sizeof text, "%ldh%02ldm", whole / 3600, whole % 3600 / 60);
  return text;
}

std::string progressText(const ProgressState& state) {
  std::string text = state.stage;
  if (state.total > 0) {
    text += ": " + std::to_string(state.done) + " of " + std::to_string(state.total);
    if (!state.unit.empty()) text += " " + state.unit;
  }
  text += ", " + formatDuration(state.runSeconds) + " elapsed";
  double share = state.workDone;
  // The lower bound also keeps the division away from zero: 20 s at share 0.25 leaves 20 * 0.75 /
  // 0.25 = 60 s.
  if (state.total > 0 && share >= ESTIMATE_AFTER_SHARE && share < 1 && state.stageSeconds >= ESTIMATE_AFTER_SECONDS)
    text += ", about " + formatDuration(state.stageSeconds * (1 - share) / share) + " left";
  return text;
}

ScanProgress::ScanProgress(FILE* stream) : stream(stream), onTerminal(isatty(fileno(stream)) == 1) {
  if (onTerminal) redrawer = std::thread([this] { redrawUntilFinished(); });
}

ScanProgress::~ScanProgress() { finish(); }

// The new stage shows at once, not at the next redraw.
void ScanProgress::startStage(const std::string& name, size_t steps, const std::string& stepUnit, double work) {
  std::lock_guard<std::mutex> lock(mutex);
  stage = name;
  unit = stepUnit;
  total = steps;
  totalWork = work;
  stageStart = Clock::now();
  // advance takes no lock, so the last stage's workers must be done by now, or their steps count
  // here.
  done = 0;
  workDone = 0;
  if (onTerminal && !finished) draw();
}

void ScanProgress::advance(size_t steps, double work) {
  done += steps;
  workDone += work;
}

// Call with the mutex held.
void ScanProgress::draw() {
  auto now = Clock::now();
  ProgressState state{stage, done, total, unit, 0,
                      std::chrono::duration<double>(now - stageStart).count(),
                      std::chrono::duration<double>(now - runStart).count()};
  if (total > 0) state.workDone = totalWork > 0 ? workDone / totalWork : double(state.done) / double(total);
  fprintf(stream, "\r\033[K%s", progressText(state).c_str());
  fflush(stream);
}

void ScanProgress::redrawUntilFinished() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!finished) {
    if (!stage.empty()) draw();
    wake.wait_for(lock, std::chrono::milliseconds(200));
  }
}

void ScanProgress::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (finished) return;
    finished = true;
    if (onTerminal) fprintf(stream, "\r\033[K"), fflush(stream);
  }
  // The mutex is released before the join, because the redrawing thread needs it to see finished
  // and leave.
  wake.notify_all();
  if (redrawer.joinable()) redrawer.join();
}
