// The PNG writers. A PNG is the 8-byte signature 89 50 4E 47 0D 0A 1A 0A,
// then chunks: a 4-byte length (of the data only), a 4-byte type, the
// data, and the CRC-32 of type and data. Every number is big-endian.
// These files hold three kinds of chunk:
//
//   IHDR  13 bytes: width, height (4 bytes each), bit depth 8, colour type
//         3 (indexed) or 2 (RGB), compression 0, filter method 0,
//         interlace 0 (none)
//   PLTE  indexed only: all 256 entries of palette_buffer in order, each
//         r, g, b at the same 8-bit values as the BMP's colour table, so
//         that pixel index i is palette index i
//   IDAT  the zlib stream of the rows, top row first, each a filter byte
//         and then the row: one index a pixel, or r, g, b. Split into
//         chunks of at most idat_max bytes.
//   IEND  empty
//
// Indexed rows are stored with filter 0 (none): filters do not help
// palette indexes. RGB rows get the filter of least sum of absolute
// differences, the usual heuristic: each filter predicts a byte from a
// (the byte 3 to its left), b (above) and c (above a), 0 outside the
// image, and stores the byte minus the prediction modulo 256:
//   0 none: 0   1 sub: a   2 up: b   3 average: (a + b) / 2
//   4 Paeth: whichever of a, b, c is nearest a + b - c (ties a, b, c)
// No gAMA, sRGB, iCCP or cHRM: the colours are as stored, as in the BMP.
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "../common/qzt.h"
#include "png.h"
#include "sink.h"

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
		if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK)
			throw std::bad_alloc();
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
					throw std::bad_alloc();  // no other failure once initialised
			} while (z.avail_in || (flush == Z_FINISH && rc != Z_STREAM_END));
		} while (n);
		if (finish)
			emit();
	}
};

bool png_fits(const std::string &name, size_t w, size_t h)
{
	if (w <= png_max_side && h <= png_max_side)
		return true;
	say("bitmap too large![%s]\n", (output_dir + name).c_str());
	return false;
}

void put_indexed_png(sink &s, const unsigned char *data, size_t len, int level, int strategy)
{
	size_t w = image_width > 0 ? size_t(image_width) : 0;
	size_t h = image_height > 0 ? size_t(image_height) : 0;
	put_head(s, uint32_t(w), uint32_t(h), 3);
	unsigned char plte[768];
	for (int i = 0; i < 256; i++) {
		unsigned char bgr[3];
		colour15_bgr(colour15(palette_buffer + 2 * i), bgr);
		plte[3 * i] = bgr[2], plte[3 * i + 1] = bgr[1], plte[3 * i + 2] = bgr[0];
	}
	put_chunk(s, "PLTE", plte, 768);
	deflater d(s, level, strategy);
	std::vector<unsigned char> zeros(w + 1);  // filter 0, then any indexes past len
	for (size_t row = 0; row < h && sink_undecided(s); row++) {
		size_t at = w * row, have = at < len ? len - at : 0;
		have = have < w ? have : w;
		d.put(zeros.data(), 1);
		if (have)
			d.put(data + at, have);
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

static inline unsigned cost(unsigned char v) { return v < 128 ? v : 256 - v; }

const unsigned char *png_filter_row(const unsigned char *cur, const unsigned char *prev, size_t n,
                                    unsigned char *work)
{
	unsigned char *f[5];
	uint64_t sum[5] = {};
	for (int k = 0; k < 5; k++) {
		f[k] = work + k * (n + 1);
		f[k][0] = (unsigned char)k;
	}
	for (size_t i = 0; i < n; i++) {
		int x = cur[i], a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
		unsigned char v[5] = {(unsigned char)x, (unsigned char)(x - a), (unsigned char)(x - b),
		                      (unsigned char)(x - (a + b) / 2), (unsigned char)(x - paeth(a, b, c))};
		for (int k = 0; k < 5; k++) {
			f[k][i + 1] = v[k];
			sum[k] += cost(v[k]);
		}
	}
	int best = 0;
	for (int k = 1; k < 5; k++)
		best = sum[k] < sum[best] ? k : best;
	return f[best];
}

void put_direct_png(sink &s, const unsigned char *data, size_t len, int level, int strategy)
{
	size_t w = image_width > 0 ? size_t(image_width) : 0;
	size_t h = image_height > 0 ? size_t(image_height) : 0;
	put_head(s, uint32_t(w), uint32_t(h), 2);
	deflater d(s, level, strategy);
	size_t n = 3 * w;
	std::vector<unsigned char> rows(2 * n), work(5 * (n + 1));
	unsigned char *cur = rows.data(), *prev = rows.data() + n;
	for (size_t row = 0; row < h && sink_undecided(s); row++) {
		size_t at = 2 * w * row, avail = at < len ? len - at : 0;
		size_t have = avail / 2 < w ? avail / 2 : w;
		const unsigned char *src = data + at;
		for (size_t i = 0; i < have; i++) {
			unsigned char bgr[3];
			colour15_bgr(colour15(src + 2 * i), bgr);
			cur[3 * i] = bgr[2], cur[3 * i + 1] = bgr[1], cur[3 * i + 2] = bgr[0];
		}
		memset(cur + 3 * have, 0, 3 * (w - have));
		d.put(png_filter_row(cur, prev, n, work.data()), n + 1);
		std::swap(cur, prev);
	}
	if (sink_undecided(s)) {
		d.put(nullptr, 0, true);
		put_chunk(s, "IEND", nullptr, 0);
	}
}
