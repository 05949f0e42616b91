// Reading files a repository or a user hands the scan (ignore files, the
// configuration, a baseline) without trusting what they are: a fifo would
// block the scan, a device (/dev/zero) never end, a folder fail obscurely.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

enum class FileRead { read, absent, failed };

/// Opens a regular file for reading: the descriptor, or -1 with the reason
/// ("a fifo, not a regular file", "Permission denied"). It is opened without
/// blocking, so that a fifo is refused rather than waited on; absent tells a
/// file that does not exist apart from the rest.
int openRegularFile(const std::string& path, std::string& error, bool& absent);

/// A regular file opened as openRegularFile opens it, as a stream to read
/// (fully buffered); null with the reason.
FILE* openRegularStream(const std::string& path, std::string& error);

/// The whole of a regular file of at most maxBytes, or the reason it was not
/// read ("larger than 16 MiB", what openRegularFile says).
FileRead readRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error);

/// A byte count as a message gives it: "16 MiB", "512 KiB", "100 bytes".
std::string byteCountText(size_t bytes);
