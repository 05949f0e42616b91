// The first stage of a scan: one ".vec" file per source file.
#pragma once

#include <string>

#include "scan/workerpool.h"

/// Writes the vectors of source to vectorFile with the vector generator's
/// default parameters. Runs in a worker process: the generator's progress
/// lines are kept off the terminal, and a parse error comes back as the
/// outcome's message.
JobOutcome writeVectorsOfFile(const std::string& source, const std::string& vectorFile);
