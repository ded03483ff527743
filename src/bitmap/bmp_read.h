// The BMP reader: every bitmap the common editors write, read
// from memory, with any input that is not one refused with a reason.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
	unsigned char table[256][3] = {};       // colour table as r, g, b (indexed kinds)
	std::vector<unsigned char> index;       // indexed kinds: width*height indexes, top row first
	std::vector<unsigned char> rgb;         // width*height*3 bytes r, g, b, top row first
};

// Why a bitmap was refused.
enum bmp_error { bmp_ok, bmp_unreadable /* not a BMP, truncated, or contradicting itself */, bmp_unsupported /* a kind not read */ };

// Reads the file and info headers of the n bytes at p. why gets one short reason in
// plain words when it fails ("not a BMP file", "truncated", "OS/2 header not read", ...).
// Everything but the pixels themselves is checked here: a bitmap it accepts
// fails to decode only for an index past its colour table or a broken RLE
// stream. info is left as it was on failure.
bmp_error bmp_header(const unsigned char *p, size_t n, bmp_info &info, std::string &why);
// Decodes the bitmap a row at a time (calls bmp_header itself): img gets
// its info and colour table, and row(y, px) each row, y counted from the
// top, in the order the file stores them; px is width indexes for the
// indexed kinds, else width r, g, b. No row is handed on from a bitmap
// that fails: the whole of it is checked first. Only a row's worth of
// memory is taken, however the pixels are stored.
typedef std::function<void(size_t y, const unsigned char *px)> bmp_row;
bmp_error bmp_rows(const unsigned char *p, size_t n, bmp_image &img, std::string &why, const bmp_row &row);
// Decodes the whole bitmap (calls bmp_header itself). img is emptied on failure.
// Without colours, an indexed bitmap's rgb is left empty until bmp_colours
// fills it from the indexes and the table.
bmp_error bmp_decode(const unsigned char *p, size_t n, bmp_image &img, std::string &why, bool colours = true);
void bmp_colours(bmp_image &img);
