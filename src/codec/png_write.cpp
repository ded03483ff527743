// The PNG writer: the two kinds of png.h, from the game's own pixels.
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "../core/sink.h"
#include "../game/colour.h"
#include "../game/colour_rows.h"
#include "png.h"

enum : size_t { idat_max = 1 << 16 };

static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

static void put_u32be(unsigned char *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(v >> (24 - 8 * i));
}

// One chunk, its data at data (n bytes, n < 2^31).
static void put_chunk(sink &s, const char *type, const unsigned char *data, size_t n)
{
	unsigned char hd[8], crc[4];
	put_u32be(hd, uint32_t(n));
	memcpy(hd + 4, type, 4);
	uLong c = crc32(0, hd + 4, 4);
	if (n)  // a null buffer would restart the CRC
		c = crc32(c, data, uInt(n));
	put_u32be(crc, uint32_t(c));
	sink_bytes(s, hd, 8);
	sink_bytes(s, data, n);
	sink_bytes(s, crc, 4);
}

static void put_head(sink &s, uint32_t w, uint32_t h, int colour)
{
	unsigned char ihdr[13];
	put_u32be(ihdr, w);
	put_u32be(ihdr + 4, h);
	ihdr[8] = 8, ihdr[9] = (unsigned char)colour, ihdr[10] = ihdr[11] = ihdr[12] = 0;
	sink_bytes(s, signature, 8);
	put_chunk(s, "IHDR", ihdr, 13);
}

// The zlib stream, put out as IDAT chunks whenever idat_max bytes are ready.
struct deflater {
	z_stream z;
	sink &s;
	unsigned char out[idat_max];

	deflater(sink &s_, png_zlib zs) : s(s_)
	{
		memset(&z, 0, sizeof z);
		int rc = deflateInit2(&z, zs.level, Z_DEFLATED, 15, zs.mem, zs.strategy);
		if (rc == Z_MEM_ERROR)
			throw std::bad_alloc();
		if (rc != Z_OK)
			sink_fail(s);
		z.next_out = out, z.avail_out = idat_max;
	}
	~deflater() { deflateEnd(&z); }

	void emit()
	{
		size_t n = idat_max - z.avail_out;
		if (n)
			put_chunk(s, "IDAT", out, n);
		z.next_out = out, z.avail_out = idat_max;
	}

	// n bytes of the rows; finish ends the stream after them.
	void put(const unsigned char *p, size_t n, bool finish = false)
	{
		do {
			size_t k = n < (1u << 30) ? n : 1u << 30;
			z.next_in = const_cast<unsigned char *>(p), z.avail_in = uInt(k);
			p += k, n -= k;
			int flush = finish && !n ? Z_FINISH : Z_NO_FLUSH, rc;
			do {
				if (z.avail_out == 0)
					emit();
				rc = deflate(&z, flush);
				if (rc == Z_STREAM_ERROR)
					sink_fail(s);  // a stream in a state it should never reach
			} while (z.avail_in || (flush == Z_FINISH && rc != Z_STREAM_END));
		} while (n);
		if (finish)
			emit();
	}
};

static void put_indexed(sink &s, const image &img, png_zlib zs)
{
	size_t w = img.width, h = img.height, len = img.len;
	put_head(s, uint32_t(w), uint32_t(h), 3);
	unsigned char plte[768];
	for (int i = 0; i < 256; i++)
		colour15_rgb(colour15(img.palette + 2 * i), plte + 3 * i);
	put_chunk(s, "PLTE", plte, 768);
	deflater d(s, zs);
	std::vector<unsigned char> zeros(w + 1);  // filter 0, then any indexes past len
	for (size_t row = 0; row < h && sink_undecided(s); row++) {
		size_t at = w * row, have = at < len ? len - at : 0;
		have = have < w ? have : w;
		d.put(zeros.data(), 1);
		if (have)
			d.put(img.pixels + at, have);
		d.put(zeros.data() + 1, w - have);
	}
	if (sink_undecided(s)) {
		d.put(nullptr, 0, true);
		put_chunk(s, "IEND", nullptr, 0);
	}
}

