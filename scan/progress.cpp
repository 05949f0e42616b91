#include "scan/progress.h"

#include <unistd.h>

#include <string>

ProgressLine::ProgressLine(FILE* stream, size_t total)
    : stream(stream), total(total), onTerminal(isatty(fileno(stream)) == 1),
      start(std::chrono::steady_clock::now()), lastShown(start) {}

double ProgressLine::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string formatDuration(double seconds) {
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

// At most ten redraws a second, and always the last one.
void ProgressLine::update(size_t done) {
  if (!onTerminal) return;
  auto now = std::chrono::steady_clock::now();
  if (done < total && now - lastShown < std::chrono::milliseconds(100)) return;
  lastShown = now;
  double elapsed = elapsedSeconds();
  std::string estimate = done == 0 ? "?" : formatDuration(elapsed * (total - done) / done);
  fprintf(stream, "\r\033[K%zu of %zu files, %s elapsed, about %s left", done, total,
          formatDuration(elapsed).c_str(), estimate.c_str());
  fflush(stream);
}

void ProgressLine::finish() {
  if (!onTerminal) return;
  fprintf(stream, "\r\033[K");
  fflush(stream);
}
