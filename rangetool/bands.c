/*
 * Derives size bands by a recurrence in which each band after the first comes from the one before
 * it. walk_bands drives it: next_band computes the ends and a sink receives them. compute_bands
 * stores through its sink and count_bands only counts, so both follow the same sequence and agree
 * on its length. The arguments must have passed band_arguments_check, since the formulas divide by
 * the lower bound. After compute_bands the caller owes a free_bands whatever the status, and
 * print_bands needs a completed table.
 */
#include "rangetool/bands.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

const long max_num_ranges = 1073741824L;
const double epsilon = 1e-6;

enum { INITIAL_RANGES = 2048, RANGES_STEP = 1024 };

/* Two steps, so that MAX_PRINTED_BANDS is expanded before # quotes it; with one, the message would
   show the macro's name. */
#define TEXT_OF(number) #number
#define NUMBER_TEXT(number) TEXT_OF(number)

const char* band_arguments_check(double d, long lowerbound, long upperbound) {
    /* Written as a negated >= so that NaN, which fails any comparison, is rejected here too. */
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
    case BANDS_TOO_MANY: return "bands<=" NUMBER_TEXT(MAX_PRINTED_BANDS);
    default: return NULL;
    }
}

/* Both arrays always share one capacity, so they grow together. */
static int enlarge_arrays(struct band_table* table) {
    long capacity = table->num_ranges + RANGES_STEP;
    long* lows = realloc(table->lows, (size_t)capacity * sizeof(long));
    /* A successful realloc has released the old block, so the new pointer is kept even if the
       other array fails; free_bands can then still release both. */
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
    /* The upper limit, 2^63, is excluded because a long ends one below it. NaN fails the test as
       well, so the cast is never undefined. */
    if (!(up >= -9223372036854775808.0 && up < 9223372036854775808.0)) return 0;
    *out = (long)up;
    return 1;
}

/* Band i after band 0, from band i-1 (prev_low, prev_high). The formulas are
 * evaluated left to right as written: a last-bit difference can move a ceil. */
static int next_band(long i, long prev_low, long prev_high, double d, double L, long* low, long* high) {
    double U = L + d;
    /* The -1 both marks a distance that counts as zero and is the step: subtracting it starts the
       next band one above the previous high end. */
    double e = fabs(d) < epsilon ? -1.0 : d;
    double low_end;
    if (i == 1) {
        low_end = U - e;
    } else if (e < 0) {
        low_end = prev_high - e;
    } else {
        /* With d and L both 1, band 1 is 1 to 5, so band 2 starts at 5 - 1*1/1 = 4 and ends at 3*5
           - 2*1 + 1 = 14. */
        low_end = prev_high - prev_low * e / L;
    }
    if (!ceil_to_long(low_end, low)) return 0;
    double high_end;
    if (e < 0) {
        high_end = *low * U / L;
    } else if (i == 1) {
        high_end = d * d / L + (2 * d + L) - e * e / L + e + 1.0;
    } else {
        high_end = (U + e) * prev_high / L - ((e * e + d * e) * prev_low / L) / L + 1.0;
    }
    return ceil_to_long(high_end, high);
}

/* Takes band i; BANDS_DONE to go on, any other status to stop with it. */
typedef enum band_status (*band_sink)(void* context, long i, long low, long high);

/* Computes the bands one after another, each handed to keep; *count is the
 * number of bands on BANDS_DONE and BANDS_LIMIT. */
static enum band_status walk_bands(double d, long lowerbound, long upperbound, band_sink keep, void* context,
                                   long* count) {
    long low = 0, high;
    if (!ceil_to_long(lowerbound + d, &high)) return BANDS_OVERFLOW;
    enum band_status status = keep(context, 0, low, high);
    double L = (double)lowerbound;
    for (long i = 1; status == BANDS_DONE; i++) {
        /* Tests the band already handed to keep, so the one starting above the upper bound is
           included in the count. */
        if (low > upperbound || i == max_num_ranges - 1) {
            *count = i;
            return low > upperbound ? BANDS_DONE : BANDS_LIMIT;
        }
        long next_low, next_high;
        if (!next_band(i, low, high, d, L, &next_low, &next_high)) return BANDS_OVERFLOW;
        /* Beyond 2^53 a double can round the step away; without this test the walk would repeat
           the same low end. */
        if (next_low <= low) return BANDS_STALLED;
        low = next_low;
        high = next_high;
        status = keep(context, i, low, high);
    }
    return status;
}

static enum band_status store_band(void* context, long i, long low, long high) {
    struct band_table* table = context;
    /* Bands arrive with i rising by one, so a single enlargement always makes room. */
    if (i >= table->num_ranges && !enlarge_arrays(table)) return BANDS_NO_MEMORY;
    table->lows[i] = low;
    table->highs[i] = high;
    return BANDS_DONE;
}

enum band_status compute_bands(double d, long lowerbound, long upperbound,
                               struct band_table* table) {
    table->num_ranges = INITIAL_RANGES;
    table->count = 0;
    table->lows = malloc(INITIAL_RANGES * sizeof(long));
    table->highs = malloc(INITIAL_RANGES * sizeof(long));
    if (table->lows == NULL || table->highs == NULL) return BANDS_NO_MEMORY;
    long count = 0;
    enum band_status status = walk_bands(d, lowerbound, upperbound, store_band, table, &count);
    if (status != BANDS_DONE && status != BANDS_LIMIT) return status;
    table->count = count;
    /* The walk computed an ordinary high end for the last band; -1 replaces it to leave the band
       open. */
    table->highs[count - 1] = -1;
    return status;
}

static enum band_status count_band(void* context, long i, long low, long high) {
    (void)low;
    (void)high;
    /* Band i is number i + 1, so i == limit is already one too many. */
    return i >= *(const long*)context ? BANDS_TOO_MANY : BANDS_DONE;
}

enum band_status count_bands(double d, long lowerbound, long upperbound, long limit, long* count) {
    return walk_bands(d, lowerbound, upperbound, count_band, &limit, count);
}

double band_distance(double d, long lowerbound, long low) {
    return d * sqrt((double)low) / sqrt((double)lowerbound);
}

/* errno of the call that just failed. */
static int write_error(void) { return errno != 0 ? errno : EIO; }

int print_bands(FILE* out, double d, long lowerbound, long upperbound,
                const struct band_table* table) {
    long n = table->count;
    if (fprintf(out, "%.8g\t%ld\t%ld\t%ld\t%ld\t%ld\n", d, lowerbound, upperbound, n,
                table->highs[0], table->lows[n - 1]) < 0)
        return write_error();
    for (long k = 1; k <= n; k++) {
        /* Band 0 has low end 0, which would scale the distance to 0, so d itself is printed. */
        double distance = k == 1 ? d : band_distance(d, lowerbound, table->lows[k - 1]);
        if (fprintf(out, "%6ld\t\t%ld\t%ld\t%g\n", k, table->lows[k - 1], table->highs[k - 1], distance) < 0)
            return write_error();
    }
    /* Buffered output may fail only when flushed. */
    if (fflush(out) != 0) return write_error();
    return ferror(out) ? EIO : 0;
}

void free_bands(struct band_table* table) {
    free(table->lows);
    free(table->highs);
    table->lows = table->highs = NULL;
    table->count = table->num_ranges = 0;
}
