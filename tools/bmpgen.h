// Synthetic bitmaps of every kind the BMP reader takes, for its tests and
// fuzz seeds: whatever the fields, written as told, however contradictory.
#pragma once

#include <cstdint>
#include <vector>

#include "samples.h"

struct bmp_spec {
	int header = 40;  // info header size written; 56, 108 and 124 carry the masks
	int width = 0, height = 0;
	bool top_down = false;  // height written negative
	int bits = 8;
	int compression = 0;
	std::vector<uint32_t> masks;  // after a 40-byte header, or in a larger one's mask fields
	std::vector<uint32_t> table;  // colour table entries, 0xRRGGBB
	int64_t used = -1;            // colours used field; -1 writes table.size()
	std::vector<uint32_t> pixels;  // width*height values, top row first: indexes, or
	                               // words as stored (24-bit 0xRRGGBB); zeros if short
	bytes data;   // RLE (compression 1 and 2): the pixel data as it is
	size_t gap = 0;  // bytes between the table and the pixel data
};

bytes make_bmp(const bmp_spec &s);
