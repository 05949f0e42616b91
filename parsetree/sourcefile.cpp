#include "parsetree/sourcefile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

bool readSourceFile(const std::string& path, std::string& source, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    if (error != nullptr) *error = std::string("cannot read: ") + strerror(errno);
    return false;
  }
  source = buffer.str();
  return true;
}
