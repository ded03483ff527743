// PNG both ways: the writers (png_write.cpp), which put the same images as
// the BMP writers, and the reader (png_read.cpp), which takes any PNG an
// editor writes. Both go over zlib; each file documents the format it
// writes or reads at its top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// ---- Writing

// zlib's level and strategy the writers use (see "PNG compression level"
// in doc/performance.md for the measurements behind them).
enum { png_level = 6, png_strategy = 0 /* Z_DEFAULT_STRATEGY */ };

// PNG's limit on a side: 2^31 - 1.
const uint64_t png_max_side = 0x7FFFFFFF;

// Whether a w x h PNG can be written; when not, "bitmap too large!" names
// the file name (in output_dir).
bool png_fits(const std::string &name, size_t w, size_t h);

// The bytes of each kind of PNG for image_width x image_height pixels into
// s (sink.h), as put_indexed_bmp and put_direct_bmp put theirs:
// palette indexes at data (bytes past len read as index 0) with the
// palette from palette_buffer, or colour15 pixels at data (bytes past len
// read as zero). Both sides must be 1 to png_max_side. zlib failing to
// allocate throws std::bad_alloc.
struct sink;
void put_indexed_png(sink &s, const unsigned char *data, size_t len, int level = png_level,
                     int strategy = png_strategy);
void put_direct_png(sink &s, const unsigned char *data, size_t len, int level = png_level,
                    int strategy = png_strategy);

// The inner loop of RGB rows, kept apart for the benchmark: the filtered
// row (filter byte first, 1 + n bytes) for the row cur of n bytes over the
// row prev above it (zeros for the first), by the minimum sum of absolute
// differences. work holds 5 * (1 + n) bytes.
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

// Why a PNG was refused.
enum png_error { png_ok, png_unreadable /* not a PNG, truncated, corrupt */, png_unsupported /* a kind not read */ };

// Reads the signature and every chunk before the first IDAT of the n bytes
// at p, each CRC checked. why gets one short reason in plain words on
// failure ("not a PNG file", "truncated", "bad CRC in PLTE", ...); info is
// left as it was.
png_error png_header(const unsigned char *p, size_t n, png_info &info, std::string &why);

// Decodes the image of the n bytes at p, whose header png_header read into
// info: hands each row to row, top row first, once per row, as width
// palette indexes (colour type 3) or width x 3 bytes r, g, b (every other
// kind: grey expanded, low depths scaled to 8 bits, alpha dropped, 16-bit
// channels by their high byte). Inflation stops at what info's size needs:
// more data is an error. On failure the rows handed out so far are to be
// dropped. Memory failing throws std::bad_alloc; what row throws unwinds
// through here.
png_error png_decode(const unsigned char *p, size_t n, const png_info &info,
                     const std::function<void(const unsigned char *row)> &row, std::string &why);
