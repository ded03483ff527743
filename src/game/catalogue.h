// Texture sizes: what the disc's catalogue and the built-in name rules say
// a texture holds, and the palette file some routes need.
//
// The catalogue, "00QZT1.BIN" (variant 1) or else "00QZT2.BIN" (variant
// 2), is read to its first 319,508 bytes; a shorter file reads as zeros
// past its end. Nothing else in it is read but two tables of 26-byte
// entries, every number big-endian:
//
//   0-1   width, 16-bit, signed    10-16  the first 7 characters of the
//   2-3   height, 16-bit, signed          texture's name, zero-ended
//   23    repeat: images of this size     when shorter
//         in the texture (0 counts as 1)  other bytes unused
//
//   main table   529 entries at 254,504 (variant 1) or 252,840 (variant 2)
//   extra table  6 entries at 46,012 in both
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "naming.h"

struct palette_source;

enum : size_t {
	catalogue_bytes = 319508,
	entry_bytes = 26,
	main_entries = 529,
	main_offset_1 = 254504,
	main_offset_2 = 252840,
	extra_entries = 6,
	extra_offset = 46012,
};

// The two names, the first tried first in each folder.
extern const char *const catalogue_names[2];

struct catalogue {
	std::vector<unsigned char> image;  // catalogue_bytes
	int variant = 0;                   // 1 or 2; 0 before one is read
};

// Texture sizes in the order the lookup produced them: count of them, the
// first max_images held.
struct size_list {
	size_t count = 0;
	int32_t width[max_images] = {}, height[max_images] = {};
};

struct texture_sizes {
	size_list sizes;
	// The palette file the route needs (a main-table name starting with 'K'
	// or 'Y', the Z7 rule): without it, no size is known. Null for none.
	const palette_source *palette = nullptr;
};

// The sizes of the texture name (upper-cased, with its extension) of size
// bytes. Pure: the same answer for the same catalogue, name and length.
texture_sizes lookup_texture_sizes(const catalogue &cat, const std::string &name, size_t size);
