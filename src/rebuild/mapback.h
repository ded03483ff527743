// Colours back into the game's own: what a bitmap's pixels become when they
// are put back into a texture or a background. Colours are compared at the
// game's precision, 5 bits a channel; bit 15 of a colour15 never counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../game/colour.h"

// A palette and, made when first needed, the lowest index holding each
// colour. Only the first held entries count: those past what a short
// palette file filled are not the file's colours. was, when a palette file
// changed the palette, is the palette before: a pixel of the colour its
// index had there keeps its index too, untouched.
struct palette_map {
	const unsigned char *palette;
	unsigned held = 256;
	std::vector<int16_t> lowest;  // by colour15 bits 14-0; -1 where none
	const unsigned char *was = nullptr;
};

// Whether index n of m holds colour c, or held it before the change.
inline bool holds(const palette_map &m, unsigned n, unsigned c)
{
	return n < m.held && (entry15(m.palette, n) == c || (m.was && entry15(m.was, n) == c));
}

// The lowest index of the palette that holds colour c (bits 14-0), or -1.
int palette_index(palette_map &m, unsigned c);

// The index of the colour the palette holds nearest c, at the game's
// precision: the least sum of the squares of the three channels'
// differences in 5-bit levels, the lowest index of equals. dist2 gets that
// sum. -1 for a palette that holds no entry.
int nearest_index(const palette_map &m, unsigned c, unsigned &dist2);

// Pixels whose colour the palette does not hold: how many, and the first.
struct unmapped {
	size_t count = 0;
	int x = 0, y = 0;
	unsigned rgb = 0;  // 0xRRGGBB as the bitmap has it
	size_t first = 0;  // its index
	// Counts pixel i (rows of w) of colour c (r, g, b), keeping the first
	// in reading order, whatever the order pixels are counted in.
	void add(size_t i, size_t w, const unsigned char *c)
	{
		if (count++ == 0 || i < first)
			keep(i, w, unsigned(c[0]) << 16 | unsigned(c[1]) << 8 | c[2]);
	}
	// Counts the pixels of b, counted from base, as pixels of rows of w.
	void add_from(const unmapped &b, size_t base, size_t w)
	{
		if (b.count && (count == 0 || base + b.first < first))
			keep(base + b.first, w, b.rgb);
		count += b.count;
	}
	void keep(size_t i, size_t w, unsigned c)
	{
		first = i;
		x = int(i % w);
		y = int(i / w);
		rgb = c;
	}
};

// Colours no entry of the palette holds, each once, in the order met.
struct fresh_colours {
	std::vector<bool> seen = std::vector<bool>(32768);
	std::vector<unsigned> list;  // colour15 bits 14-0
	void add(unsigned c)
	{
		if (!seen[c]) {
			seen[c] = true;
			list.push_back(c);
		}
	}
};

// Maps the first n pixels of rgb (r, g, b; rows of w pixels, top row first)
// to indexes of the palette, into out. Pixel i keeps orig[i] when that index
// holds its colour (or held it, before a palette file), so that untouched pixels keep their index even where the
// palette repeats a colour; else it takes the lowest index that holds it.
// A pixel whose colour none holds keeps orig[i] in out, and is counted in
// bad and its colour in fresh (when given).
void map_colours(const unsigned char *rgb, size_t w, size_t n, const unsigned char *orig, palette_map &m,
                 unsigned char *out, unmapped &bad, fresh_colours *fresh = nullptr);

// Whether out[i], as map_colours left it, holds the colour of pixel i.
inline bool mapped_at(const unsigned char *rgb, size_t i, const unsigned char *out, const palette_map &m)
{
	return holds(m, out[i], to_colour15(rgb + 3 * i));
}
