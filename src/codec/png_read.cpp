// The PNG reader: every PNG the common editors write (png.h), read from
// memory, with zlib's inflate under our own chunk, filter and pixel code.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "../game/colour.h"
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

// Memory is taken as the data proves it is needed: deflate makes at most
// 1032 bytes of one, so a buffer grows past what the file's bytes left
// could give only as fast as the bytes inflated into it, and a file that
// claims a huge image and holds little costs little.
enum : size_t { deflate_most = 1032, grow_step = 1 << 16 };

// A plain image's rows are inflated this many bytes at a time: the whole
// image at once for any image of the game (a background of 640 x 224 is
// 430 KB of rows), and no more than this held for larger ones, well within
// what a rebuild may take besides its files.
enum : size_t { band_bytes = 1 << 20 };

// The zlib stream across the IDAT chunks, giving exactly the bytes asked.
// Its Adler-32 is not checked: every byte of the stream is under a chunk's
// CRC, which is.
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
		if (init == Z_OK)
			inflateValidate(&z, 0);
	}
	// Another reader of the same stream, from where o is.
	inflater(const inflater &o) : p(o.p), n(o.n), at(o.at), more(o.more), ended(o.ended)
	{
		memset(&z, 0, sizeof z);
		init = o.init == Z_OK ? inflateCopy(&z, const_cast<z_stream *>(&o.z)) : o.init;
		if (init == Z_MEM_ERROR)
			throw std::bad_alloc();
	}
	inflater &operator=(const inflater &) = delete;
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

	// The most the rest of the file could inflate to.
	size_t could_give() const
	{
		size_t left = n - at + z.avail_in;
		return left > SIZE_MAX / deflate_most - grow_step ? SIZE_MAX : left * deflate_most + grow_step;
	}

	// Exactly len bytes into buf from offset off, buf grown to hold them as
	// they come (its bytes before off kept).
	result fill_into(std::vector<unsigned char> &buf, size_t off, size_t len)
	{
		size_t end = off + len, done = off;
		if (buf.size() < end) {
			size_t first = len < could_give() ? end : off + could_give();
			grow(buf, first);
		}
		while (done < end) {
			if (done == buf.size())
				grow(buf, end - done < done + grow_step ? end : 2 * done + grow_step);
			size_t k = (buf.size() < end ? buf.size() : end) - done;
			if (result e = fill(buf.data() + done, k); !e)
				return e;
			done += k;
		}
		return {};
	}

	// len bytes of the image data, dropped: rows of stride bytes from the
	// start of one, each filter byte checked.
	result skip(size_t rows, size_t stride, std::vector<unsigned char> &scratch)
	{
		if (scratch.size() < grow_step)
			grow(scratch, grow_step);
		for (size_t r = 0; r < rows; r++)
			for (size_t done = 0; done < stride;) {
				size_t k = stride - done < grow_step ? stride - done : size_t(grow_step);
				if (result e = fill(scratch.data(), k); !e)
					return e;
				if (done == 0 && scratch[0] > 4)
					return unreadable("bad filter byte " + std::to_string(scratch[0]));
				done += k;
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

	static void grow(std::vector<unsigned char> &v, size_t size)
	{
		if (size > v.max_size())
			throw std::bad_alloc();
		v.resize(size);
	}
};

}  // namespace

// Channels of each colour type.
static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};

// Bytes of a row of w pixels.
static size_t row_bytes(const png_info &d, size_t w) { return (w * size_t(channels[d.colour] * d.depth) + 7) / 8; }

// Undoes the filter of the row at cur (its filter byte, then n bytes) over
// the row above, prev (the same), or none: the first row of an image or a
// pass, whose row above reads as zeros.
static result unfilter(unsigned char *cur, const unsigned char *prev, size_t n, size_t bpp)
{
	int f = cur[0];
	unsigned char *x = cur + 1;
	const unsigned char *b = prev ? prev + 1 : nullptr;
	if (!b && f >= 2 && f <= 4) {  // over zeros: up is none, Paeth is sub
		if (f == 3)
			for (size_t i = bpp; i < n; i++)
				x[i] = (unsigned char)(x[i] + x[i - bpp] / 2);
		f = f == 4 ? 1 : 0;
	}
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
	case 3: {
		size_t head = n < bpp ? n : bpp;
		for (size_t i = 0; i < head; i++)
			x[i] = (unsigned char)(x[i] + b[i] / 2);
		for (size_t i = bpp; i < n; i++)
			x[i] = (unsigned char)(x[i] + (x[i - bpp] + b[i]) / 2);
		break;
	}
	case 4: {
		size_t head = n < bpp ? n : bpp;
		for (size_t i = 0; i < head; i++)
			x[i] = (unsigned char)(x[i] + b[i]);  // Paeth of (0, b, 0) is b
		for (size_t i = bpp; i < n; i++) {
			int a = x[i - bpp], c = b[i - bpp], p = a + b[i] - c;
			int pa = p > a ? p - a : a - p, pb = p > b[i] ? p - b[i] : b[i] - p, pc = p > c ? p - c : c - p;
			x[i] = (unsigned char)(x[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b[i] : c));
		}
		break;
	}
	default:
		return unreadable("bad filter byte " + std::to_string(f));
	}
	return {};
}

// Whether the row's bytes are already what is handed out: 8-bit indexes, or
// 8-bit r, g, b.
static bool as_handed(const png_info &d) { return d.depth == 8 && (d.colour == 3 || d.colour == 2); }

