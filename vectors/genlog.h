// Where the vector generator reports its progress and counts. kindred-vec
// prints them on standard error; a program that runs the generator as a
// library (kindred scan, on many threads) turns them off for its threads.
#pragma once

/// Whether this thread's generator runs print their progress (default: yes).
void setGeneratorProgress(bool shown);

/// printf to standard error, when this thread shows progress.
void generatorProgress(const char* format, ...) __attribute__((format(printf, 1, 2)));
