// The BMP writer: the two kinds of bmp.h, from the game's own pixels.
#include <cstring>

#include "../core/sink.h"
#include "../game/colour.h"
#include "bmp.h"

// The hot loop of backgrounds. On x86 with SSSE3, eight pixels at a time:
// the big-endian words are swapped, each channel is shifted into place in
// its 16-bit lane, and two byte shuffles lay the lanes out as 24 bytes of
// blue, green, red. The rest of a row, and other machines, go one pixel at
// a time. The same loop compares instead of storing when a sink compares:
// bmp2qzt asks of every background bitmap whether it is as written.
static void expand_plain(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	for (size_t i = 0; i < pixels; i++, src += 2, dst += 3)
		colour15_bgr(colour15(src), dst);
}

static bool equal_plain(const unsigned char *src, const unsigned char *want, size_t pixels)
{
	unsigned char px[3];
	for (size_t i = 0; i < pixels; i++, src += 2, want += 3) {
		colour15_bgr(colour15(src), px);
		if (memcmp(px, want, 3))
			return false;
	}
	return true;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// Eight pixels at src as 16 bytes (lo) and 8 more (hi, in the low half).
__attribute__((target("ssse3"))) static inline void expand8(const unsigned char *src, __m128i &lo, __m128i &hi)
{
	const __m128i mask = _mm_set1_epi16(0xF8);
	const __m128i bg_lo = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
	const __m128i r_lo = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
	const __m128i bg_hi = _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
	const __m128i r_hi = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
	__m128i x = _mm_loadu_si128((const __m128i *)src);
	__m128i v = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
	__m128i b = _mm_and_si128(_mm_srli_epi16(v, 7), mask);
	__m128i g = _mm_and_si128(_mm_srli_epi16(v, 2), mask);
	__m128i r = _mm_and_si128(_mm_slli_epi16(v, 3), mask);
	__m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
	__m128i rr = _mm_packus_epi16(r, r);
	lo = _mm_or_si128(_mm_shuffle_epi8(bg, bg_lo), _mm_shuffle_epi8(rr, r_lo));
	hi = _mm_or_si128(_mm_shuffle_epi8(bg, bg_hi), _mm_shuffle_epi8(rr, r_hi));
}

__attribute__((target("ssse3"))) static void expand_ssse3(const unsigned char *src, unsigned char *dst,
                                                          size_t pixels)
{
	size_t i = 0;
	for (; i + 8 <= pixels; i += 8, src += 16, dst += 24) {
		__m128i lo, hi;
		expand8(src, lo, hi);
		_mm_storeu_si128((__m128i *)dst, lo);
		_mm_storel_epi64((__m128i *)(dst + 16), hi);
	}
	expand_plain(src, dst, pixels - i);
}

__attribute__((target("ssse3"))) static bool equal_ssse3(const unsigned char *src, const unsigned char *want,
                                                         size_t pixels)
{
	__m128i diff = _mm_setzero_si128();
	size_t i = 0;
	for (; i + 8 <= pixels; i += 8, src += 16, want += 24) {
		__m128i lo, hi;
		expand8(src, lo, hi);
		diff = _mm_or_si128(diff, _mm_xor_si128(lo, _mm_loadu_si128((const __m128i *)want)));
		diff = _mm_or_si128(diff, _mm_xor_si128(hi, _mm_loadl_epi64((const __m128i *)(want + 16))));
	}
	return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF &&
	       equal_plain(src, want, pixels - i);
}

// The comparison, sixteen pixels at a time where AVX2 is there: the same
// steps in each 128-bit half, whose 24 bytes lie side by side in the row.
__attribute__((target("avx2"))) static bool equal_avx2(const unsigned char *src, const unsigned char *want,
                                                       size_t pixels)
{
	const __m256i mask = _mm256_set1_epi16(0xF8);
	const __m256i bg_lo = _mm256_broadcastsi128_si256(
		_mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10));
	const __m256i r_lo = _mm256_broadcastsi128_si256(
		_mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1));
	const __m256i bg_hi = _mm256_broadcastsi128_si256(
		_mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1));
	const __m256i r_hi = _mm256_broadcastsi128_si256(
		_mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1));
	__m256i diff = _mm256_setzero_si256();
	size_t i = 0;
	for (; i + 16 <= pixels; i += 16, src += 32, want += 48) {
		__m256i x = _mm256_loadu_si256((const __m256i *)src);
		__m256i v = _mm256_or_si256(_mm256_slli_epi16(x, 8), _mm256_srli_epi16(x, 8));
		__m256i b = _mm256_and_si256(_mm256_srli_epi16(v, 7), mask);
		__m256i g = _mm256_and_si256(_mm256_srli_epi16(v, 2), mask);
		__m256i r = _mm256_and_si256(_mm256_slli_epi16(v, 3), mask);
		__m256i bg = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
		__m256i rr = _mm256_packus_epi16(r, r);
		__m256i lo = _mm256_or_si256(_mm256_shuffle_epi8(bg, bg_lo), _mm256_shuffle_epi8(rr, r_lo));
		__m256i hi = _mm256_or_si256(_mm256_shuffle_epi8(bg, bg_hi), _mm256_shuffle_epi8(rr, r_hi));
		__m256i wlo = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)want)),
		                                      _mm_loadu_si128((const __m128i *)(want + 24)), 1);
		__m256i whi = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64((const __m128i *)(want + 16))),
		                                      _mm_loadl_epi64((const __m128i *)(want + 40)), 1);
		diff = _mm256_or_si256(diff, _mm256_or_si256(_mm256_xor_si256(lo, wlo), _mm256_xor_si256(hi, whi)));
	}
	return _mm256_testz_si256(diff, diff) && equal_ssse3(src, want, pixels - i);
}

