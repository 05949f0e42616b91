// With --vectors: one ".vec" file per source file, as kindred-vec writes it.
#pragma once

#include <string>

/// Writes the vectors of source to vectorFile with the vector generator's
/// default parameters and node tables, on the calling thread, the
/// generator's progress lines off. Returns "" on success, else why not.
std::string writeVectorsOfFile(const std::string& source, const std::string& vectorFile);
