// Java as a Language.
#pragma once

#include "languages/language.h"

/// Java 8 to 21: the javaparse/ front end, its kind tables and the Java rules
/// of the bug filter. Its kinds live in a registry of its own (javaKinds()).
const Language& javaLanguage();
