/* Two ways to shed a buffer's tail, one copied from the other: the copy in
 * shed_some runs the block under a while where shed_all guards it with an if
 * inside a loop. */
#include <stddef.h>

struct buf {
	char *data;
	size_t len;
};

void report(struct buf *b, size_t total, const char *what);

size_t shed_all(struct buf *b, size_t n, size_t total)
{
	size_t i;
	for (i = 0; i < n; i++) {
		if (b->len > 0) {
			b->data[b->len - 1] = 0;
			b->len = b->len - 1;
			total = total + b->len;
			report(b, total, "shed");
		}
	}
	return total;
}

/* How many bytes fit after the buffer's end, at most limit. */
static size_t room(const struct buf *b, size_t capacity, size_t limit)
{
	size_t left = capacity > b->len ? capacity - b->len : 0;
	return left < limit ? left : limit;
}

size_t shed_some(struct buf *b, size_t n, size_t total)
{
	while (b->len > n) {
		b->data[b->len - 1] = 0;
		b->len = b->len - 1;
		total = total + b->len;
		report(b, total, "shed");
	}
	return total;
}
