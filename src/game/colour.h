// The game's colour, colour15, and every conversion of it.
//
// A colour15 is 16 bits stored big-endian (high byte first): bit 15 is not
// a colour (the game's own flag, kept as it was wherever a colour is put
// back), bits 14-10 are blue, 9-5 green and 4-0 red. A 5-bit channel v
// shows as the 8-bit value v << 3, 0 to 248. Back from 8 bits, a channel c
// is v = min(31, (c + 4) >> 3): the nearest 5-bit level, so that c = v << 3
// comes back as v exactly and #FFFFFF is #F8F8F8.
#pragma once

#include <cstddef>

enum : size_t { palette_bytes = 512 };  // a palette: 256 colour15 entries

inline unsigned colour15(const unsigned char *p) { return unsigned(p[0]) << 8 | p[1]; }

// Stores v big-endian at p.
inline void put_colour15(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)(v >> 8);
	p[1] = (unsigned char)v;
}

// The three 8-bit channels of v in a bitmap file's order: blue, green, red.
inline void colour15_bgr(unsigned v, unsigned char *out)
{
	out[0] = (unsigned char)((v >> 10 & 31) << 3);
	out[1] = (unsigned char)((v >> 5 & 31) << 3);
	out[2] = (unsigned char)((v & 31) << 3);
}

// The same in reading order: red, green, blue (PNG, palette files, decoded rows).
inline void colour15_rgb(unsigned v, unsigned char *out)
{
	out[0] = (unsigned char)((v & 31) << 3);
	out[1] = (unsigned char)((v >> 5 & 31) << 3);
	out[2] = (unsigned char)((v >> 10 & 31) << 3);
}

// An 8-bit channel at the game's precision.
inline unsigned channel5(unsigned c)
{
	unsigned v = (c + 4) >> 3;
	return v > 31 ? 31 : v;
}

// r, g, b as colour15 bits 14-0, bit 15 clear.
inline unsigned to_colour15(const unsigned char *rgb)
{
	return channel5(rgb[2]) << 10 | channel5(rgb[1]) << 5 | channel5(rgb[0]);
}

// The colour c (bits 14-0) stored over the old value, whose bit 15 it keeps.
inline unsigned keep_bit15(unsigned c, unsigned old) { return (c & 0x7FFF) | (old & 0x8000); }

// Entry n of a palette of 256 colour15 values, bit 15 dropped.
inline unsigned entry15(const unsigned char *palette, unsigned n) { return colour15(palette + 2 * n) & 0x7FFF; }
