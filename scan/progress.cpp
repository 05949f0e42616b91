/*
 * Paints a scan's progress as one terminal line. Working threads add to atomic counters without
 * taking the mutex; a drawing thread, started only for a terminal, wakes about every 200 ms, reads
 * counters and stage under the mutex, makes a text of them and cuts it to the current width. A
 * stage's steps must all be counted before the next stage starts, as late ones would be added to
 * the new stage. finish() ends the thread, and the destructor calls it too.
 */
#include "scan/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr double ESTIMATE_AFTER_SHARE = 0.1;
constexpr double ESTIMATE_AFTER_SECONDS = 2;
constexpr size_t UNKNOWN_WIDTH_COLUMNS = 80;  // a terminal that does not say

size_t terminalColumns(FILE* stream) {
  winsize size{};
  // Zero columns would make fitToWidth return an empty line, so that answer counts as unknown too.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return UNKNOWN_WIDTH_COLUMNS;
  return size.ws_col;
}

// The longest start of text within `length` bytes that does not end inside
// a UTF-8 character.
std::string startWithin(const std::string& text, size_t length) {
  if (text.size() <= length) return text;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) length--;
  return text.substr(0, length);
}

}  // namespace

std::string formatDuration(double seconds) {
  // Rounding comes before the choice of units: 59.6 becomes 60 and prints as "1m00s", not "60s".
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
  if (state.total > 0 && share >= ESTIMATE_AFTER_SHARE && share < 1 && state.stageSeconds >= ESTIMATE_AFTER_SECONDS)
    text += ", about " + formatDuration(state.stageSeconds * (1 - share) / share) + " left";
  return text;
}

std::string fitToWidth(const std::string& text, size_t columns) {
  size_t room = columns > 0 ? columns - 1 : 0;
  if (text.size() <= room) return text;
  // A separator starting exactly at room still counts, as the text before it then fills the room
  // exactly.
  size_t part = text.rfind(", ", room);  // the last part boundary within the room
  return part != std::string::npos && part > 0 ? text.substr(0, part) : startWithin(text, room);
}

ScanProgress::ScanProgress(FILE* stream)
    : stream(stream), onTerminal(stream != nullptr && isatty(fileno(stream)) == 1) {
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
  done = 0;
  workDone = 0;
  if (onTerminal && !finished) draw();
}

void ScanProgress::advance(size_t steps, double work) {
  done += steps;
  workDone += work;
}

void ScanProgress::draw() {
  auto now = Clock::now();
  ProgressState state{stage, done, total, unit, 0,
                      std::chrono::duration<double>(now - stageStart).count(),
                      std::chrono::duration<double>(now - runStart).count()};
  // Without a total for the work, steps count alike; without counted steps the share stays 0,
  // which keeps the estimate away.
  if (total > 0) state.workDone = totalWork > 0 ? workDone / totalWork : double(state.done) / double(total);
  fprintf(stream, "\r\033[K%s", fitToWidth(progressText(state), terminalColumns(stream)).c_str());
  fflush(stream);
}

void ScanProgress::redrawUntilFinished() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!finished) {
    if (!stage.empty()) draw();
    // Waiting releases the mutex, so stages can change meanwhile; finish() cuts the wait short.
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
  wake.notify_all();
  // Joined after the lock is released: the thread needs the mutex to leave its wait, so joining
  // under it would deadlock.
  if (redrawer.joinable()) redrawer.join();
}
