// The extension table: which Language reads a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "languages/language.h"

/// One row of the table: a language and the file extensions it reads.
struct LanguageRow {
  const Language& (*language)();
  std::vector<std::string> extensions;  ///< with their dot, compared without regard to case
};

/// Every language, one row each; the first is the one a file of no row's
/// extension is read with.
const std::vector<LanguageRow>& languageTable();

/// The language of the row whose extension path ends in; null when none.
const Language* languageOfExtension(const std::string& path);

/// The language path is read with: its extension's, else the first row's
/// (so that `kindred scan --ext .inc` and kindred-vec read any file as PHP).
const Language& languageFor(const std::string& path);

/// The kinds of every language one after another, as a scan of several
/// languages numbers its vectors' dimensions: what a UNIT record may count.
size_t kindsOfEveryLanguage();
