// report.html and the rendered copies of the source files it links to.
#pragma once

#include <string>

#include "scan/findings.h"

/// Writes outDir/report.html and, for every file a cluster touches,
/// outDir/<its page path>.html with the clones' lines highlighted. The links
/// are relative, so the folder can be moved or served as it is. False, with
/// the path in error, when a file cannot be written. The pages are rendered
/// on up to `threads` threads.
bool writeHtmlReport(const std::string& outDir, const ScanFindings& findings, int threads, std::string& error);
