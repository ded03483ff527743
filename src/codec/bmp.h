// BMP, both ways: the two kinds qzt2bmp writes, and every bitmap the
// common editors write, read from memory, with any input that is not one
// refused with a reason.
//
// A bitmap file, every field little-endian:
//
//   offset size
//   0      2    "BM"
//   2      4    file size (not trusted when read: writers get it wrong)
//   6      4    reserved
//   10     4    offset of the pixel data (bfOffBits)
//   14     4    info header size: 40, 52 (V2), 56 (V3), 108 (V4), 124 (V5);
//               12 is OS/2 1.x's (below), 64 OS/2 2.x's, not read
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
//   54     12   (V2 and later) red, green, blue masks; (V3 and later) alpha
//   70          (V4, V5) colour space, gamma, intent, profile: not read
//
// The OS/2 1.x header holds, from 18, width and height as unsigned 16-bit
// numbers (bottom row first), planes and bits per pixel (1, 4, 8 or 24),
// and nothing more: no compression, and a full table of 2^bits entries.
//
// After a 40-byte header with bit fields come the red, green and blue
// masks, 12 bytes, at the same offset 54. Then the colour table of indexed
// bitmaps, 4 bytes an entry: blue, green, red, unused (3 bytes, without
// the unused one, after an OS/2 1.x header). At bfOffBits the pixels, row
// after row, each row padded to a multiple of 4 bytes; an indexed pixel
// fills a byte from its high bits, 16- and 32-bit pixels are little-endian
// words (5-5-5, or blue, green, red, unused bytes, without bit fields),
// 24-bit pixels blue, green, red. RLE streams are described in
// bmp_read.cpp, at rle_rows().
//
// What qzt2bmp writes: a 40-byte header, no compression, rows bottom-up,
// the size field exact and every other field from 34 on zero, but for
//   - a texture's image: 8 bits, 256 colours used, the colour table of
//     its palette (each colour15 at 8 bits, then 0), pixels at 54 + 1024;
//   - a background: 24 bits, no table, pixels at 54.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../core/error.h"
#include "image.h"

struct sink;

// ---- Writing

// The length of the bitmap of a w x h image of either kind.
uint64_t bmp_size(size_t w, size_t h, bool indexed);

// The bitmap of img into s. When s compares, each row is held against
// the bytes it would write without building it, stopping at the first
// difference.
void put_bmp(sink &s, const image &img);

// The inner loop of textures, kept apart for the benchmark: one 8-bit row
// of have bytes of src, zeros to w, then pad zero bytes. (Backgrounds'
// rows: game/colour_rows.h.)
void put_index_row(unsigned char *dst, const unsigned char *src, size_t have, size_t w, size_t pad);

bool all_zero(const unsigned char *p, size_t n);

// ---- Reading

// What a bitmap's headers say; filled by bmp_header before any pixel is decoded.
struct bmp_info {
	int width = 0, height = 0;  // pixels; height positive whichever way the rows are stored
	bool top_down = false;
	int bits = 0;               // 1, 4, 8, 16, 24 or 32
	int compression = 0;        // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
	int table_size = 0;         // colour table entries (indexed kinds only), 1..256
};

// A decoded bitmap.
struct bmp_image {
	bmp_info info;
	unsigned char table[256][3] = {};  // colour table as r, g, b (indexed kinds)
	std::vector<unsigned char> index;  // indexed kinds: width*height indexes, top row first
	std::vector<unsigned char> rgb;    // width*height*3 bytes r, g, b, top row first
};

// Reads the file and info headers of the n bytes at p. A refusal says why
// in plain words ("not a BMP file", "truncated", "OS/2 header not read",
// ...); unsupported for a kind not read, unreadable for a file that is no
// bitmap, is cut short or contradicts itself. Everything but the pixels
// themselves is checked here: a bitmap it accepts fails to decode only for
// an index past its colour table or a broken RLE stream. info is left as
// it was on failure.
result bmp_header(const unsigned char *p, size_t n, bmp_info &info);

// Decodes the bitmap a row at a time (calls bmp_header itself): img gets
// its info and colour table, and row(y, px) each row, y counted from the
// top, in the order the file stores them; px is width indexes for the
// indexed kinds, else width r, g, b. No row is handed on from a bitmap
// that fails: the whole of it is checked first. Only a row's worth of
// memory is taken, however the pixels are stored.
typedef std::function<void(size_t y, const unsigned char *px)> bmp_row;
result bmp_rows(const unsigned char *p, size_t n, bmp_image &img, const bmp_row &row);

// Decodes the whole bitmap (calls bmp_header itself). img is emptied on failure.
// Without colours, an indexed bitmap's rgb is left empty until bmp_colours
// fills it from the indexes and the table.
result bmp_decode(const unsigned char *p, size_t n, bmp_image &img, bool colours = true);
void bmp_colours(bmp_image &img);
