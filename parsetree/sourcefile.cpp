#include "parsetree/sourcefile.h"

#include "parsetree/regularfile.h"

// Regular files only: a device or a fifo named as a source would never end
// or never open.
bool readSourceFile(const std::string& path, std::string& source, std::string* error) {
  std::string why;
  if (readRegularFile(path, source, why)) return true;
  if (error != nullptr) *error = why;
  return false;
}
