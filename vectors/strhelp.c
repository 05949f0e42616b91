#include "vectors/strhelp.h"

#include <assert.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

char* stringclone(const char* var) {
    assert(var!=NULL);
    size_t size = strlen(var) + 1;
    char* copy = malloc(size);
    if (copy != NULL) memcpy(copy, var, size);
    return copy;
}

char* stringnclone(const char* var, unsigned n) {
    assert(var!=NULL);
    char* copy = malloc((size_t)n + 1);
    if (copy == NULL) return NULL;
    strncpy(copy, var, n);
    copy[n] = '\0';
    return copy;
}

int compare_string(const char* a, const char* b) { return strcmp(a, b); }

/* toupper is only defined for unsigned char values, so each byte goes in as
 * unsigned; the result is compared as a signed char like the bytes themselves. */
static int upper_signed(char c) { return (signed char)toupper((unsigned char)c); }

int compare_string_nocase(const char* a, const char* b) {
    size_t i = 0;
    for (; a[i] != '\0' && b[i] != '\0'; i++) {
        int difference = upper_signed(a[i]) - upper_signed(b[i]);
        if (difference != 0) return difference;
    }
    if (a[i] == '\0' && b[i] == '\0') return 0;
    if (a[i] == '\0') return -(signed char)b[i];
    return (signed char)a[i];
}
