/* One clone (a call of cloneN) in each context the C rules tell apart. */
#include "contexts.h"

static int contexts(int a, int b, int c, int d, int e, struct list *head)
{
	struct node *p;
	if (a < b) {
		clone0();
	}
	if (c == d) {
		clone1();
	}
	while (e) {
		clone2();
		if (a < d) {
			clone3();
		}
	}
	for (; b; ) {
		clone4();
	}
	do {
		clone5();
	} while (c);
	switch (d) {
	case 1:
		clone6();
		break;
	}
	clone7();
	list_for_each(p, head) {
		clone8();
	}
	return 0;
}
