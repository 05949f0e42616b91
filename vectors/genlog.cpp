/*
 * Writes formatted progress to stderr behind a per-thread switch that starts on, so silencing one
 * thread leaves others printing.
 */
#include "vectors/genlog.h"

#include <cstdarg>
#include <cstdio>

namespace {

thread_local bool progressShown = true;

}  // namespace

void setGeneratorProgress(bool shown) { progressShown = shown; }

void generatorProgress(const char* format, ...) {
  if (!progressShown) return;
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stderr, format, arguments);
  va_end(arguments);
}
