/* For the libraries preloaded into a program under test, which stand in
   front of the system's calls. */
#pragma once

#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

/* The mode argument of open and openat: there only when the flags create
   a file. */
static inline mode_t mode_of(int flags, va_list ap)
{
	return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}
