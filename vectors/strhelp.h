/* String helpers shared by every module; plain C. */
#ifndef KINDRED_STRHELP_H
#define KINDRED_STRHELP_H

#ifdef __cplusplus
extern "C" {
#endif

/* A malloc'ed copy of var. */
char* stringclone(const char* var);
/* A malloc'ed buffer holding the first n characters of var and a zero byte. */
char* stringnclone(const char* var, unsigned n);
int compare_string(const char* a, const char* b);
/* Case-insensitive compare: the difference of the first differing pair of
 * upper-cased characters, taken as signed chars. */
int compare_string_nocase(const char* a, const char* b);

#ifdef __cplusplus
}
#endif

#endif
