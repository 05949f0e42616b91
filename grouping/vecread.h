// Reading ".vec" files: two-line records, a header line and a counts line.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "grouping/vecstore.h"

/// Receives one message per problem, as "FILE:LINE: what went wrong".
using ReadWarning = std::function<void(const std::string&)>;

enum class ReadStatus {
  OK,       ///< every well-formed record was added; bad ones were reported and skipped
  REFUSED,  ///< a vector's length differs from the others'; reading stopped
  IO_ERROR  ///< the file could not be opened or read
};

/// Adds the vectors of one ".vec" file (named path, read from in) to vectors.
/// A truncated or malformed record is reported and skipped; a vector whose
/// length differs from those read before is reported and stops the reading.
ReadStatus readVectors(FILE* in, const std::string& path, VectorSet& vectors,
                       const ReadWarning& warn);

/// Opens path and reads it with readVectors.
ReadStatus readVectorFile(const std::string& path, VectorSet& vectors, const ReadWarning& warn);

/// Reads the files in the order given, stopping at the first one that is not
/// OK, as readVectorFile one after another would; the files are parsed on
/// `threads` threads, but warn is called on the caller's thread only.
ReadStatus readVectorFiles(const std::vector<std::string>& paths, VectorSet& vectors, const ReadWarning& warn,
                           unsigned threads);
