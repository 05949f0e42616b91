/*
 * Picks the language that reads a file by comparing the end of its path with the extensions of a
 * table built on first use. Rows are tried in order and the first match wins; a path that matches
 * none falls back to the first row, so moving that row changes how unknown files are read.
 */
#include "languages/languages.h"

#include <cctype>
#include <cstring>

#include "languages/java.h"
#include "languages/c.h"
#include "languages/php.h"

// Adding a language adds its row here.
const std::vector<LanguageRow>& languageTable() {
  static const std::vector<LanguageRow> table = {
      {phpLanguage, {".php"}},
      {javaLanguage, {".java"}},
      {cLanguage, {".c", ".h"}},
  };
  return table;
}

namespace {

bool endsWithIgnoringCase(const std::string& path, const std::string& ending) {
  // Without this the unsigned subtraction below would wrap for a path shorter than the ending.
  if (ending.size() > path.size()) return false;
  for (size_t i = 0; i < ending.size(); i++)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - ending.size() + i])) !=
        std::tolower(static_cast<unsigned char>(ending[i])))
      return false;
  return true;
}

}  // namespace

const Language* languageOfExtension(const std::string& path) {
  for (const LanguageRow& row : languageTable())
    for (const std::string& extension : row.extensions)
      if (endsWithIgnoringCase(path, extension)) return &row.language();
  return nullptr;
}

const Language& languageFor(const std::string& path) {
  const Language* found = languageOfExtension(path);
  return found != nullptr ? *found : languageTable().front().language();
}

bool namedIn(const char* const* names, const std::string& name) {
  // A null table counts as empty.
  for (const char* const* at = names; at != nullptr && *at != nullptr; at++)
    if (name == *at) return true;
  return false;
}

size_t kindsOfEveryLanguage() {
  size_t kinds = 0;
  for (const LanguageRow& row : languageTable()) kinds += size_t(row.language().kinds().count());
  return kinds;
}
