// The BMP reader. Headers, colour tables, indexed, RLE and 16-bit pixels
// are read here; 24- and 32-bit colours are decoded by stb_image.
//
// A bitmap file, every field little-endian:
//
//   offset size
//   0      2    "BM"
//   2      4    file size (not trusted: writers get it wrong)
//   6      4    reserved
//   10     4    offset of the pixel data (bfOffBits)
//   14     4    info header size: 40, 56 (V3), 108 (V4), 124 (V5);
//               12 and 64 are OS/2's, not read
//   18     4    width, signed
//   22     4    height, signed: bottom row first, or top row first when negative
//   26     2    planes: 1
//   28     2    bits per pixel: 1, 4, 8, 16, 24 or 32
//   30     4    compression: 0 none, 1 RLE8, 2 RLE4, 3 bit fields,
//               4 JPEG, 5 PNG (not read)
//   34     4    size of the pixel data (not trusted, often 0)
//   38     8    resolution
//   46     4    colour table entries; 0 for 2^bits
//   50     4    colours important
//   54     16   (V3 and later) red, green, blue and alpha masks
//   70          (V4, V5) colour space, gamma, intent, profile: not read
//
// After a 40-byte header with bit fields come the red, green and blue
// masks, 12 bytes, at the same offset 54. Then the colour table of indexed
// bitmaps, 4 bytes an entry: blue, green, red, unused. At bfOffBits the
// pixels, row after row, each row padded to a multiple of 4 bytes; an
// indexed pixel fills a byte from its high bits, 16- and 32-bit pixels are
// little-endian words (5-5-5 or 8-8-8 without bit fields), 24-bit pixels
// blue, green, red. RLE streams are described at unrle().
#include "rebuild/bmpfile.h"

#include <cstdint>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 24)
#include <stb/stb_image.h>

// Beyond these a bitmap is taken as corrupt rather than allocated for.
static const int64_t max_side = 1 << 24, max_pixels = int64_t(1) << 28;

// What the headers say, with where things are.
struct layout {
	bmp_info info;
	size_t off;          // pixel data
	size_t table_at;     // colour table
	uint64_t stride;     // bytes a row, uncompressed
	uint32_t mask[3];    // red, green, blue of 16- and 32-bit pixels
};

