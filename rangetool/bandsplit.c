/* bandsplit dist lowerbound upperbound: prints the size bands for a distance. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rangetool/bands.h"

enum { EXIT_USAGE = 127 };

static int fail(const char* program, const char* condition) {
    fprintf(stderr, "%s: failed condition: %s\n", program, condition);
    return EXIT_FAILURE;
}

/* Whether strtol or strtod read all of text: an empty argument, or one with
 * text after the number ("1abc", "1e3" as a bound), is no number. */
static int read_whole(const char* text, const char* end) {
    return end != text && *end == '\0';
}

static int read_distance(const char* text, double* d) {
    char* end;
    *d = strtod(text, &end);
    return read_whole(text, end);
}

/* A number a long cannot represent is an error like text left over. */
static int read_bound(const char* text, long* bound) {
    char* end;
    errno = 0;
    *bound = strtol(text, &end, 10);
    return errno != ERANGE && read_whole(text, end);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "Usage: %s <dist> <lowerbound> <upperbound>\n", argv[0]);
        return EXIT_USAGE;
    }
    double d;
    long lowerbound, upperbound;
    if (!read_distance(argv[1], &d)) return fail(argv[0], "dist is a number");
    if (!read_bound(argv[2], &lowerbound)) return fail(argv[0], "lowerbound is a whole number that fits in a long");
    if (!read_bound(argv[3], &upperbound)) return fail(argv[0], "upperbound is a whole number that fits in a long");
    const char* violated = band_arguments_check(d, lowerbound, upperbound);
    if (violated != NULL) return fail(argv[0], violated);

    /* Counted first, in constant memory: bounds that ask for an absurd table
     * are refused before any of it is held. */
    long count;
    enum band_status status = count_bands(d, lowerbound, upperbound, MAX_PRINTED_BANDS, &count);
    if (status != BANDS_DONE && status != BANDS_LIMIT) return fail(argv[0], band_status_condition(status));
    struct band_table table;
    status = compute_bands(d, lowerbound, upperbound, &table);
    if (status == BANDS_LIMIT)
        fprintf(stderr, "ERR: Reach %ld ranges. The last range is set to include all rest sizes.\n",
                max_num_ranges);
    int result = EXIT_SUCCESS;
    int write_error;
    if (status != BANDS_DONE && status != BANDS_LIMIT) {
        result = fail(argv[0], band_status_condition(status));
    } else if ((write_error = print_bands(stdout, d, lowerbound, upperbound, &table)) != 0) {
        fprintf(stderr, "%s: cannot write standard output: %s\n", argv[0], strerror(write_error));
        result = EXIT_FAILURE;
    }
    free_bands(&table);
    return result;
}
