// The PNG reader: every PNG the common editors write (png.h), read from
// memory, with zlib's inflate under our own chunk, filter and pixel code.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "png.h"

static uint32_t u32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

static result unreadable(const std::string &why) { return failed(fault::unreadable, why); }
static result unsupported(const std::string &why) { return failed(fault::unsupported, why); }

struct chunk {
	char type[5];
	const unsigned char *data;
	uint32_t len;
};

static bool critical(const chunk &c) { return !(c.type[0] & 0x20); }
static bool is(const chunk &c, const char *type) { return !memcmp(c.type, type, 4); }

// The chunk at at, which moves past it; its CRC checked.
static result next_chunk(const unsigned char *p, size_t n, size_t &at, chunk &c)
{
	if (n - at < 12)
		return unreadable("truncated");
	c.len = u32(p + at);
	memcpy(c.type, p + at + 4, 4);
	c.type[4] = 0;
	for (int i = 0; i < 4; i++)
		if (!((c.type[i] | 0x20) >= 'a' && (c.type[i] | 0x20) <= 'z'))
			return unreadable("bad chunk type");
	if (c.len > 0x7FFFFFFF)
		return unreadable(std::string("bad length of ") + c.type);
	if (n - at - 12 < c.len)
		return unreadable("truncated");
	c.data = p + at + 8;
	uLong crc = crc32(0, p + at + 4, 4);
	crc = c.len ? crc32(crc, c.data, c.len) : crc;
	if (crc != u32(c.data + c.len))
		return unreadable(std::string("bad CRC in ") + c.type);
	at += 12 + size_t(c.len);
	return {};
}

// Chunks that may come anywhere, or must not come at all.
static result other_chunk(const chunk &c)
{
	if (is(c, "acTL"))
		return unsupported("animated PNG not read");
	if (critical(c))
		return unsupported(std::string("critical chunk ") + c.type + " not read");
	return {};
}

// Why a file that does not start with the signature is refused: what it
// is, for the kinds users save under a PNG's name by mistake.
static result not_png(const unsigned char *p, size_t n, const unsigned char *signature)
{
	if (n == 0)
		return unreadable("empty file");
	if (n < 8 && !memcmp(p, signature, n))
		return unreadable("truncated");
	if (n >= 2 && p[0] == 'B' && p[1] == 'M')
		return unsupported("BMP file, not a PNG");
	if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
		return unsupported("JPEG file, not a PNG");
	if (n >= 6 && (memcmp(p, "GIF87a", 6) == 0 || memcmp(p, "GIF89a", 6) == 0))
		return unsupported("GIF file, not a PNG");
	return unreadable("not a PNG file");
}

result png_header(const unsigned char *p, size_t n, png_info &info)
{
	static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
	if (n < 8 || memcmp(p, signature, 8))
		return not_png(p, n, signature);
	png_info d;
	size_t at = 8;
	chunk c;
	if (result e = next_chunk(p, n, at, c); !e)
		return e;
	if (!is(c, "IHDR") || c.len != 13)
		return unreadable("no IHDR chunk first");
	uint32_t w = u32(c.data), h = u32(c.data + 4);
	int depth = c.data[8], colour = c.data[9];
	if (!w || !h)
		return unreadable("width or height of 0");
	if (w > png_max_side || h > png_max_side)
		return unreadable("bad width or height");
	if (colour > 6 || colour == 1 || colour == 5)
		return unreadable("bad colour type " + std::to_string(colour));
	bool ok = colour == 0 ? depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16
	        : colour == 3 ? depth == 1 || depth == 2 || depth == 4 || depth == 8
	                     : depth == 8 || depth == 16;
	if (!ok)
		return unreadable("bad bit depth " + std::to_string(depth) + " of colour type " + std::to_string(colour));
	if (c.data[10] || c.data[11] || c.data[12] > 1)
		return unreadable("bad compression, filter or interlace method");
	d.width = w, d.height = h, d.depth = depth, d.colour = colour, d.interlaced = c.data[12] == 1;
	bool plte = false;
	for (;;) {
		size_t start = at;
		if (result e = next_chunk(p, n, at, c); !e)
			return e;
		if (is(c, "IDAT")) {
			d.data_at = start;
			break;
		}
		if (is(c, "PLTE")) {
			if (plte)
				return unreadable("two PLTE chunks");
			if (colour == 0 || colour == 4)
				return unreadable("PLTE in a grey image");
			if (!c.len || c.len % 3 || c.len > 768)
				return unreadable("bad PLTE length");
			plte = true;
			if (colour == 3) {
				d.palette_size = int(c.len / 3);
				memcpy(d.palette, c.data, c.len);
			}
		} else if (is(c, "IEND") || is(c, "IHDR")) {
			return unreadable(std::string(c.type) + " before the image data");
		} else if (result e = other_chunk(c); !e) {
			return e;
		}
	}
	if (colour == 3 && !plte)
		return unreadable("no PLTE in an indexed image");
	info = d;
	return {};
}

