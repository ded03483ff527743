// 24-bit bitmap, uncompressed, rows bottom-up:
//
//   0  "BM"                 14  40 (info header size)   30  0 (no compression)
//   2  file size            18  width                   34..53  0 except:
//   6  0                    22  height (positive)
//  10  54 (pixel offset)    26  1 plane, 28  24 bits
//  54  rows: 3 x width bytes of blue, green, red, then zero padding to
//      a multiple of 4
#include <cstring>

#include "../common/qzt.h"
#include "bmp.h"
#include "sink.h"

// The hot loop of backgrounds. On x86 with SSSE3, eight pixels at a time:
// the big-endian words are swapped, each channel is shifted into place in
// its 16-bit lane, and two byte shuffles lay the lanes out as 24 bytes of
// blue, green, red. The rest of a row, and other machines, go one pixel at
// a time.
static void expand_plain(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	for (size_t i = 0; i < pixels; i++, src += 2, dst += 3)
		colour15_bgr(colour15(src), dst);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

__attribute__((target("ssse3"))) static void expand_ssse3(const unsigned char *src, unsigned char *dst,
                                                          size_t pixels)
{
	const __m128i mask = _mm_set1_epi16(0xF8);
	const __m128i bg_lo = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
	const __m128i r_lo = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
	const __m128i bg_hi = _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
	const __m128i r_hi = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
	size_t i = 0;
	for (; i + 8 <= pixels; i += 8, src += 16, dst += 24) {
		__m128i x = _mm_loadu_si128((const __m128i *)src);
		__m128i v = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
		__m128i b = _mm_and_si128(_mm_srli_epi16(v, 7), mask);
		__m128i g = _mm_and_si128(_mm_srli_epi16(v, 2), mask);
		__m128i r = _mm_and_si128(_mm_slli_epi16(v, 3), mask);
		__m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
		__m128i rr = _mm_packus_epi16(r, r);
		__m128i lo = _mm_or_si128(_mm_shuffle_epi8(bg, bg_lo), _mm_shuffle_epi8(rr, r_lo));
		__m128i hi = _mm_or_si128(_mm_shuffle_epi8(bg, bg_hi), _mm_shuffle_epi8(rr, r_hi));
		_mm_storeu_si128((__m128i *)dst, lo);
		_mm_storel_epi64((__m128i *)(dst + 16), hi);
	}
	expand_plain(src, dst, pixels - i);
}

void expand_row15(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	static const bool ssse3 = __builtin_cpu_supports("ssse3");
	if (ssse3)
		expand_ssse3(src, dst, pixels);
	else
		expand_plain(src, dst, pixels);
}
#else
void expand_row15(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	expand_plain(src, dst, pixels);
}
#endif

// Appends pixels colour15 pixels from src, of which only avail bytes exist.
static void put_row(sink &s, const unsigned char *src, size_t pixels, size_t avail)
{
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

uint64_t direct_bmp_size(size_t w, size_t h) { return (3 * uint64_t(w) + (4 - 3 * w % 4) % 4) * h + 54; }

bool direct_bmp_fits(const std::string &stem, size_t w, size_t h)
{
	if (direct_bmp_size(w, h) <= UINT32_MAX)
		return true;
	say("bitmap too large![%s]\n", (output_dir + stem + ".BMP").c_str());
	return false;
}

void put_direct_bmp(sink &s, const unsigned char *data, size_t len)
{
	size_t w = image_width > 0 ? size_t(image_width) : 0;
	size_t h = image_height > 0 ? size_t(image_height) : 0;
	size_t pad = (4 - 3 * w % 4) % 4;
	unsigned char *hd = sink_room(s, 54);
	memset(hd, 0, 54);
	hd[0] = 'B', hd[1] = 'M';
	put_u32le(hd + 2, uint32_t(direct_bmp_size(w, h)));
	put_u32le(hd + 10, 54);
	put_u32le(hd + 14, 40);
	put_u32le(hd + 18, uint32_t(w));
	put_u32le(hd + 22, uint32_t(h));
	put_u16le(hd + 26, 1);
	put_u16le(hd + 28, 24);
	for (size_t row = h; row-- > 0;) {
		size_t at = 2 * w * row;
		put_row(s, data + (at < len ? at : len), w, at < len ? len - at : 0);
		sink_zeros(s, pad);
	}
}

void write_direct_bmp(const std::string &stem, const unsigned char *data, size_t len)
{
	size_t w = image_width > 0 ? size_t(image_width) : 0;
	size_t h = image_height > 0 ? size_t(image_height) : 0;
	if (!direct_bmp_fits(stem, w, h))
		return;
	sink s;
	sink_open(s, stem + ".BMP", "file create error![%s]\n");
	put_direct_bmp(s, data, len);
	sink_close(s, "bitmap written twice![%s]\n");
}
