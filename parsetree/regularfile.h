// Reading a whole file that input names (a source file, a record): only a
// regular file is read. A device such as /dev/zero never ends and a fifo
// may never open, so either would hang or exhaust memory.
#pragma once

#include <string>

/// Reads the regular file at path into bytes; false with the reason in
/// error ("cannot open: ...", "not a regular file", "cannot read: ...").
/// The file is opened without blocking and checked once open, so a fifo or
/// a device is refused without waiting and without reading from it.
bool readRegularFile(const std::string& path, std::string& bytes, std::string& error);
