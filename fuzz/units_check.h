// What the harnesses of the scan's first stage share: small units, so that
// small inputs still make fragments, and the check every fragment passes.
#pragma once

#include <cstdlib>

#include "scan/units.h"

/// The units of root cut by grammar with small thresholds; aborts unless
/// every fragment lies within the file's tokens, in order.
inline void checkUnits(const UnitGrammar& grammar, Tree* root) {
  UnitOptions options;
  options.minTokens = 10;
  options.minLines = 1;
  SourceUnits units = extractUnits(grammar, root, options);
  for (const UnitFragment& fragment : units.fragments)
    if (fragment.firstToken < 1 || fragment.firstToken > fragment.lastToken ||
        fragment.lastToken > units.tokens.size() || fragment.firstLine > fragment.lastLine)
      abort();
}
