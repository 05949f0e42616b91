/* Two readers of a record's name: read_user was copied from read_group, and
 * its copy of the guard lost the check that the record has a name at all. */
#include <stdlib.h>
#include <string.h>

struct record {
	char *name;
	size_t size;
};

struct entry {
	char *name;
	size_t count;
	size_t bytes;
};

void log_field(const struct record *r, const char *field, size_t len);

size_t read_group(const struct record *r, struct entry *group)
{
	if (r->name != NULL && r->size > 0) {
		size_t len = strlen(r->name);
		group->name = malloc(len + 1);
		memcpy(group->name, r->name, len + 1);
		group->count = group->count + 1;
		group->bytes = group->bytes + r->size;
		log_field(r, "name", len);
	}
	return group->count;
}

/* The bytes a record holds beyond its name, at most limit. */
static size_t payload(const struct record *r, size_t limit)
{
	size_t name = r->name != NULL ? strlen(r->name) + 1 : 0;
	size_t rest = r->size > name ? r->size - name : 0;
	return rest < limit ? rest : limit;
}

size_t read_user(const struct record *r, struct entry *user)
{
	if (r->size > 0) {
		size_t len = strlen(r->name);
		user->name = malloc(len + 1);
		memcpy(user->name, r->name, len + 1);
		user->count = user->count + 1;
		user->bytes = user->bytes + r->size;
		log_field(r, "name", len);
	}
	return user->count;
}