namespace {

// The zlib stream across the IDAT chunks, giving exactly the bytes asked.
struct inflater {
	z_stream z;
	const unsigned char *p;
	size_t n, at;    // the file, and the chunk after the current one
	bool more;       // IDAT chunks still to come
	bool ended;      // the zlib stream's end was seen
	int init;        // what inflateInit said

	inflater(const unsigned char *p_, size_t n_, size_t idat) : p(p_), n(n_), at(idat), more(true), ended(false)
	{
		memset(&z, 0, sizeof z);
		init = inflateInit(&z);
		if (init == Z_MEM_ERROR)
			throw std::bad_alloc();
	}
	~inflater()
	{
		if (init == Z_OK)
			inflateEnd(&z);
	}

	// Feeds the next IDAT, or notes their end (at then on the chunk after).
	result feed()
	{
		chunk c;
		size_t start = at;
		if (result e = next_chunk(p, n, at, c); !e)
			return e;
		if (!is(c, "IDAT")) {
			at = start;
			more = false;
			return {};
		}
		z.next_in = const_cast<unsigned char *>(c.data), z.avail_in = c.len;
		return {};
	}

	// One step towards filling next_out: the next IDAT when the input is
	// used up, else one inflate.
	result step()
	{
		if (init != Z_OK)
			return unreadable("zlib: " + std::string(zError(init)));
		if (!z.avail_in) {
			if (more)
				if (result e = feed(); !e)
					return e;
			return more ? result() : unreadable("truncated");
		}
		int rc = inflate(&z, Z_NO_FLUSH);
		if (rc == Z_STREAM_END)
			ended = true;
		else if (rc == Z_MEM_ERROR)
			throw std::bad_alloc();
		else if (rc == Z_NEED_DICT)
			return unreadable("zlib: a preset dictionary, which PNG does not allow");
		else if (rc != Z_OK && rc != Z_BUF_ERROR)
			return unreadable(std::string("zlib: ") + (z.msg ? z.msg : "error"));
		return {};
	}

	// Exactly len bytes of the image data into dst.
	result fill(unsigned char *dst, size_t len)
	{
		for (size_t k; len; dst += k, len -= k) {  // in pieces that avail_out holds
			k = len < (1u << 30) ? len : 1u << 30;
			z.next_out = dst, z.avail_out = uInt(k);
			while (z.avail_out) {
				if (ended)
					return unreadable("image data ends early");
				if (result e = step(); !e)
					return e;
			}
		}
		return {};
	}

	// After the last row: the stream must end there, and the IDAT chunks with it.
	result finish()
	{
		unsigned char extra;
		while (!ended) {
			z.next_out = &extra, z.avail_out = 1;
			if (result e = step(); !e)
				return e;
			if (!z.avail_out)
				return unreadable("more image data than the size needs");
		}
		// Bytes after the stream's end in the IDAT chunks are tolerated, as
		// by other readers; the chunks must still be whole.
		while (more)
			if (result e = feed(); !e)
				return e;
		return {};
	}
};

}  // namespace

// Channels of each colour type.
static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};

// Bytes of a row of w pixels.
static size_t row_bytes(const png_info &d, size_t w) { return (w * size_t(channels[d.colour] * d.depth) + 7) / 8; }

static result unfilter(unsigned char *cur, const unsigned char *prev, size_t n, size_t bpp)
{
	int f = cur[0];
	unsigned char *x = cur + 1;
	const unsigned char *b = prev + 1;
	switch (f) {
	case 0:
		break;
	case 1:
		for (size_t i = bpp; i < n; i++)
			x[i] = (unsigned char)(x[i] + x[i - bpp]);
		break;
	case 2:
		for (size_t i = 0; i < n; i++)
			x[i] = (unsigned char)(x[i] + b[i]);
		break;
	case 3:
		for (size_t i = 0; i < n; i++)
			x[i] = (unsigned char)(x[i] + ((i >= bpp ? x[i - bpp] : 0) + b[i]) / 2);
		break;
	case 4:
		for (size_t i = 0; i < n; i++) {
			int a = i >= bpp ? x[i - bpp] : 0, c = i >= bpp ? b[i - bpp] : 0, p = a + b[i] - c;
			int pa = p > a ? p - a : a - p, pb = p > b[i] ? p - b[i] : b[i] - p, pc = p > c ? p - c : c - p;
			x[i] = (unsigned char)(x[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b[i] : c));
		}
		break;
	default:
		return unreadable("bad filter byte " + std::to_string(f));
	}
	return {};
}