static unsigned u16(const unsigned char *p) { return p[0] | unsigned(p[1]) << 8; }
static uint32_t u32(const unsigned char *p)
{
	return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static int32_t s32(const unsigned char *p) { return int32_t(u32(p)); }

static bmp_error fail(std::string &why, bmp_error e, const std::string &reason)
{
	why = reason;
	return e;
}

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

static bmp_error parse(const unsigned char *p, size_t n, layout &l, std::string &why)
{
	if (n < 2 || p[0] != 'B' || p[1] != 'M')
		return fail(why, bmp_unreadable, "not a BMP file");
	if (n < 18)
		return fail(why, bmp_unreadable, "truncated header");
	uint32_t hsz = u32(p + 14);
	if (hsz == 12 || hsz == 64)
		return fail(why, bmp_unsupported, "OS/2 header not read");
	if (hsz != 40 && hsz != 56 && hsz != 108 && hsz != 124)
		return fail(why, bmp_unsupported, "header of " + std::to_string(hsz) + " bytes not read");
	if (n < 14 + hsz)
		return fail(why, bmp_unreadable, "truncated header");

	int64_t w = s32(p + 18), h = s32(p + 22);
	unsigned planes = u16(p + 26), bits = u16(p + 28);
	uint32_t comp = u32(p + 30), used = u32(p + 46);
	if (planes != 1)
		return fail(why, bmp_unreadable, "planes not 1");
	// Before the depth: a JPEG or PNG inside says 0 bits.
	if (comp == 4 || comp == 5)
		return fail(why, bmp_unsupported, comp == 4 ? "JPEG inside a bitmap not read" : "PNG inside a bitmap not read");
	if (comp > 5)
		return fail(why, bmp_unsupported, "compression " + std::to_string(comp) + " not read");
	if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
		return fail(why, bmp_unsupported, std::to_string(bits) + "-bit pixels not read");
	if ((comp == 1 && bits != 8) || (comp == 2 && bits != 4))
		return fail(why, bmp_unreadable, (comp == 1 ? "RLE8 with " : "RLE4 with ") + std::to_string(bits) + "-bit pixels");
	if (comp == 3 && bits != 16 && bits != 32)
		return fail(why, bmp_unreadable, "bit fields with " + std::to_string(bits) + "-bit pixels");
	if (w < 0)
		return fail(why, bmp_unreadable, "negative width");
	bool top_down = h < 0;
	int64_t ah = top_down ? -h : h;
	if ((comp == 1 || comp == 2) && top_down)
		return fail(why, bmp_unreadable, "RLE bitmap stored top row first");
	if (w > max_side || ah > max_side || w * ah > max_pixels)
		return fail(why, bmp_unsupported, "too large: " + std::to_string(w) + " x " + std::to_string(ah) + " pixels");

	size_t end = 14 + hsz;  // of the headers and masks
	l.mask[0] = l.mask[1] = l.mask[2] = 0;
	if (comp == 3) {
		if (hsz == 40)
			end += 12;
		if (n < end)
			return fail(why, bmp_unreadable, "truncated bit-field masks");
		for (int i = 0; i < 3; i++)
			l.mask[i] = u32(p + 54 + 4 * i);
		if (!masks_valid(l.mask, int(bits)))
			return fail(why, bmp_unreadable, "bad bit-field masks");
		// stb_image would widen narrower fields by repeating their bits.
		if (bits == 32 && (mask_bits(l.mask[0]) != 8 || mask_bits(l.mask[1]) != 8 || mask_bits(l.mask[2]) != 8))
			return fail(why, bmp_unsupported, "32-bit fields other than 8 bits a colour not read");
	} else if (bits == 16) {
		l.mask[0] = 0x7c00, l.mask[1] = 0x3e0, l.mask[2] = 0x1f;
	}

	uint32_t off = u32(p + 10);
	if (off < end)
		return fail(why, bmp_unreadable, "pixel data inside the headers");
	if (off > n)
		return fail(why, bmp_unreadable, "pixel data past the end of the file");

	int table = 0;
	if (bits <= 8) {
		uint32_t most = 1u << bits;
		if (used > most)
			return fail(why, bmp_unreadable,
			            "colour table of " + std::to_string(used) + " entries for " + std::to_string(bits) + "-bit pixels");
		table = int(used ? used : most);
		if (end + 4 * size_t(table) > off)
			return fail(why, bmp_unreadable, "colour table runs into the pixel data");
	}

	uint64_t stride = (uint64_t(w) * bits + 31) / 32 * 4;
	if ((comp == 0 || comp == 3) && stride * uint64_t(ah) > n - off)
		return fail(why, bmp_unreadable, "truncated pixel data");

	l.info.width = int(w);
	l.info.height = int(ah);
	l.info.top_down = top_down;
	l.info.bits = int(bits);
	l.info.compression = int(comp);
	l.info.table_size = table;
	l.off = off;
	l.table_at = end;
	l.stride = stride;
	return bmp_ok;
}

bmp_error bmp_header(const unsigned char *p, size_t n, bmp_info &info, std::string &why)
{
	layout l;
	bmp_error e = parse(p, n, l, why);
	if (e == bmp_ok)
		info = l.info;
	return e;
}

// Uncompressed indexes, 1, 4 or 8 bits each.
static void unpack(const unsigned char *p, const layout &l, unsigned char *index)
{
	size_t w = size_t(l.info.width), h = size_t(l.info.height);
	int bits = l.info.bits, per_byte = 8 / bits;
	unsigned all = (1u << bits) - 1;
	for (size_t r = 0; r < h; r++) {
		const unsigned char *src = p + l.off + r * l.stride;
		unsigned char *dst = index + (l.info.top_down ? r : h - 1 - r) * w;
		if (bits == 8) {
			memcpy(dst, src, w);
			continue;
		}
		for (size_t x = 0; x < w; x++) {
			int at = int(x % size_t(per_byte));
			dst[x] = (unsigned char)(src[x / size_t(per_byte)] >> (8 - bits * (at + 1)) & all);
		}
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
// bitmap only once it has reached the last pixel.
static bmp_error unrle(const unsigned char *s, size_t n, int bits, size_t w, size_t span, size_t h,
                       unsigned char *index, std::string &why)
{
	size_t x = 0, y = 0, i = 0;  // y counts rows from the bottom
	for (;;) {
		if (n - i < 2) {
			if (y >= h || (y == h - 1 && x >= w))
				return bmp_ok;
			return fail(why, bmp_unreadable, "RLE data ends before the end of the bitmap");
		}
		unsigned a = s[i], b = s[i + 1];
		i += 2;
		if (a || b >= 3) {
			bool literal = !a;
			size_t count = literal ? b : a;
			if (y >= h)
				return fail(why, bmp_unreadable, "RLE pixels past the last row");
			if (count > span - x)
				return fail(why, bmp_unreadable,
				            literal ? "RLE absolute run past the end of a row" : "RLE run past the end of a row");
			const unsigned char *v = s + i;
			if (literal) {
				size_t len = bits == 8 ? count : (count + 1) / 2;
				if (n - i < len)
					return fail(why, bmp_unreadable, "RLE absolute run cut short");
				size_t padded = len + (len & 1);
				i += padded < n - i ? padded : n - i;
			}
			unsigned char *d = index + (h - 1 - y) * w + x;
			for (size_t k = 0; k < count && x + k < w; k++) {
				unsigned byte = literal ? v[bits == 8 ? k : k / 2] : b;
				d[k] = (unsigned char)(bits == 8 ? byte : (k & 1 ? byte & 15 : byte >> 4));
			}
			x += count;
		} else if (b == 0) {
			x = 0;
			if (y < h)
				y++;
		} else if (b == 1) {
			return bmp_ok;
		} else {
			if (n - i < 2)
				return fail(why, bmp_unreadable, "RLE delta cut short");
			size_t dx = s[i], dy = s[i + 1];
			i += 2;
			if (y >= h || dx > span - x || dy >= h - y)
				return fail(why, bmp_unreadable, "RLE delta out of the image");
			x += dx;
			y += dy;
		}
	}
}

// 16-bit pixels. Each field is moved to 8 bits by shifting, without
// repeating its high bits into the low ones: the game's 5-bit colours then
// read as v << 3, which the caller rounds back to v exactly (repeating them
// would make 16 into 132, which rounds to 17). Fields wider than 8 bits
// keep their top 8.
static void unpack16(const unsigned char *p, const layout &l, unsigned char *rgb)
{
	int shift[3], bits[3];
	for (int c = 0; c < 3; c++) {
		shift[c] = mask_shift(l.mask[c]);
		bits[c] = mask_bits(l.mask[c]);
	}
	size_t w = size_t(l.info.width), h = size_t(l.info.height);
	for (size_t r = 0; r < h; r++) {
		const unsigned char *src = p + l.off + r * l.stride;
		unsigned char *dst = rgb + (l.info.top_down ? r : h - 1 - r) * w * 3;
		for (size_t x = 0; x < w; x++) {
			uint32_t v = u16(src + 2 * x);
			for (int c = 0; c < 3; c++) {
				uint32_t f = (v & l.mask[c]) >> shift[c];
				*dst++ = (unsigned char)(bits[c] <= 8 ? f << (8 - bits[c]) : f >> (bits[c] - 8));
			}
		}
	}
}

// stb_image wants the pixels right after a header of its own kind, and
// reads V4 and V5 alpha masks that are ignored here. Rather than copy the
// pixels behind a new header, it reads a plain 40-byte header (with the
// masks, for bit fields) and then the pixels where they are.
struct feed {
	const unsigned char *head, *px;
	size_t head_n, px_n, at;
};

static int feed_read(void *user, char *data, int size)
{
	feed &f = *static_cast<feed *>(user);
	size_t total = f.head_n + f.px_n, done = 0;
	while (done < size_t(size) && f.at < total) {
		bool head = f.at < f.head_n;
		const unsigned char *src = head ? f.head + f.at : f.px + (f.at - f.head_n);
		size_t k = (head ? f.head_n : total) - f.at;
		k = k < size_t(size) - done ? k : size_t(size) - done;
		memcpy(data + done, src, k);
		done += k;
		f.at += k;
	}
	return int(done);
}

static void feed_skip(void *user, int k)
{
	feed &f = *static_cast<feed *>(user);
	size_t total = f.head_n + f.px_n;
	if (k < 0)
		f.at -= size_t(-int64_t(k)) < f.at ? size_t(-int64_t(k)) : f.at;
	else
		f.at += size_t(k) < total - f.at ? size_t(k) : total - f.at;
}

static int feed_eof(void *user)
{
	feed &f = *static_cast<feed *>(user);
	return f.at >= f.head_n + f.px_n;
}

static bmp_error stb_rgb(const unsigned char *p, const layout &l, unsigned char *rgb, std::string &why)
{
	unsigned char head[66] = {'B', 'M'};
	size_t head_n = l.info.compression == 3 ? 66 : 54;
	head[10] = (unsigned char)head_n;
	head[14] = 40;
	memcpy(head + 18, p + 18, 16);  // width, height, planes, bits, compression
	if (l.info.compression == 3)
		memcpy(head + 54, p + 54, 12);
	feed f = {head, p + l.off, head_n, size_t(l.stride) * size_t(l.info.height), 0};
	stbi_io_callbacks io = {feed_read, feed_skip, feed_eof};
	int w, h, comp;
	unsigned char *px = stbi_load_from_callbacks(&io, &f, &w, &h, &comp, 3);
	if (!px)
		return fail(why, bmp_unreadable, std::string("stb_image: ") + stbi_failure_reason());
	bmp_error e = bmp_ok;
	if (w != l.info.width || h != l.info.height)
		e = fail(why, bmp_unreadable, "stb_image read another size");
	else
		memcpy(rgb, px, size_t(w) * size_t(h) * 3);
	stbi_image_free(px);
	return e;
}

static bmp_error decode(const unsigned char *p, size_t n, bmp_image &img, std::string &why, bool colours)
{
	layout l;
	bmp_error e = parse(p, n, l, why);
	if (e != bmp_ok)
		return e;
	img.info = l.info;
	for (int i = 0; i < l.info.table_size; i++) {
		const unsigned char *t = p + l.table_at + 4 * size_t(i);
		img.table[i][0] = t[2];
		img.table[i][1] = t[1];
		img.table[i][2] = t[0];
	}
	size_t pixels = size_t(l.info.width) * size_t(l.info.height);
	if (pixels == 0)
		return bmp_ok;
	if (l.info.bits == 16) {
		img.rgb.resize(pixels * 3);
		unpack16(p, l, img.rgb.data());
		return bmp_ok;
	}
	if (l.info.bits >= 24) {
		img.rgb.resize(pixels * 3);
		return stb_rgb(p, l, img.rgb.data(), why);
	}

	img.index.resize(pixels);
	if (l.info.compression == 0) {
		unpack(p, l, img.index.data());
	} else {
		size_t span = size_t(l.stride) * 8 / size_t(l.info.bits);
		e = unrle(p + l.off, n - l.off, l.info.bits, size_t(l.info.width), span, size_t(l.info.height),
		          img.index.data(), why);
		if (e != bmp_ok)
			return e;
	}
	// One pass for the largest index, then the colours if they are wanted.
	unsigned top = 0;
	for (size_t i = 0; i < pixels; i++)
		top = img.index[i] > top ? img.index[i] : top;
	if (int(top) >= l.info.table_size) {
		size_t i = 0;
		while (int(img.index[i]) < l.info.table_size)
			i++;
		return fail(why, bmp_unreadable,
		            "index " + std::to_string(img.index[i]) + " past the colour table of " +
		                std::to_string(l.info.table_size));
	}
	if (colours)
		bmp_colours(img);
	return bmp_ok;
}

void bmp_colours(bmp_image &img)
{
	if (img.index.empty() || !img.rgb.empty())
		return;
	img.rgb.resize(img.index.size() * 3);
	for (size_t i = 0; i < img.index.size(); i++)
		memcpy(&img.rgb[3 * i], img.table[img.index[i]], 3);
}

bmp_error bmp_decode(const unsigned char *p, size_t n, bmp_image &img, std::string &why, bool colours)
{
	img = bmp_image();
	bmp_error e = decode(p, n, img, why, colours);
	if (e != bmp_ok)
		img = bmp_image();
	return e;
}
