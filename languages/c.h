// C as a Language.
#pragma once

#include "languages/language.h"

/// C99 and C11 with GNU extensions, read before the preprocessor: the
/// cparse/ front end, its kind tables and the C rules of the bug filter.
const Language& cLanguage();
