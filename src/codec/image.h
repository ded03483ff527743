// Images as the codecs take and give them.
#pragma once

#include <cstddef>
#include <functional>

// An image to write: the game's own pixels, top row first. An indexed
// image is a byte a pixel, indexes into its palette of 256 colour15
// entries; a direct one is two bytes a pixel, colour15 big-endian. Only
// len bytes are given: the pixels past them read as zero.
struct image {
	bool indexed = false;
	size_t width = 0, height = 0;
	const unsigned char *pixels = nullptr;
	size_t len = 0;
	const unsigned char *palette = nullptr;  // indexed: 512 bytes
};

// What a bitmap's headers say, in any format read back.
struct image_info {
	int width = 0, height = 0;
	bool indexed = false;              // pixels are indexes into table; else r, g, b
	int table_size = 0;                // entries of table (indexed only)
	unsigned char table[256][3] = {};  // r, g, b
	bool vouched = false;              // the header vouches for the pixels: decoding them cannot fail
};

// A row of pixels read back, y counted from the top, in the order the file
// stores them: width indexes, or width x 3 bytes r, g, b.
typedef std::function<void(size_t y, const unsigned char *px)> image_row;
