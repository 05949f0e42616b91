/*
 * Splits a range of vector sizes into bands, working out each band's ends from those of the band
 * before it. compute_bands allocates the table and fills it, print_bands reads a completed one,
 * and free_bands releases the arrays, which stay allocated even when compute_bands fails. A
 * completed table ends in an open band whose high end is -1.
 */
#include "rangetool/bands.h"

#include <math.h>
#include <stdlib.h>

const long max_num_ranges = 1073741824L;
const double epsilon = 1e-6;

enum { INITIAL_RANGES = 2048, RANGES_STEP = 1024 };

const char* band_arguments_check(double d, long lowerbound, long upperbound) {
    /* NaN fails every ordering comparison, so the negated form rejects it here, while positive
       infinity gets through to the next check. The lower bound must not be 0 because next_band
       divides by it. */
    if (!(d >= 0.0)) return "d>=0.0";
    if (!isfinite(d)) return "isfinite(d)";
    if (!(lowerbound >= 1)) return "lo>=1";
    if (!(upperbound >= lowerbound)) return "hi>=lo";
    return NULL;
}

const char* band_status_condition(enum band_status status) {
    switch (status) {
    case BANDS_NO_MEMORY: return "lows!=NULL && highs!=NULL";
    case BANDS_OVERFLOW: return "band end fits in a long";
    case BANDS_STALLED: return "band low end moves forward";
    default: return NULL;
    }
}

/* Both arrays always share one capacity, so they grow together. */
static int enlarge_arrays(struct band_table* table) {
    long capacity = table->num_ranges + RANGES_STEP;
    long* lows = realloc(table->lows, (size_t)capacity * sizeof(long));
    /* A successful realloc has released the old block, so its result is stored even if the other
       call fails; free_bands then still gets two valid pointers. */
    if (lows != NULL) table->lows = lows;
    long* highs = realloc(table->highs, (size_t)capacity * sizeof(long));
    if (highs != NULL) table->highs = highs;
    if (lows == NULL || highs == NULL) return 0;
    table->num_ranges = capacity;
    return 1;
}

/* ceil(x) as a long, unless it lies outside what a long holds. */
static int ceil_to_long(double x, long* out) {
    double up = ceil(x);
    /* 2^63 is excluded because the largest long is one below it. NaN fails both comparisons and is
       refused as well. */
    if (!(up >= -9223372036854775808.0 && up < 9223372036854775808.0)) return 0;
    *out = (long)up;
    return 1;
}

/* One band after band 0. The formulas are evaluated left to right as written:
 * a last-bit difference can move a ceil. */
static int next_band(const struct band_table* t, long i, double d, double L, long* low, long* high) {
    double U = L + d;
    /* Near zero, e turns into -1, so subtracting it moves the low end up by one: d = 0 and L = 5
       start band 1 at 5 + 1 = 6. */
    double e = fabs(d) < epsilon ? -1.0 : d;
    double low_end;
    if (i == 1) {
        low_end = U - e;
    } else if (e < 0) {
        low_end = t->highs[i - 1] - e;
    } else {
        /* With d = 1 and L = 1, band 1 is 1 to 5, so band 2 starts at 5 - 1 * 1 / 1 = 4 and
           overlaps it. */
        low_end = t->highs[i - 1] - t->lows[i - 1] * e / L;
    }
    if (!ceil_to_long(low_end, low)) return 0;
    double high_end;
    if (e < 0) {
        high_end = *low * U / L;
    } else if (i == 1) {
        high_end = d * d / L + (2 * d + L) - e * e / L + e + 1.0;
    } else {
        high_end = (U + e) * t->highs[i - 1] / L - ((e * e + d * e) * t->lows[i - 1] / L) / L + 1.0;
    }
    return ceil_to_long(high_end, high);
}

static enum band_status start_table(struct band_table* table, double d, long lowerbound) {
    table->num_ranges = INITIAL_RANGES;
    table->count = 0;
    table->lows = malloc(INITIAL_RANGES * sizeof(long));
    table->highs = malloc(INITIAL_RANGES * sizeof(long));
    if (table->lows == NULL || table->highs == NULL) return BANDS_NO_MEMORY;
    table->lows[0] = 0;
    if (!ceil_to_long(lowerbound + d, &table->highs[0])) return BANDS_OVERFLOW;
    return BANDS_DONE;
}

enum band_status compute_bands(double d, long lowerbound, long upperbound,
                               struct band_table* table) {
    enum band_status status = start_table(table, d, lowerbound);
    if (status != BANDS_DONE) return status;
    double L = (double)lowerbound;
    for (long i = 1;; i++) {
        if (table->lows[i - 1] > upperbound) {
            status = BANDS_DONE;
        } else if (i == max_num_ranges - 1) {
            status = BANDS_LIMIT;
        } else {
            if (i >= table->num_ranges && !enlarge_arrays(table)) return BANDS_NO_MEMORY;
            if (!next_band(table, i, d, L, &table->lows[i], &table->highs[i])) return BANDS_OVERFLOW;
            /* Beyond 2^53, adding one to a double can round back to the same value, and the loop
               would then repeat one band up to the limit. */
            if (table->lows[i] <= table->lows[i - 1]) return BANDS_STALLED;
            continue;
        }
        table->count = i;
        table->highs[i - 1] = -1;
        return status;
    }
}

double band_distance(double d, long lowerbound, long low) {
    return d * sqrt((double)low) / sqrt((double)lowerbound);
}

int print_bands(FILE* out, double d, long lowerbound, long upperbound,
                const struct band_table* table) {
    long n = table->count;
    fprintf(out, "%.8g\t%ld\t%ld\t%ld\t%ld\t%ld\n", d, lowerbound, upperbound, n,
            table->highs[0], table->lows[n - 1]);
    /* Band 0 is printed as number 1 with d itself, since band_distance would give 0 for its low
       end of 0. */
    fprintf(out, "%6ld\t\t%ld\t%ld\t%g\n", 1L, table->lows[0], table->highs[0], d);
    for (long k = 2; k <= n; k++)
        fprintf(out, "%6ld\t\t%ld\t%ld\t%g\n", k, table->lows[k - 1], table->highs[k - 1],
                band_distance(d, lowerbound, table->lows[k - 1]));
    /* Buffered output may fail only when it is flushed; ferror also reports a write that failed
       earlier. */
    return fflush(out) != 0 || ferror(out);
}

void free_bands(struct band_table* table) {
    free(table->lows);
    free(table->highs);
    table->lows = table->highs = NULL;
    table->count = table->num_ranges = 0;
}
