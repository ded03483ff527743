/*
 * Stores integers low byte first whatever the host's byte order, and tests byte runs for zero.
 */
#include "bmp.h"

#include <cstring>

void put_u16le(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)v;
	p[1] = (unsigned char)(v >> 8);
}

void put_u32le(unsigned char *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(v >> 8 * i);
}

bool all_zero(const unsigned char *p, size_t n)
{
	// Comparing the run with itself shifted by one spreads the zero first byte to the rest.
	return !n || (p[0] == 0 && memcmp(p, p + 1, n - 1) == 0);
}
