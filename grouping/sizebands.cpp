/*
 * Turns the table of compute_bands into SizeBand values: the arguments are checked first, then the
 * rows are copied out before the table is freed. On failure bands keeps its old content and error
 * holds the condition.
 */
#include "grouping/sizebands.h"

#include <algorithm>

#include "rangetool/bands.h"

namespace {

void copyBands(const band_table& table, double distance, long baseSize, std::vector<SizeBand>& bands) {
  bands.clear();
  for (long k = 0; k < table.count; k++) {
    long low = table.lows[k];
    // The first band takes the caller's distance unchanged; later ones derive theirs from their
    // lowest size.
    double radius = k == 0 ? distance : band_distance(distance, baseSize, low);
    bands.push_back({low, table.highs[k], radius});
  }
}

}  // namespace

bool computeSizeBands(double distance, long baseSize, long maxSize, std::vector<SizeBand>& bands,
                      std::string& error) {
  long upperBound = std::max(maxSize, baseSize);
  if (const char* failed = band_arguments_check(distance, baseSize, upperBound)) {
    error = failed;
    return false;
  }
  band_table table{};
  band_status status = compute_bands(distance, baseSize, upperBound, &table);
  bool complete = status == BANDS_DONE || status == BANDS_LIMIT;
  if (complete) copyBands(table, distance, baseSize, bands);
  else error = band_status_condition(status);
  free_bands(&table);
  return complete;
}
