// XXH64 as its specification gives it: four lanes over 32-byte stripes,
// then the rest of the bytes, then an avalanche.
#include "digest.h"

#include <cstring>

static const uint64_t p1 = 0x9E3779B185EBCA87ull, p2 = 0xC2B2AE3D27D4EB4Full, p3 = 0x165667B19E3779F9ull,
                      p4 = 0x85EBCA77C2B2AE63ull, p5 = 0x27D4EB2F165667C5ull;

// r must lie in 1 to 63, as shifting a 64-bit value by 64 is undefined.
static uint64_t rotl(uint64_t x, int r) { return x << r | x >> (64 - r); }

// Built byte by byte, so the result is the same on any byte order and p needs no alignment.
static uint64_t le64(const unsigned char *p)
{
	uint64_t v = 0;
	for (int i = 7; i >= 0; i--)
		v = v << 8 | p[i];
	return v;
}

static uint32_t le32(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

static uint64_t round64(uint64_t acc, uint64_t input) { return rotl(acc + input * p2, 31) * p1; }

static uint64_t merge(uint64_t acc, uint64_t v) { return (acc ^ round64(0, v)) * p1 + p4; }

static void stripe(uint64_t v[4], const unsigned char *p)
{
	for (int i = 0; i < 4; i++)
		v[i] = round64(v[i], le64(p + 8 * i));
}

// How the bytes are split over calls does not change the digest: a part-filled buf is topped up
// first, whole stripes then go straight from p, and fewer than 32 bytes wait in buf. With 20 held
// and 50 added, 12 complete a stripe, 32 make another and 6 stay.
void digest64::add(const unsigned char *p, size_t n)
{
	if (!n)
		return;  // the bytes of an empty file may be no pointer at all
	total += n;
	if (held) {
		size_t k = 32 - held < n ? 32 - held : n;
		memcpy(buf + held, p, k);
		held += k, p += k, n -= k;
		if (held < 32)
			return;
		stripe(v, buf);
		held = 0;
	}
	for (; n >= 32; p += 32, n -= 32)
		stripe(v, p);
	memcpy(buf, p, n);
	held = n;
}

uint64_t digest64::value() const
{
	uint64_t h;
	// total decides, not held: after exactly 32 bytes buf is empty but the lanes hold data.
	if (total >= 32) {
		h = rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18);
		for (int i = 0; i < 4; i++)
			h = merge(h, v[i]);
	} else {
		h = p5;  // the seed, 0, and p5
	}
	h += total;
	const unsigned char *p = buf;
	// At most 31 bytes are left; 15 of them go as 8, 4 and 3 single ones.
	size_t n = held;
	for (; n >= 8; p += 8, n -= 8)
		h = rotl(h ^ round64(0, le64(p)), 27) * p1 + p4;
	if (n >= 4) {
		h = rotl(h ^ uint64_t(le32(p)) * p1, 23) * p2 + p3;
		p += 4, n -= 4;
	}
	for (; n; p++, n--)
		h = rotl(h ^ *p * p5, 11) * p1;
	h ^= h >> 33;
	h *= p2;
	h ^= h >> 29;
	h *= p3;
	h ^= h >> 32;
	return h;
}

uint64_t digest_of(const unsigned char *p, size_t n)
{
	digest64 d;
	d.add(p, n);
	return d.value();
}

std::string digest_text(uint64_t d)
{
	static const char hex[] = "0123456789abcdef";
	std::string s(16, '0');
	// Filled from the last digit back, so leading zeros stay: 255 gives fourteen zeros, then ff.
	for (int i = 15; i >= 0; i--, d >>= 4)
		s[size_t(i)] = hex[d & 15];
	return s;
}

bool digest_from_text(const std::string &s, uint64_t &d)
{
	if (s.size() != 16)
		return false;
	// From here d is overwritten, so it means something only when true is returned.
	d = 0;
	for (char c : s) {
		int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
		if (v < 0)
			return false;
		d = d << 4 | unsigned(v);
	}
	return true;
}
