/* Preloaded into a program under test: once the program has put its
   record in place (or from the start, with QZT_SWAP_FROM_START set), the
   record is replaced by qzt2bmp-record.next of the same folder just
   before the second time it is opened to be read, as another run sharing
   the folder could replace it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "preload.h"

static const char record[] = "qzt2bmp-record.tsv";
static int reads = -1; /* since the record was put in place; -1 before */

/* The program opens and renames it in its folder, by name. */
static int is_record(const char *name) { return strcmp(name, record) == 0; }

typedef int (*renameat_fn)(int, const char *, int, const char *);

int renameat(int from_fd, const char *from, int to_fd, const char *to)
{
	renameat_fn real = (renameat_fn)dlsym(RTLD_NEXT, "renameat");
	int r = real(from_fd, from, to_fd, to);
	if (r == 0 && is_record(to))
		reads = 0;
	return r;
}

int openat(int fd, const char *name, int flags, ...)
{
	int (*real)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_of(flags, ap);
	va_end(ap);
	if (reads < 0 && getenv("QZT_SWAP_FROM_START"))
		reads = 0;
	if (reads >= 0 && (flags & O_ACCMODE) == O_RDONLY && is_record(name) && ++reads == 2) {
		renameat_fn rename_real = (renameat_fn)dlsym(RTLD_NEXT, "renameat");
		rename_real(fd, "qzt2bmp-record.next", fd, name);
	}
	return real(fd, name, flags, mode);
}