// Paeth's predictor subtracted over n bytes: x less the nearest of a, b
// and c to a + b - c, written so that it vectorises (the distances are
// |b - c|, |a - c| and |a + b - 2c|); with AVX2 where the processor has it
// (asked each row, as the BMP writer asks).
static inline __attribute__((always_inline)) void paeth_loop(const unsigned char *x, const unsigned char *a,
                                                             const unsigned char *b, const unsigned char *c,
                                                             size_t n, unsigned char *out)
{
	for (size_t i = 0; i < n; i++) {
		int pa = b[i] - c[i], pb = a[i] - c[i], pc = pa + pb;
		pa = pa < 0 ? -pa : pa, pb = pb < 0 ? -pb : pb, pc = pc < 0 ? -pc : pc;
		int p = pa <= pb && pa <= pc ? a[i] : pb <= pc ? b[i] : c[i];
		out[i] = (unsigned char)(x[i] - p);
	}
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) static void paeth_avx2(const unsigned char *x, const unsigned char *a,
                                                       const unsigned char *b, const unsigned char *c, size_t n,
                                                       unsigned char *out)
{
	paeth_loop(x, a, b, c, n, out);
}

static void paeth_row(const unsigned char *x, const unsigned char *a, const unsigned char *b, const unsigned char *c,
                      size_t n, unsigned char *out)
{
	if (__builtin_cpu_supports("avx2"))
		paeth_avx2(x, a, b, c, n, out);
	else
		paeth_loop(x, a, b, c, n, out);
}
#else
static void paeth_row(const unsigned char *x, const unsigned char *a, const unsigned char *b, const unsigned char *c,
                      size_t n, unsigned char *out)
{
	paeth_loop(x, a, b, c, n, out);
}
#endif

// Row cur filtered by k into out; the first pixel apart, so that the loops
// over the rest have no branch and vectorise. (Average is never tried:
// see below.)
static void filter(int k, const unsigned char *cur, const unsigned char *prev, size_t n, unsigned char *out)
{
	const size_t bpp = 3, head = n < bpp ? n : bpp;
	switch (k) {
	case 0:
		memcpy(out, cur, n);
		break;
	case 1:
		memcpy(out, cur, head);
		for (size_t i = bpp; i < n; i++)
			out[i] = (unsigned char)(cur[i] - cur[i - bpp]);
		break;
	case 2:
		for (size_t i = 0; i < n; i++)
			out[i] = (unsigned char)(cur[i] - prev[i]);
		break;
	default:
		for (size_t i = 0; i < head; i++)
			out[i] = (unsigned char)(cur[i] - prev[i]);  // Paeth of (0, b, 0) is b
		paeth_row(cur + bpp, cur, prev + bpp, prev, n - head, out + bpp);
	}
}

// The sum of the bytes taken as signed, absolute: min(v, 256 - v) of each.
// In 32 bits, which vectorise, over pieces too short to overflow them; on
// x86, 16 or 32 bytes a step (SSE2, AVX2), their sums by psadbw.
static uint64_t cost_plain(const unsigned char *p, size_t n)
{
	uint64_t sum = 0;
	for (size_t at = 0; at < n; at += 1 << 24) {
		size_t end = n - at < (1 << 24) ? n : at + (1 << 24);
		uint32_t part = 0;
		for (size_t i = at; i < end; i++)
			part += uint32_t(p[i] < 128 ? p[i] : 256 - p[i]);
		sum += part;
	}
	return sum;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

__attribute__((target("sse2"))) static uint64_t cost_sse2(const unsigned char *p, size_t n)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i sum = zero;
	size_t i = 0;
	for (; i + 16 <= n; i += 16) {
		__m128i v = _mm_loadu_si128((const __m128i *)(p + i));
		sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
	}
	uint64_t half[2];
	_mm_storeu_si128((__m128i *)half, sum);
	return half[0] + half[1] + cost_plain(p + i, n - i);
}

__attribute__((target("avx2"))) static uint64_t cost_avx2(const unsigned char *p, size_t n)
{
	const __m256i zero = _mm256_setzero_si256();
	__m256i sum = zero;
	size_t i = 0;
	for (; i + 32 <= n; i += 32) {
		__m256i v = _mm256_loadu_si256((const __m256i *)(p + i));
		sum = _mm256_add_epi64(sum, _mm256_sad_epu8(_mm256_min_epu8(v, _mm256_sub_epi8(zero, v)), zero));
	}
	uint64_t part[4];
	_mm256_storeu_si256((__m256i *)part, sum);
	return part[0] + part[1] + part[2] + part[3] + cost_sse2(p + i, n - i);
}

static uint64_t cost(const unsigned char *p, size_t n)
{
	return __builtin_cpu_supports("avx2")   ? cost_avx2(p, n)
	       : __builtin_cpu_supports("sse2") ? cost_sse2(p, n)
	                                        : cost_plain(p, n);
}
#else
static uint64_t cost(const unsigned char *p, size_t n) { return cost_plain(p, n); }
#endif

