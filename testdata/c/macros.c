/* C as projects write it: macros a compiler would expand, #if branches that
 * split a statement, names of types no header here declares. */
#include <stdio.h>
#include "local.h"

ZEXTERN int ZEXPORT compress OF((Bytef *dest, uLongf *destLen));

DEFINE_PATH_FUNC(merge_msg, "MERGE_MSG")

static u8 *first_of(struct list_head *head, size_t n)
{
	struct item *it;
	u8 *found = NULL;
	list_for_each_entry(it, head) {
		if (it->size == n)
			found = it->data;
	}
#ifdef USE_FAST_PATH
	if (found != NULL && n > 0) {
#else
	if (found != NULL) {
#endif
		trace("found %zu\n", n);
	}
	return found;
}

int broken(int x {
	return x;
}

int after_broken(void)
{
	return 1;
}
