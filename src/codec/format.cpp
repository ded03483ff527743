// The rows of the table of image formats: each format's writers and reader
// behind one set of calls.
#include "format.h"

#include <cstring>

#include "bmp.h"
#include "png.h"

// --- BMP

// Its size fields hold 32 bits: never too small for sizes from 16-bit
// fields, but a background over 6.39 million pixels wide passes them.
static refusal bmp_refuses(size_t w, size_t h, bool indexed)
{
	return {bmp_size(w, h, indexed) > UINT32_MAX, line::bitmap_too_large};
}

static uint64_t bmp_exact_size(size_t w, size_t h, bool indexed) { return bmp_size(w, h, indexed); }

static void bmp_info_of(const bmp_info &b, image_info &info)
{
	info.width = b.width;
	info.height = b.height;
	info.indexed = b.bits <= 8;
	info.table_size = info.indexed ? b.table_size : 0;
	// An indexed stream can still fail (an index past the table, broken
	// RLE); direct colours cannot, once their header is read.
	info.vouched = !info.indexed;
}

static result bmp_head(const unsigned char *p, size_t n, image_info &info)
{
	bmp_info b;
	result r = bmp_header(p, n, b);
	if (r)
		bmp_info_of(b, info);
	return r;
}

static result bmp_read_rows(const unsigned char *p, size_t n, image_info &info, const image_row &row)
{
	bmp_image img;
	bool told = false;
	result r = bmp_rows(p, n, img, [&](size_t y, const unsigned char *px) {
		if (!told) {
			bmp_info_of(img.info, info);
			memcpy(info.table, img.table, sizeof info.table);
			told = true;
		}
		row(y, px);
	});
	if (r && !told) {
		bmp_info_of(img.info, info);
		memcpy(info.table, img.table, sizeof info.table);
	}
	return r;
}

// --- PNG

// A PNG holds at least one pixel, and 2^31 - 1 a side at most.
static refusal png_refuses(size_t w, size_t h, bool)
{
	if (!w || !h)
		return {true, line::bitmap_too_small};
	return {w > png_max_side || h > png_max_side, line::bitmap_too_large};
}

static void png_put(sink &s, const image &img) { put_png(s, img); }

static uint64_t png_exact_size(size_t, size_t, bool) { return 0; }

static void png_info_of(const png_info &pi, image_info &info)
{
	info.width = int(pi.width > INT32_MAX ? INT32_MAX : pi.width);
	info.height = int(pi.height > INT32_MAX ? INT32_MAX : pi.height);
	info.indexed = pi.colour == 3;
	info.table_size = info.indexed ? pi.palette_size : 0;
	memcpy(info.table, pi.palette, sizeof info.table);
	info.vouched = false;  // a CRC or the zlib stream may fail further on
}

static result png_head(const unsigned char *p, size_t n, image_info &info)
{
	png_info pi;
	result r = png_header(p, n, pi);
	if (r)
		png_info_of(pi, info);
	return r;
}

static result png_read_rows(const unsigned char *p, size_t n, image_info &info, const image_row &row)
{
	png_info pi;
	result r = png_header(p, n, pi);
	if (!r)
		return r;
	png_info_of(pi, info);
	size_t y = 0;
	return png_decode(p, n, pi, [&](const unsigned char *px) { row(y++, px); });
}

const image_format image_formats[] = {
	{"bmp", ".BMP", bmp_refuses, put_bmp, bmp_exact_size, bmp_head, bmp_read_rows, false},
	{"png", ".PNG", png_refuses, png_put, png_exact_size, png_head, png_read_rows, true},
};
const size_t image_format_count = sizeof image_formats / sizeof *image_formats;

const image_format *format_named(const std::string &name)
{
	for (const image_format &f : image_formats)
		if (name == f.name)
			return &f;
	return nullptr;
}
