/* One block copied three times: into an if inside a loop, into another if
 * inside a loop, and into a while body. */
int drain(struct buf *b, int n, int total)
{
	int i;
	for (i = 0; i < n; i++) {
		if (b->len > 0) {
			b->data[b->len - 1] = 0;
			b->len = b->len - 1;
			total = total + b->len;
			report(b, total, "trim");
		}
	}
	for (i = 0; i < n; i++) {
		if (b->len > 0) {
			b->data[b->len - 1] = 0;
			b->len = b->len - 1;
			total = total + b->len;
			report(b, total, "trim");
		}
	}
	while (b->len > n) {
		b->data[b->len - 1] = 0;
		b->len = b->len - 1;
		total = total + b->len;
		report(b, total, "trim");
	}
	return total;
}
