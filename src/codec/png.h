// PNG, both ways: the two kinds qzt2bmp writes, the same images as its
// bitmaps, and every PNG the common editors write, read from memory. Both
// go over zlib; the chunks, filters and pixels are our own, so that an
// indexed image keeps its indexes and its palette in order.
//
// A PNG is the signature 89 50 4E 47 0D 0A 1A 0A, then chunks: a 4-byte
// length (of the data, at most 2^31 - 1), a 4-byte type of four letters,
// the data, and the CRC-32 of type and data. Numbers are big-endian. A
// type whose first letter is upper case is critical: a reader that does
// not know it cannot read the file. The chunks read here:
//
//   IHDR  first, 13 bytes: width, height (1 to 2^31 - 1), bit depth,
//         colour type, compression 0, filter method 0, interlace 0 or 1.
//         Colour types and their depths (bits a channel or index):
//           0 grey 1, 2, 4, 8, 16      2 RGB 8, 16      3 indexed 1, 2, 4, 8
//           4 grey + alpha 8, 16       6 RGB + alpha 8, 16
//   PLTE  before the data, 1 to 256 entries of r, g, b: the palette of
//         type 3 (required there); a suggestion in types 2 and 6,
//         ignored; not allowed in grey images.
//   IDAT  one or more, in a row: together one zlib stream of the image.
//   IEND  last, empty.
// Every CRC is checked, of every chunk. Other ancillary chunks (lower-case
// first letter: tRNS, gAMA, pHYs, tEXt, ...) are skipped: alpha and
// transparency are not read, nor colour spaces. acTL, an animated PNG, is
// refused as a kind not read, as is any critical chunk not listed.
//
// The image: rows top first, each a filter byte and then its pixels packed
// from the high bits of each byte, a row ending on a byte boundary. A
// filter predicts each byte from a (the byte one pixel to its left, or
// one byte for depths below 8), b (above) and c (above a), 0 outside the
// image; the row holds the byte minus the prediction modulo 256:
//   0 none: 0   1 sub: a   2 up: b   3 average: (a + b) / 2
//   4 Paeth: whichever of a, b, c is nearest a + b - c (ties a, b, c)
// An interlaced (Adam7) image is seven such images one after another,
// each its own rows and filters, of the pixels at these steps from these
// starts (x, y):
//   pass  1       2       3       4       5       6       7
//   start 0,0     4,0     0,4     2,0     0,2     1,0     0,1
//   step  8,8     8,8     4,8     4,4     2,4     2,2     1,2
// A pass with no pixels has no rows at all.
//
// What is read out: palette indexes for type 3 (an index past the palette
// is refused), else r, g, b: grey copied into all three, depths below 8
// scaled to 0..255, 16-bit channels by their high byte, alpha dropped.
//
// What qzt2bmp writes: IHDR (bit depth 8, colour type 3 for a texture's
// image, 2 for a background, no interlace), for type 3 a PLTE of all 256
// entries of its palette in order, each colour15 at the 8-bit values of the
// BMP's colour table (pixel index i is palette index i), the IDAT chunks
// of at most 64 KiB, and IEND; no gAMA, sRGB, iCCP or cHRM: the colours are
// as stored, as in the BMP. Indexed rows take filter 0 (none): filters do
// not help palette indexes. RGB images are either unfiltered or filtered
// row by row (below): dithered or noisy art deflates best as it is, smooth
// art filtered. Average is never tried: it wins the sum on such art and
// loses to the others once deflated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "../core/error.h"
#include "image.h"

struct sink;

// ---- Writing

// zlib's settings: level, strategy, memLevel (doc/performance.md has the
// measurements behind them). Indexed rows: level 6. Direct rows: each
// image either unfiltered, at level 5, or every row by the least sum of
// absolute differences, at level 6 with Z_FILTERED (which favours the
// short literals filtered rows give).
struct png_zlib {
	int level, strategy, mem;
};
const png_zlib png_indexed = {6, 0 /* Z_DEFAULT_STRATEGY */, 8};
const png_zlib png_unfiltered = {5, 0 /* Z_DEFAULT_STRATEGY */, 8};
const png_zlib png_filtered = {6, 1 /* Z_FILTERED */, 8};
// Which of the two, for a direct image: a sample of png_sample_bands bands
// of png_sample_rows rows, deflated both ways at level 1; unfiltered unless
// that is more than png_sample_margin percent larger.
enum { png_sample_bands = 4, png_sample_rows = 8, png_sample_margin = 10 };

// PNG's limit on a side: 2^31 - 1.
const uint64_t png_max_side = 0x7FFFFFFF;

// The PNG of img into s, both sides 1 to png_max_side: indexed with its
// palette, or RGB. zlib failing to allocate throws std::bad_alloc; any
// other failure of it fails the sink.
void put_png(sink &s, const image &img);

// The same at fixed settings, every direct row filtered (for the benchmark).
void put_png_with(sink &s, const image &img, png_zlib zs);

// The inner loop of direct rows, kept apart for the benchmark: the filtered
// row (filter byte first, 1 + n bytes) for the row cur of n bytes over the
// row prev above it (zeros for the first), of none, up, sub and Paeth the
// one of least sum of absolute differences, a tie to the first of them.
// work holds 4 * (1 + n) bytes.
const unsigned char *png_filter_row(const unsigned char *cur, const unsigned char *prev, size_t n,
                                    unsigned char *work);

// ---- Reading

// What a PNG's chunks before its image data say; filled by png_header
// without inflating anything.
struct png_info {
	uint32_t width = 0, height = 0;  // 1 to 2^31 - 1
	int depth = 0;                   // bits a channel (a palette index): 1, 2, 4, 8 or 16
	int colour = 0;                  // 0 grey, 2 RGB, 3 indexed, 4 grey + alpha, 6 RGB + alpha
	bool interlaced = false;         // Adam7
	int palette_size = 0;            // PLTE entries of an indexed image (1..256); 0 for other kinds
	unsigned char palette[256][3] = {};  // as r, g, b
	size_t data_at = 0;              // offset of the first IDAT chunk
};

// Reads the signature and every chunk before the first IDAT of the n bytes
// at p, each CRC checked. A refusal says why in plain words ("not a PNG
// file", "BMP file, not a PNG", "truncated", "bad CRC in PLTE", ...);
// info is left as it was.
result png_header(const unsigned char *p, size_t n, png_info &info);

// Decodes the image of the n bytes at p, whose header png_header read into
// info: hands each row to row, top row first, once per row, as width
// palette indexes (colour type 3) or width x 3 bytes r, g, b (every other
// kind). Inflation stops at what info's size needs: more data is an error,
// and so is a broken zlib stream ("zlib: ..."); the stream's Adler-32 is
// not checked, its bytes being under the chunks' CRCs. On failure the rows
// handed out so far are to be dropped. A row handed out lives until the
// next. What it holds besides the file: a plain image's rows up to 1 MB at
// a time (the whole image, for the game's), an Adam7 one's few rows of each
// pass and a band of eight rows, never the frame; each taken only as the
// data inflated proves it is needed, so that a file claiming more than it
// holds costs what it holds. Memory failing throws std::bad_alloc; what row
// throws unwinds through here.
result png_decode(const unsigned char *p, size_t n, const png_info &info,
                  const std::function<void(const unsigned char *row)> &row);

