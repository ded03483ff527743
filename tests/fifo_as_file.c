/* Preloaded into a program under test: fstatat calls a pipe a regular
   file, as if a pipe were swapped in for a file between the program's look
   at a name and its open of it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

static void as_file(int r, struct stat *st)
{
	if (r == 0 && S_ISFIFO(st->st_mode))
		st->st_mode = (st->st_mode & ~S_IFMT) | S_IFREG;
}

int fstatat(int fd, const char *name, struct stat *st, int flags)
{
	int (*real)(int, const char *, struct stat *, int) =
		(int (*)(int, const char *, struct stat *, int))dlsym(RTLD_NEXT, "fstatat");
	int r = real(fd, name, st, flags);
	as_file(r, st);
	return r;
}

int fstatat64(int fd, const char *name, struct stat64 *st, int flags)
{
	int (*real)(int, const char *, struct stat64 *, int) =
		(int (*)(int, const char *, struct stat64 *, int))dlsym(RTLD_NEXT, "fstatat64");
	int r = real(fd, name, st, flags);
	as_file(r, (struct stat *)st);
	return r;
}