// The w pixels of a raw row src into out, step output pixels apart.
static result unpack(const png_info &d, const unsigned char *src, size_t w, unsigned char *out, size_t step)
{
	int depth = d.depth;
	if (d.colour == 3 || (d.colour == 0 && depth < 16)) {
		static const int scale[9] = {0, 255, 85, 0, 17, 0, 0, 0, 1};
		unsigned mask = (1u << depth) - 1;
		for (size_t i = 0; i < w; i++, out += step) {
			size_t bit = i * size_t(depth);
			unsigned v = src[bit / 8] >> (8 - depth - bit % 8) & mask;
			if (d.colour == 3) {
				if (int(v) >= d.palette_size)
					return unreadable("index " + std::to_string(v) + " past the palette");
				out[0] = (unsigned char)v;
			} else {
				out[0] = out[1] = out[2] = (unsigned char)(v * unsigned(scale[depth]));
			}
		}
		return {};
	}
	size_t k = size_t(channels[d.colour]) * (depth / 8);  // bytes a pixel
	size_t hi = depth / 8;                                // bytes a channel: its first is the high one
	for (size_t i = 0; i < w; i++, src += k, out += step) {
		if (d.colour == 0 || d.colour == 4)
			out[0] = out[1] = out[2] = src[0];
		else
			out[0] = src[0], out[1] = src[hi], out[2] = src[2 * hi];
	}
	return {};
}

result png_decode(const unsigned char *p, size_t n, const png_info &d,
                     const std::function<void(const unsigned char *row)> &row)
{
	const size_t px = d.colour == 3 ? 1 : 3;  // output bytes a pixel
	const size_t bpp = (size_t(channels[d.colour] * d.depth) + 7) / 8;
	const size_t w = d.width, h = d.height;
	inflater z(p, n, d.data_at);
	// Two rows, each with its filter byte: the one read, and the one above.
	std::vector<unsigned char> buf(2 * (row_bytes(d, w) + 1));
	unsigned char *cur = buf.data(), *prev = buf.data() + buf.size() / 2;
	if (!d.interlaced) {
		size_t rb = row_bytes(d, w);
		std::vector<unsigned char> out(w * px);
		for (size_t y = 0; y < h; y++) {
			if (result e = z.fill(cur, rb + 1); !e)
				return e;
			if (result e = unfilter(cur, prev, rb, bpp); !e)
				return e;
			if (result e = unpack(d, cur + 1, w, out.data(), px); !e)
				return e;
			row(out.data());
			std::swap(cur, prev);
		}
	} else {
		static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
		static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
		std::vector<unsigned char> image(w * h * px);
		for (int k = 0; k < 7; k++) {
			size_t pw = w > size_t(x0[k]) ? (w - x0[k] + dx[k] - 1) / dx[k] : 0;
			size_t ph = h > size_t(y0[k]) ? (h - y0[k] + dy[k] - 1) / dy[k] : 0;
			if (!pw || !ph)
				continue;
			size_t rb = row_bytes(d, pw);
			memset(prev, 0, rb + 1);  // each pass starts with no row above
			for (size_t j = 0; j < ph; j++) {
				if (result e = z.fill(cur, rb + 1); !e)
					return e;
				if (result e = unfilter(cur, prev, rb, bpp); !e)
					return e;
				size_t y = y0[k] + j * dy[k];
				if (result e = unpack(d, cur + 1, pw, &image[(y * w + x0[k]) * px], dx[k] * px); !e)
					return e;
				std::swap(cur, prev);
			}
		}
		if (result e = z.finish(); !e)
			return e;
		for (size_t y = 0; y < h; y++)
			row(&image[y * w * px]);
	}
	if (!d.interlaced)
		if (result e = z.finish(); !e)
			return e;
	// What follows the image data: IEND, and ancillary chunks.
	size_t at = z.at;
	for (;;) {
		chunk c;
		if (result e = next_chunk(p, n, at, c); !e)
			return e;
		if (is(c, "IEND"))
			return {};
		if (is(c, "IDAT"))
			return unreadable("IDAT chunks apart");
		if (is(c, "IHDR") || is(c, "PLTE"))
			return unreadable(std::string(c.type) + " after the image data");
		if (result e = other_chunk(c); !e)
			return e;
	}
}