// The processor is asked each row (a load and a test of what the runtime
// found at start), so that no flag of ours is state.
void expand_row15(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	if (__builtin_cpu_supports("ssse3"))
		expand_ssse3(src, dst, pixels);
	else
		expand_plain(src, dst, pixels);
}

static bool equal_row15(const unsigned char *src, const unsigned char *want, size_t pixels)
{
	return __builtin_cpu_supports("avx2")    ? equal_avx2(src, want, pixels)
	       : __builtin_cpu_supports("ssse3") ? equal_ssse3(src, want, pixels)
	                                         : equal_plain(src, want, pixels);
}
#else
void expand_row15(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	expand_plain(src, dst, pixels);
}

static bool equal_row15(const unsigned char *src, const unsigned char *want, size_t pixels)
{
	return equal_plain(src, want, pixels);
}
#endif

// Appends pixels colour15 pixels from src, of which only avail bytes exist.
static void put_direct_row(sink &s, const unsigned char *src, size_t pixels, size_t avail)
{
	if (sink_comparing(s)) {
		size_t held = avail / 2 < pixels ? avail / 2 : pixels;
		const unsigned char *want = sink_match(s, 3 * pixels);
		if (want && !(equal_row15(src, want, held) && all_zero(want + 3 * held, 3 * (pixels - held))))
			sink_differs(s);
		return;
	}
	const size_t step = out_chunk / 3;
	while (pixels) {
		size_t k = pixels < step ? pixels : step;
		unsigned char *dst = sink_room(s, 3 * k);
		size_t have = avail / 2 < k ? avail / 2 : k;
		expand_row15(src, dst, have);
		memset(dst + 3 * have, 0, 3 * (k - have));
		src += 2 * k;
		avail = avail > 2 * k ? avail - 2 * k : 0;
		pixels -= k;
	}
}

void put_index_row(unsigned char *dst, const unsigned char *src, size_t have, size_t w, size_t pad)
{
	if (have)
		memcpy(dst, src, have);
	memset(dst + have, 0, w - have + pad);
}

// Appends one row of w indexes of which have are at src, then pad zeros:
// held against the row itself when comparing, nothing built.
static void put_indexed_row(sink &s, const unsigned char *src, size_t have, size_t w, size_t pad)
{
	if (sink_comparing(s)) {
		const unsigned char *want = sink_match(s, w + pad);
		if (want && (memcmp(want, src, have) || !all_zero(want + have, w - have + pad)))
			sink_differs(s);
	} else if (w + pad <= out_chunk) {  // always, for sizes from 16-bit fields
		put_index_row(sink_room(s, w + pad), src, have, w, pad);
	} else {
		sink_bytes(s, src, have);
		sink_zeros(s, w - have + pad);
	}
}

static void put_u16le(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)v;
	p[1] = (unsigned char)(v >> 8);
}

static void put_u32le(unsigned char *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(v >> 8 * i);
}

bool all_zero(const unsigned char *p, size_t n) { return !n || (p[0] == 0 && memcmp(p, p + 1, n - 1) == 0); }

// Bytes a row takes, padding included.
static uint64_t row_bytes(size_t w, bool indexed)
{
	uint64_t n = indexed ? uint64_t(w) : 3 * uint64_t(w);
	return n + (4 - n % 4) % 4;
}

static size_t header_bytes(bool indexed) { return indexed ? 54 + 1024 : 54; }

uint64_t bmp_size(size_t w, size_t h, bool indexed) { return header_bytes(indexed) + row_bytes(w, indexed) * h; }

// The file and info headers, and an indexed image's colour table.
static void put_header(sink &s, const image &img)
{
	size_t at = header_bytes(img.indexed);
	unsigned char *hd = sink_room(s, at);
	memset(hd, 0, 54);
	hd[0] = 'B', hd[1] = 'M';
	put_u32le(hd + 2, uint32_t(bmp_size(img.width, img.height, img.indexed)));
	put_u32le(hd + 10, uint32_t(at));
	put_u32le(hd + 14, 40);
	put_u32le(hd + 18, uint32_t(img.width));
	put_u32le(hd + 22, uint32_t(img.height));
	put_u16le(hd + 26, 1);
	put_u16le(hd + 28, img.indexed ? 8 : 24);
	if (!img.indexed)
		return;
	put_u32le(hd + 46, 256);
	unsigned char *t = hd + 54;
	for (int n = 0; n < 256; n++, t += 4) {
		colour15_bgr(colour15(img.palette + 2 * n), t);
		t[3] = 0;
	}
}

void put_bmp(sink &s, const image &img)
{
	put_header(s, img);
	size_t w = img.width, len = img.len;
	size_t pad = size_t(row_bytes(w, img.indexed) - (img.indexed ? w : 3 * w));
	size_t px = img.indexed ? 1 : 2;  // bytes a pixel in the game's file
	for (size_t row = img.height; row-- > 0 && sink_undecided(s);) {
		size_t at = px * w * row, have = at < len ? len - at : 0;
		const unsigned char *src = img.pixels + (at < len ? at : len);
		if (img.indexed) {
			put_indexed_row(s, src, have < w ? have : w, w, pad);
		} else {
			put_direct_row(s, src, w, have);
			sink_zeros(s, pad);
		}
	}
}