const unsigned char *png_filter_row(const unsigned char *cur, const unsigned char *prev, size_t n,
                                    unsigned char *work)
{
	static const int tried[4] = {0, 2, 1, 4};  // a tie goes to the first
	int best = 0;
	uint64_t least = 0;
	for (int i = 0; i < 4; i++) {
		int k = tried[i];
		unsigned char *f = work + size_t(i) * (n + 1);
		f[0] = (unsigned char)k;
		filter(k, cur, prev, n, f + 1);
		uint64_t c = cost(f + 1, n);
		if (i == 0 || c < least)
			best = i, least = c;
	}
	return work + size_t(best) * (n + 1);
}

// Row y of a direct image as r, g, b: the pixels past len as zeros.
static void rgb_row(const image &img, size_t y, unsigned char *out)
{
	size_t w = img.width, at = 2 * w * y, avail = at < img.len ? img.len - at : 0;
	size_t have = avail / 2 < w ? avail / 2 : w;
	colour15_row(img.pixels + at, out, have, channel_order::rgb);
	memset(out + 3 * have, 0, 3 * (w - have));
}

// Whether a direct image is better left unfiltered: a sample of it, four
// bands of 8 rows centred at 1/8, 3/8, 5/8 and 7/8 of its height, deflated
// at level 1 once unfiltered and once filtered, unfiltered unless that is
// more than 10% larger. Level 1 finds fewer of the long matches that
// unfiltered rows live on than level 5 will, hence the margin.
static bool leave_unfiltered(const image &img)
{
	size_t w = img.width, h = img.height, n = 3 * w;
	std::vector<unsigned char> rows(2 * n), work(4 * (n + 1)), out(1 << 16);
	z_stream z;
	memset(&z, 0, sizeof z);
	if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		throw std::bad_alloc();
	uint64_t size[2] = {0, 0};
	for (int filtered = 0; filtered < 2; filtered++) {
		deflateReset(&z);
		for (size_t b = 0; b < png_sample_bands; b++) {
			size_t centre = h * (2 * b + 1) / (2 * png_sample_bands);
			size_t y0 = centre > png_sample_rows / 2 ? centre - png_sample_rows / 2 : 0;
			unsigned char *cur = rows.data(), *prev = rows.data() + n;
			if (y0)
				rgb_row(img, y0 - 1, prev);
			else
				memset(prev, 0, n);
			for (size_t y = y0; y < y0 + png_sample_rows && y < h; y++) {
				bool last = b + 1 == png_sample_bands && (y + 1 == y0 + png_sample_rows || y + 1 == h);
				rgb_row(img, y, cur);
				const unsigned char *f = work.data();
				if (filtered) {
					f = png_filter_row(cur, prev, n, work.data());
				} else {
					work[0] = 0;
					memcpy(work.data() + 1, cur, n);
				}
				z.next_in = const_cast<unsigned char *>(f), z.avail_in = uInt(n + 1);
				int rc;
				do {
					z.next_out = out.data(), z.avail_out = uInt(out.size());
					rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
					size[filtered] += out.size() - z.avail_out;
				} while (z.avail_in || z.avail_out == 0 || (last && rc != Z_STREAM_END));
				std::swap(cur, prev);
			}
		}
	}
	deflateEnd(&z);
	return 100 * size[0] <= (100 + png_sample_margin) * size[1];
}

static void put_direct(sink &s, const image &img, bool adaptive, png_zlib zs)
{
	size_t w = img.width, h = img.height;
	put_head(s, uint32_t(w), uint32_t(h), 2);
	bool plain = adaptive && leave_unfiltered(img);
	if (adaptive)
		zs = plain ? png_unfiltered : png_filtered;
	deflater d(s, zs);
	size_t n = 3 * w;
	// Two rows, each after a byte for its filter: the one put, the one above.
	std::vector<unsigned char> rows(2 * (n + 1)), work(plain ? 0 : 4 * (n + 1));
	unsigned char *cur = rows.data() + 1, *prev = rows.data() + n + 2;
	for (size_t row = 0; row < h && sink_undecided(s); row++) {
		rgb_row(img, row, cur);
		if (plain) {
			cur[-1] = 0;
			d.put(cur - 1, n + 1);
		} else {
			d.put(png_filter_row(cur, prev, n, work.data()), n + 1);
		}
		std::swap(cur, prev);
	}
	if (sink_undecided(s)) {
		d.put(nullptr, 0, true);
		put_chunk(s, "IEND", nullptr, 0);
	}
}

void put_png(sink &s, const image &img)
{
	if (img.indexed)
		put_indexed(s, img, png_indexed);
	else
		put_direct(s, img, true, png_filtered);
}

void put_png_with(sink &s, const image &img, png_zlib zs)
{
	if (img.indexed)
		put_indexed(s, img, zs);
	else
		put_direct(s, img, false, zs);
}