static result past_palette(unsigned v) { return unreadable("index " + std::to_string(v) + " past the palette"); }

// The w 8-bit indexes at src, each checked against the palette.
static result check_indexes(const png_info &d, const unsigned char *src, size_t w)
{
	if (d.palette_size == 256)
		return {};
	unsigned most = 0;
	for (size_t i = 0; i < w; i++)
		most = src[i] > most ? src[i] : most;
	return int(most) < d.palette_size ? result() : past_palette(most);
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
					return past_palette(v);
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

// The image data of a plain image: rows inflated a band at a time, the
// whole image at once where it is small, unfiltered in place and handed
// out from there where they are as handed, else unpacked into one row.
static result plain_rows(inflater &z, const png_info &d, const std::function<void(const unsigned char *row)> &row)
{
	const size_t w = d.width, h = d.height, rb = row_bytes(d, w), stride = rb + 1;
	const size_t bpp = (size_t(channels[d.colour] * d.depth) + 7) / 8;
	const size_t band = stride >= band_bytes ? 1 : band_bytes / stride < h ? band_bytes / stride : h;
	// The band's rows, and the row above it once there is one.
	std::vector<unsigned char> buf, above, out;
	const bool direct = as_handed(d);
	for (size_t y = 0; y < h;) {
		size_t k = h - y < band ? h - y : band;
		if (result e = z.fill_into(buf, 0, k * stride); !e)
			return e;
		for (size_t j = 0; j < k; j++, y++) {
			unsigned char *cur = &buf[stride * j];
			if (result e = unfilter(cur, j ? cur - stride : y ? above.data() : nullptr, rb, bpp); !e)
				return e;
			if (direct) {
				if (d.colour == 3)
					if (result e = check_indexes(d, cur + 1, w); !e)
						return e;
				row(cur + 1);
				continue;
			}
			if (out.empty())
				inflater::grow(out, w * (d.colour == 3 ? 1 : 3));
			if (result e = unpack(d, cur + 1, w, out.data(), d.colour == 3 ? 1 : 3); !e)
				return e;
			row(out.data());
		}
		if (y < h) {
			if (above.empty())
				inflater::grow(above, stride);
			memcpy(above.data(), &buf[stride * (k - 1)], stride);
		}
	}
	return z.finish();
}

// The image data of an Adam7 image, handed out top row first without
// holding the frame: each pass is read by a reader of its own, started
// where the pass begins (found by inflating the passes before it once),
// and the rows of each band of eight are put together from the rows the
// passes have there. What it holds is a few rows of each pass and a band.
static result adam7_rows(inflater &z, const png_info &d, const std::function<void(const unsigned char *row)> &row)
{
	static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
	static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
	const size_t w = d.width, h = d.height, px = d.colour == 3 ? 1 : 3;
	const size_t bpp = (size_t(channels[d.colour] * d.depth) + 7) / 8;
	struct pass {
		size_t pw = 0, ph = 0, rb = 0, next = 0;  // its size, the bytes of a row, the next row to read
		std::unique_ptr<inflater> in;
		std::vector<unsigned char> rows;  // two of 1 + rb bytes: the one read, the one above
	} passes[7];
	int last = -1;
	for (int k = 0; k < 7; k++) {
		pass &q = passes[k];
		q.pw = w > size_t(x0[k]) ? (w - x0[k] + dx[k] - 1) / dx[k] : 0;
		q.ph = h > size_t(y0[k]) && q.pw ? (h - y0[k] + dy[k] - 1) / dy[k] : 0;  // no pixels, no rows
		q.rb = row_bytes(d, q.pw);
		if (q.ph)
			last = k;
	}
	std::vector<unsigned char> scratch;
	for (int k = 0; k <= last; k++) {
		pass &q = passes[k];
		if (!q.ph)
			continue;
		if (k == last)
			break;
		q.in.reset(new inflater(z));
		if (result e = z.skip(q.ph, q.rb + 1, scratch); !e)
			return e;
	}
	std::vector<unsigned char>().swap(scratch);
	std::vector<unsigned char> frame;  // a band of 8 rows
	for (size_t top = 0; top < h; top += 8) {
		size_t rows = h - top < 8 ? h - top : 8;
		if (frame.empty())
			inflater::grow(frame, (h < 8 ? h : 8) * w * px);
		for (int k = 0; k <= last; k++) {
			pass &q = passes[k];
			if (!q.ph)
				continue;
			inflater &in = k == last ? z : *q.in;
			for (; q.next < q.ph && y0[k] + q.next * dy[k] < top + rows; q.next++) {
				size_t stride = q.rb + 1, cur = q.next % 2 ? stride : 0;
				if (result e = in.fill_into(q.rows, cur, stride); !e)
					return e;
				unsigned char *c = &q.rows[cur];
				if (result e = unfilter(c, q.next ? &q.rows[stride - cur] : nullptr, q.rb, bpp); !e)
					return e;
				size_t y = y0[k] + q.next * dy[k] - top;
				if (result e = unpack(d, c + 1, q.pw, &frame[(y * w + x0[k]) * px], dx[k] * px); !e)
					return e;
			}
		}
		for (size_t j = 0; j < rows; j++)
			row(&frame[j * w * px]);
	}
	return z.finish();
}

result png_decode(const unsigned char *p, size_t n, const png_info &d,
                  const std::function<void(const unsigned char *row)> &row)
{
	inflater z(p, n, d.data_at);
	if (result e = d.interlaced ? adam7_rows(z, d, row) : plain_rows(z, d, row); !e)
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
