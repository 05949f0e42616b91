/* Declarations for contexts.c, read on their own as a header. */
struct list;
void clone0(void);
