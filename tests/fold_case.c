/* Preloaded into a program under test: its folders behave as on a file
   system that folds case (a share, a USB stick), though they list names as
   they were made. A name that is not there, looked up or opened in a
   folder, stands for the one there that equals it but for ASCII case. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "preload.h"

typedef int (*openat_fn)(int, const char *, int, ...);

/* The name in fd's folder that equals name but for case, into out; false
   when there is none, or name is more than one part. */
static int folded(int fd, const char *name, char *out, size_t size)
{
	if (strchr(name, '/'))
		return 0;
	openat_fn real = (openat_fn)dlsym(RTLD_NEXT, "openat");
	int d = real(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *dir = d >= 0 ? fdopendir(d) : NULL;
	if (!dir)
		return 0;
	int found = 0;
	for (struct dirent *e; !found && (e = readdir(dir));)
		if (strcasecmp(e->d_name, name) == 0 && strlen(e->d_name) < size) {
			strcpy(out, e->d_name);
			found = 1;
		}
	closedir(dir);
	return found;
}

int openat(int fd, const char *name, int flags, ...)
{
	openat_fn real = (openat_fn)dlsym(RTLD_NEXT, "openat");
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_of(flags, ap);
	va_end(ap);
	int r = real(fd, name, flags, mode), e = errno;
	char other[256];
	if (r < 0 && e == ENOENT && !(flags & O_CREAT) && folded(fd, name, other, sizeof other))
		return real(fd, other, flags, mode);
	errno = e;
	return r;
}

/* fstatat under either of its names: the same call, the same buffer. */
typedef int (*stat_fn)(int, const char *, void *, int);

static int stat_folded(const char *symbol, int fd, const char *name, void *st, int flags)
{
	stat_fn real = (stat_fn)dlsym(RTLD_NEXT, symbol);
	int r = real(fd, name, st, flags), e = errno;
	char other[256];
	if (r != 0 && e == ENOENT && folded(fd, name, other, sizeof other))
		return real(fd, other, st, flags);
	errno = e;
	return r;
}

int fstatat(int fd, const char *name, struct stat *st, int flags) { return stat_folded("fstatat", fd, name, st, flags); }

int fstatat64(int fd, const char *name, struct stat64 *st, int flags)
{
	return stat_folded("fstatat64", fd, name, st, flags);
}
