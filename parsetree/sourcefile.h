// Reading a source file whole, as every front end's load does.
#pragma once

#include <string>

/// The file's bytes in source, or false with why in *error ("cannot open:
/// ..." or "cannot read: ...", the system's reason after the colon).
bool readSourceFile(const std::string& path, std::string& source, std::string* error);
