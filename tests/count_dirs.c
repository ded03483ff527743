/* Preloaded into a program under test: counts the directories it lists
   (calls of opendir and fdopendir) and the directories it opens (calls of
   open and openat with O_DIRECTORY), and writes both counts, in that
   order, to the file named by QZT_COUNT_DIRS when it exits. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "preload.h"

static unsigned long listed, opened;

int open(const char *path, int flags, ...)
{
	int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_of(flags, ap);
	va_end(ap);
	opened += (flags & O_DIRECTORY) != 0;
	return real(path, flags, mode);
}

int openat(int fd, const char *path, int flags, ...)
{
	int (*real)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_of(flags, ap);
	va_end(ap);
	opened += (flags & O_DIRECTORY) != 0;
	return real(fd, path, flags, mode);
}

DIR *opendir(const char *name)
{
	DIR *(*real)(const char *) = (DIR * (*)(const char *)) dlsym(RTLD_NEXT, "opendir");
	listed++;
	return real(name);
}

DIR *fdopendir(int fd)
{
	DIR *(*real)(int) = (DIR * (*)(int)) dlsym(RTLD_NEXT, "fdopendir");
	listed++;
	return real(fd);
}

__attribute__((destructor)) static void report(void)
{
	const char *path = getenv("QZT_COUNT_DIRS");
	FILE *f = path ? fopen(path, "w") : NULL;
	if (f) {
		fprintf(f, "%lu %lu\n", listed, opened);
		fclose(f);
	}
}
