// The table of image formats, one row each, through which both programs
// go: qzt2bmp writes every image in the format of the run, bmp2qzt takes
// back a bitmap in any of them. Each format's own files hold its layout.
// A new format is its codec's files and one row here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../core/error.h"
#include "../core/lines.h"
#include "image.h"

struct sink;

// Why an image cannot be written in a format: the line that says so, or
// refused false.
struct refusal {
	bool refused = false;
	line id = line::bitmap_too_large;
};

struct image_format {
	const char *name;  // "bmp": what --format takes
	const char *ext;   // ".BMP": the file's suffix, upper case
	// Whether a w x h image of this kind can be written at all: a size
	// field too small for it, or no pixel where the format needs one.
	refusal (*refuses)(size_t w, size_t h, bool indexed);
	// The bytes of the image, into s.
	void (*put)(sink &s, const image &img);
	// The exact length of what put puts, when known from the size alone; 0 when not.
	uint64_t (*size)(size_t w, size_t h, bool indexed);
	// Reads the headers of the n bytes at p.
	result (*header)(const unsigned char *p, size_t n, image_info &info);
	// Decodes every row into row, after filling info; no row is handed on
	// from a bitmap whose header fails.
	result (*rows)(const unsigned char *p, size_t n, image_info &info, const image_row &row);
	// A bitmap that decodes to the pixels put would put is as written,
	// whatever its bytes: other builds of its compressor write other bytes.
	bool same_by_pixels;
};

extern const image_format image_formats[];
extern const size_t image_format_count;

// The row called name ("bmp", "png"); null for none.
const image_format *format_named(const std::string &name);
