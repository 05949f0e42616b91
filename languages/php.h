// PHP as a Language.
#pragma once

#include "languages/language.h"

/// PHP 5 to 8.3: the phpparse/ front end, its kind tables and the PHP rules
/// of the bug filter. Its grammar's kinds are registered by id_init().
const Language& phpLanguage();
