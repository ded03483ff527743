/* Preloaded into a program under test: counts the directories it lists
   (calls of opendir and fdopendir) and writes the count to the file named
   by QZT_COUNT_DIRS when it exits. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static unsigned long listed;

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
		fprintf(f, "%lu\n", listed);
		fclose(f);
	}
}
