/* Size bands: the range of vector sizes split into overlapping bands for a
 * distance, each band's distance scaled to its low end, so that vectors whose
 * sizes are far apart are never compared. Plain C. */
#ifndef KINDRED_BANDS_H
#define KINDRED_BANDS_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Limit on the number of bands. */
extern const long max_num_ranges;
/* Most bands bandsplit prints. Bounds far apart with a small distance ask
 * for up to max_num_ranges bands: 16 GB of table and 20 GB of text that
 * answer no question. This many take 256 MB and a few seconds. */
#define MAX_PRINTED_BANDS 16777216
/* A distance whose absolute value is below it counts as zero. */
extern const double epsilon;

enum band_status {
    BANDS_DONE,      /* the last band starts above the upper bound */
    BANDS_LIMIT,     /* max_num_ranges reached; the last band takes all the rest */
    BANDS_NO_MEMORY,
    BANDS_OVERFLOW,  /* a band end does not fit in a long */
    BANDS_STALLED,   /* the low end no longer moves forward (bounds beyond 2^53) */
    BANDS_TOO_MANY   /* count_bands: more bands than its limit */
};

struct band_table {
    long* lows;       /* low end of each band, band 0 first */
    long* highs;      /* high end of each band; the last one is -1 (open) */
    long count;       /* bands computed */
    long num_ranges;  /* capacity of both arrays, in entries */
};

/* Returns the failed condition ("d>=0.0", "isfinite(d)", "lo>=1", "hi>=lo"),
 * or NULL when the arguments can be split into bands. */
const char* band_arguments_check(double d, long lowerbound, long upperbound);

/* Fills table (which it allocates) with the bands; the arguments must pass
 * band_arguments_check. On BANDS_DONE and BANDS_LIMIT the table is complete. */
enum band_status compute_bands(double d, long lowerbound, long upperbound,
                               struct band_table* table);

/* The number of bands compute_bands makes (in *count, on BANDS_DONE and
 * BANDS_LIMIT), counted in constant memory; BANDS_TOO_MANY as soon as there
 * are more than limit. */
enum band_status count_bands(double d, long lowerbound, long upperbound, long limit, long* count);

/* The failed condition a status stands for, as the programs report it. */
const char* band_status_condition(enum band_status status);

/* The distance that applies within a band starting at low. */
double band_distance(double d, long lowerbound, long low);

/* Writes the header line and one line per band; 0, or the errno of the
 * call that failed. */
int print_bands(FILE* out, double d, long lowerbound, long upperbound,
                const struct band_table* table);

void free_bands(struct band_table* table);

#ifdef __cplusplus
}
#endif

#endif
