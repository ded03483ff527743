// The PNG writer: the two kinds of png.h, from the game's own pixels.
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "../core/sink.h"
#include "../game/colour.h"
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

	deflater(sink &s_, int level, int strategy) : s(s_)
	{
		memset(&z, 0, sizeof z);
		int rc = deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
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

static void put_indexed(sink &s, const image &img, int level, int strategy)
{
	size_t w = img.width, h = img.height, len = img.len;
	put_head(s, uint32_t(w), uint32_t(h), 3);
	unsigned char plte[768];
	for (int i = 0; i < 256; i++)
		colour15_rgb(colour15(img.palette + 2 * i), plte + 3 * i);
	put_chunk(s, "PLTE", plte, 768);
	deflater d(s, level, strategy);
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

static inline unsigned char paeth(int a, int b, int c)
{
	int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
	return (unsigned char)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Row cur filtered by k into out; the first pixel apart, so that the loops
// over the rest have no branch and vectorise.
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
	case 3:
		for (size_t i = 0; i < head; i++)
			out[i] = (unsigned char)(cur[i] - prev[i] / 2);
		for (size_t i = bpp; i < n; i++)
			out[i] = (unsigned char)(cur[i] - (cur[i - bpp] + prev[i]) / 2);
		break;
	default:
		for (size_t i = 0; i < head; i++)
			out[i] = (unsigned char)(cur[i] - prev[i]);  // Paeth of (0, b, 0) is b
		for (size_t i = bpp; i < n; i++)
			out[i] = (unsigned char)(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
	}
}

// The sum of the bytes taken as signed, absolute: in 32 bits, which vectorise,
// over pieces too short to overflow them.
static uint64_t cost(const unsigned char *p, size_t n)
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

const unsigned char *png_filter_row(const unsigned char *cur, const unsigned char *prev, size_t n,
                                    unsigned char *work)
{
	int best = 0;
	uint64_t least = 0;
	for (int k = 0; k < 5; k++) {
		unsigned char *f = work + size_t(k) * (n + 1);
		f[0] = (unsigned char)k;
		filter(k, cur, prev, n, f + 1);
		uint64_t c = cost(f + 1, n);
		if (k == 0 || c < least)
			best = k, least = c;
	}
	return work + size_t(best) * (n + 1);
}

static void put_direct(sink &s, const image &img, int level, int strategy)
{
	size_t w = img.width, h = img.height, len = img.len;
	put_head(s, uint32_t(w), uint32_t(h), 2);
	deflater d(s, level, strategy);
	size_t n = 3 * w;
	std::vector<unsigned char> rows(2 * n), work(5 * (n + 1));
	unsigned char *cur = rows.data(), *prev = rows.data() + n;
	for (size_t row = 0; row < h && sink_undecided(s); row++) {
		size_t at = 2 * w * row, avail = at < len ? len - at : 0;
		size_t have = avail / 2 < w ? avail / 2 : w;
		const unsigned char *src = img.pixels + at;
		for (size_t i = 0; i < have; i++)
			colour15_rgb(colour15(src + 2 * i), cur + 3 * i);
		memset(cur + 3 * have, 0, 3 * (w - have));
		d.put(png_filter_row(cur, prev, n, work.data()), n + 1);
		std::swap(cur, prev);
	}
	if (sink_undecided(s)) {
		d.put(nullptr, 0, true);
		put_chunk(s, "IEND", nullptr, 0);
	}
}

void put_png(sink &s, const image &img, int level, int strategy)
{
	if (img.indexed)
		put_indexed(s, img, level, strategy);
	else
		put_direct(s, img, level, strategy);
}
