// The BMP reader: headers, colour tables and pixels of every kind the
// common editors write (bmp.h), handed on a row at a time.
#include "bmp.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Beyond these a bitmap is taken as corrupt rather than allocated for.
static const int64_t max_side = 1 << 24, max_pixels = int64_t(1) << 28;

// What the headers say, with where things are.
struct layout {
	bmp_info info;
	size_t off;          // pixel data
	size_t table_at;     // colour table
	uint64_t stride;     // bytes a row, uncompressed
	uint32_t mask[3];    // red, green, blue of 16- and 32-bit pixels; none for 32-bit without fields
	int entry;           // bytes a colour table entry: 4, or 3 after an OS/2 1.x header
};

static unsigned u16(const unsigned char *p) { return p[0] | unsigned(p[1]) << 8; }
static uint32_t u32(const unsigned char *p)
{
	return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static int32_t s32(const unsigned char *p) { return int32_t(u32(p)); }

static result unreadable(const std::string &why) { return failed(fault::unreadable, why); }
static result unsupported(const std::string &why) { return failed(fault::unsupported, why); }

// The lowest set bit of a non-zero mask, and how many bits it holds.
static int mask_shift(uint32_t m)
{
	int s = 0;
	while (!(m >> s & 1))
		s++;
	return s;
}

static int mask_bits(uint32_t m)
{
	int n = 0;
	for (; m; m &= m - 1)
		n++;
	return n;
}

// Bit fields must each be one run of bits inside the pixel, and not overlap.
static bool masks_valid(const uint32_t m[3], int bits)
{
	for (int i = 0; i < 3; i++) {
		if (!m[i] || (bits == 16 && m[i] >> 16))
			return false;
		uint32_t run = m[i] >> mask_shift(m[i]);
		if (run & (run + 1))
			return false;
	}
	return !(m[0] & m[1]) && !(m[0] & m[2]) && !(m[1] & m[2]);
}

// Why a file that does not start "BM" is refused: what it is, for the
// kinds users save under a bitmap's name by mistake.
static result not_bmp(const unsigned char *p, size_t n)
{
	if (n == 0)
		return unreadable("empty file");
	if (n >= 8 && memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
		return unsupported("PNG file, not a BMP");
	if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
		return unsupported("JPEG file, not a BMP");
	if (n >= 6 && (memcmp(p, "GIF87a", 6) == 0 || memcmp(p, "GIF89a", 6) == 0))
		return unsupported("GIF file, not a BMP");
	return unreadable("not a BMP file");
}

static result parse(const unsigned char *p, size_t n, layout &l)
{
	if (n < 2 || p[0] != 'B' || p[1] != 'M')
		return not_bmp(p, n);
	if (n < 18)
		return unreadable("truncated header");
	uint32_t hsz = u32(p + 14);
	if (hsz == 64)
		return unsupported("OS/2 header not read");
	if (hsz != 12 && hsz != 40 && hsz != 52 && hsz != 56 && hsz != 108 && hsz != 124)
		return unsupported("header of " + std::to_string(hsz) + " bytes not read");
	if (n < 14 + hsz)
		return unreadable("truncated header");

	// OS/2 1.x: 16-bit sides, no compression, 3-byte table entries.
	bool core = hsz == 12;
	int64_t w = core ? int64_t(u16(p + 18)) : int64_t(s32(p + 18));
	int64_t h = core ? int64_t(u16(p + 20)) : int64_t(s32(p + 22));
	unsigned planes = u16(p + (core ? 22 : 26)), bits = u16(p + (core ? 24 : 28));
	uint32_t comp = core ? 0 : u32(p + 30), used = core ? 0 : u32(p + 46);
	if (planes != 1)
		return unreadable("planes not 1");
	// Before the depth: a JPEG or PNG inside says 0 bits.
	if (comp == 4 || comp == 5)
		return unsupported(comp == 4 ? "JPEG inside a bitmap not read" : "PNG inside a bitmap not read");
	if (comp > 5)
		return unsupported("compression " + std::to_string(comp) + " not read");
	if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && (core || (bits != 16 && bits != 32)))
		return unsupported(std::to_string(bits) + "-bit pixels not read");
	if ((comp == 1 && bits != 8) || (comp == 2 && bits != 4))
		return unreadable((comp == 1 ? "RLE8 with " : "RLE4 with ") + std::to_string(bits) + "-bit pixels");
	if (comp == 3 && bits != 16 && bits != 32)
		return unreadable("bit fields with " + std::to_string(bits) + "-bit pixels");
	if (w < 0)
		return unreadable("negative width");
	bool top_down = h < 0;
	int64_t ah = top_down ? -h : h;
	if ((comp == 1 || comp == 2) && top_down)
		return unreadable("RLE bitmap stored top row first");
	if (w > max_side || ah > max_side || w * ah > max_pixels)
		return unsupported("too large: " + std::to_string(w) + " x " + std::to_string(ah) + " pixels");

	size_t end = 14 + hsz;  // of the headers and masks
	l.mask[0] = l.mask[1] = l.mask[2] = 0;
	if (comp == 3) {
		if (hsz == 40)
			end += 12;
		if (n < end)
			return unreadable("truncated bit-field masks");
		for (int i = 0; i < 3; i++)
			l.mask[i] = u32(p + 54 + 4 * i);
		if (!masks_valid(l.mask, int(bits)))
			return unreadable("bad bit-field masks");
	} else if (bits == 16) {
		l.mask[0] = 0x7c00, l.mask[1] = 0x3e0, l.mask[2] = 0x1f;
	}

	uint32_t off = u32(p + 10);
	if (off < end)
		return unreadable("pixel data inside the headers");
	if (off > n)
		return unreadable("pixel data past the end of the file");

	int table = 0;
	if (bits <= 8) {
		uint32_t most = 1u << bits;
		if (used > most)
			return unreadable("colour table of " + std::to_string(used) + " entries for " + std::to_string(bits) + "-bit pixels");
		table = int(used ? used : most);
		if (end + (core ? 3 : 4) * size_t(table) > off)
			return unreadable("colour table runs into the pixel data");
	}

	uint64_t stride = (uint64_t(w) * bits + 31) / 32 * 4;
	if ((comp == 0 || comp == 3) && stride * uint64_t(ah) > n - off)
		return unreadable("truncated pixel data");

	l.info.width = int(w);
	l.info.height = int(ah);
	l.info.top_down = top_down;
	l.info.bits = int(bits);
	l.info.compression = int(comp);
	l.info.table_size = table;
	l.off = off;
	l.table_at = end;
	l.entry = core ? 3 : 4;
	l.stride = stride;
	return {};
}

result bmp_header(const unsigned char *p, size_t n, bmp_info &info)
{
	layout l;
	result r = parse(p, n, l);
	if (r)
		info = l.info;
	return r;
}

// Uncompressed rows: indexes of 1, 4 or 8 bits, or 16-, 24- or 32-bit
// colours. Each field of a 16- or 32-bit pixel is moved to 8 bits by
// shifting, without repeating its high bits into the low ones: the game's
// 5-bit colours then read as v << 3, which the caller rounds back to v
// exactly (repeating them would make 16 into 132, which rounds to 17).
// Fields wider than 8 bits keep their top 8.
template <typename F>
static void plain_rows(const unsigned char *p, const layout &l, unsigned char *buf, F emit)
{
	size_t w = size_t(l.info.width), h = size_t(l.info.height);
	int bits = l.info.bits;
	int shift[3], width[3];
	for (int c = 0; c < 3; c++) {
		shift[c] = l.mask[c] ? mask_shift(l.mask[c]) : 0;
		width[c] = mask_bits(l.mask[c]);
	}
	for (size_t r = 0; r < h; r++) {
		const unsigned char *src = p + l.off + r * l.stride;
		unsigned char *dst = buf;
		if (bits <= 8) {
			int per_byte = 8 / bits;
			unsigned all = (1u << bits) - 1;
			for (size_t x = 0; x < w; x++) {
				int at = int(x % size_t(per_byte));
				dst[x] = (unsigned char)(src[x / size_t(per_byte)] >> (8 - bits * (at + 1)) & all);
			}
		} else if (bits == 24 || (bits == 32 && !l.mask[0])) {
			for (size_t x = 0, step = size_t(bits / 8); x < w; x++, src += step, dst += 3)
				dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
		} else {
			for (size_t x = 0; x < w; x++) {
				uint32_t v = bits == 16 ? u16(src + 2 * x) : u32(src + 4 * x);
				for (int c = 0; c < 3; c++) {
					uint32_t f = (v & l.mask[c]) >> shift[c];
					*dst++ = (unsigned char)(width[c] <= 8 ? f << (8 - width[c]) : f >> (width[c] - 8));
				}
			}
		}
		if (!emit(l.info.top_down ? r : h - 1 - r, buf))
			return;
	}
}

// RLE8 and RLE4 pixel data, bottom row first, a stream of byte pairs:
//
//   n v        n > 0: a run of n pixels: RLE8 all index v; RLE4 the
//              indexes in v's high and low four bits in turn
//   0 0        end of line: on to the start of the next row up
//   0 1        end of bitmap
//   0 2 dx dy  delta: dx pixels right and dy rows up
//   0 n ...    n >= 3: n indexes as they are, RLE8 a byte each, RLE4 two
//              a byte from the high bits; padded to an even number of bytes
//
// Pixels the stream never sets keep index 0. A row spans its padding as
// well, span pixels in all: ImageMagick encodes whole padded rows, with a
// run over the padding, and those pixels are dropped. Every run and move
// is kept inside the rows so spanned; the stream may end without end of
// bitmap only once it has reached the last pixel. Each row is handed on
// once it is left, the rows never reached as index 0, so that a stream of
// a few bytes never becomes a whole image in memory.
template <typename F>
static result rle_rows(const unsigned char *s, size_t n, int bits, size_t w, size_t span, size_t h,
                       unsigned char *row, F emit)
{
	size_t x = 0, y = 0, i = 0;  // y counts rows from the bottom
	memset(row, 0, w);
	bool go = true;
	// Hands on rows from y up to (not including) to.
	auto leave = [&](size_t to) {
		for (; go && y < to && y < h; y++) {
			go = emit(h - 1 - y, row);
			memset(row, 0, w);
		}
	};
	for (;;) {
		if (!go)
			return {};
		if (n - i < 2) {
			if (y >= h || (y == h - 1 && x >= w)) {
				leave(h);
				return {};
			}
			return unreadable("RLE data ends before the end of the bitmap");
		}
		unsigned a = s[i], b = s[i + 1];
		i += 2;
		if (a || b >= 3) {
			bool literal = !a;
			size_t count = literal ? b : a;
			if (y >= h)
				return unreadable("RLE pixels past the last row");
			if (count > span - x)
				return unreadable(literal ? "RLE absolute run past the end of a row" : "RLE run past the end of a row");
			const unsigned char *v = s + i;
			if (literal) {
				size_t len = bits == 8 ? count : (count + 1) / 2;
				if (n - i < len)
					return unreadable("RLE absolute run cut short");
				size_t padded = len + (len & 1);
				i += padded < n - i ? padded : n - i;
			}
			unsigned char *d = row + x;
			for (size_t k = 0; k < count && x + k < w; k++) {
				unsigned byte = literal ? v[bits == 8 ? k : k / 2] : b;
				d[k] = (unsigned char)(bits == 8 ? byte : (k & 1 ? byte & 15 : byte >> 4));
			}
			x += count;
		} else if (b == 0) {
			x = 0;
			if (y < h)
				leave(y + 1);
		} else if (b == 1) {
			leave(h);
			return {};
		} else {
			if (n - i < 2)
				return unreadable("RLE delta cut short");
			size_t dx = s[i], dy = s[i + 1];
			i += 2;
			if (y >= h || dx > span - x || dy >= h - y)
				return unreadable("RLE delta out of the image");
			x += dx;
			if (dy) {
				// The row left keeps what it has; those passed are index 0.
				size_t keep = x;
				leave(y + dy);
				x = keep;
			}
		}
	}
}

// Every row of the bitmap in l, as the order stored gives them, to emit;
// which returns false to stop.
template <typename F>
static result each_row(const unsigned char *p, size_t n, const layout &l, unsigned char *buf, F emit)
{
	if (l.info.compression == 1 || l.info.compression == 2) {
		size_t span = size_t(l.stride) * 8 / size_t(l.info.bits);
		return rle_rows(p + l.off, n - l.off, l.info.bits, size_t(l.info.width), span, size_t(l.info.height), buf,
		                emit);
	}
	plain_rows(p, l, buf, emit);
	return {};
}

result bmp_rows(const unsigned char *p, size_t n, bmp_image &img, const bmp_row &row)
{
	img = bmp_image();
	layout l;
	result e = parse(p, n, l);
	if (!e)
		return e;
	img.info = l.info;
	for (int i = 0; i < l.info.table_size; i++) {
		const unsigned char *t = p + l.table_at + size_t(l.entry) * size_t(i);
		img.table[i][0] = t[2];
		img.table[i][1] = t[1];
		img.table[i][2] = t[0];
	}
	size_t w = size_t(l.info.width);
	if (w == 0 || l.info.height == 0)
		return {};
	std::vector<unsigned char> buf(l.info.bits <= 8 ? w : 3 * w);
	if (l.info.bits <= 8) {
		// The whole stream is checked before any row is handed on: a bitmap
		// that fails gives none.
		int bad = -1;
		e = each_row(p, n, l, buf.data(), [&](size_t, const unsigned char *px) {
			for (size_t x = 0; x < w && bad < 0; x++)
				bad = int(px[x]) >= l.info.table_size ? int(px[x]) : -1;
			return bad < 0;
		});
		if (e && bad >= 0)
			e = unreadable("index " + std::to_string(bad) + " past the colour table of " + std::to_string(l.info.table_size));
		if (!e) {
			img = bmp_image();
			return e;
		}
	}
	return each_row(p, n, l, buf.data(), [&](size_t y, const unsigned char *px) {
		row(y, px);
		return true;
	});
}

result bmp_decode(const unsigned char *p, size_t n, bmp_image &img, bool colours)
{
	std::vector<unsigned char> index, rgb;
	size_t w = 0;
	result e = bmp_rows(p, n, img, [&](size_t y, const unsigned char *px) {
		if (index.empty() && rgb.empty()) {
			w = size_t(img.info.width);
			(img.info.bits <= 8 ? index : rgb).resize(w * size_t(img.info.height) * (img.info.bits <= 8 ? 1 : 3));
		}
		if (img.info.bits <= 8)
			memcpy(&index[y * w], px, w);
		else
			memcpy(&rgb[3 * y * w], px, 3 * w);
	});
	if (!e) {
		img = bmp_image();
		return e;
	}
	img.index.swap(index);
	img.rgb.swap(rgb);
	if (colours)
		bmp_colours(img);
	return {};
}

void bmp_colours(bmp_image &img)
{
	if (img.index.empty() || !img.rgb.empty())
		return;
	img.rgb.resize(img.index.size() * 3);
	for (size_t i = 0; i < img.index.size(); i++)
		memcpy(&img.rgb[3 * i], img.table[img.index[i]], 3);
}
