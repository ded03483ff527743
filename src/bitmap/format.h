// The table of image formats, one row each, through which both programs
// go: qzt2bmp writes every image in the format of the run, bmp2qzt takes
// back a bitmap in any of them. Each format's own files hold its layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct sink;

// What a bitmap's headers say, in any format.
struct image_info {
	int width = 0, height = 0;
	bool indexed = false;  // pixels are indexes into table; else r, g, b
	int table_size = 0;    // entries of table (indexed only)
	unsigned char table[256][3] = {};  // r, g, b
	bool vouched = false;  // the header vouches for the pixels: decoding them cannot fail
};

enum image_error { image_ok, image_unreadable /* not this format, truncated, corrupt */, image_unsupported };

// A row of pixels, y counted from the top, in the order the file stores
// them: width indexes, or width x 3 bytes r, g, b.
typedef std::function<void(size_t y, const unsigned char *px)> image_row;

struct image_format {
	const char *ext;  // ".BMP"
	// Whether the bitmap base + ext of w x h pixels can be written; when
	// not, its line names it (in output_dir).
	bool (*fits)(const std::string &base, size_t w, size_t h, bool indexed);
	// The bytes of the bitmap of image_width x image_height pixels at data
	// (palette indexes with palette_buffer's palette, or colour15), into s.
	void (*put)(sink &s, bool indexed, const unsigned char *data, size_t len);
	// The exact length of what put puts, when known from the size alone; 0 when not.
	uint64_t (*size)(size_t w, size_t h, bool indexed);
	// Reads the headers of the n bytes at p; why gets a short reason on failure.
	image_error (*header)(const unsigned char *p, size_t n, image_info &info, std::string &why);
	// Decodes every row into row, after filling info; no row is handed on
	// from a bitmap whose header fails. why as for header.
	image_error (*rows)(const unsigned char *p, size_t n, image_info &info, std::string &why, const image_row &row);
	// A bitmap that decodes to the pixels put would put is as written, whatever
	// its bytes: other builds of its compressor write other bytes.
	bool same_by_pixels;
};

extern const image_format bmp_format, png_format;
extern const image_format *const image_formats[2];

// The format qzt2bmp writes in: &bmp_format unless the run asks for another.
extern const image_format *output_format;

// Writes the bitmap base + f.ext of image_width x image_height pixels at
// data (len bytes; the rest reads as zero) into output_dir, through a sink:
// fatal when it cannot be created or written, nothing written when it does
// not fit the format.
void write_image(const image_format &f, const std::string &base, bool indexed, const unsigned char *data, size_t len);
