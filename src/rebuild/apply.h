// Putting the edited bitmap of a slot into the file being rebuilt: by its
// indexes as they stand, or by colour; and the line for pixels whose colour
// the palette lacks.
#pragma once

#include <string>

#include "bitmaps.h"
#include "mapback.h"

// Says which pixels of s have colours the palette does not hold, if any,
// with why (a clause that follows); true when none has.
bool tell(rebuild_run &r, const slot &s, const unmapped &bad, const std::string &why = "");

// The colour table of an 8-bit s is the palette on every index its pixels
// use that the palette holds: its indexes mean what they show.
bool table_fits(rebuild_run &r, slot &s, const palette_map &m);

// Copies n bytes from src over dst where they differ, noting whether any did.
void put(unsigned char *dst, const unsigned char *src, size_t n, bool &changed);

// Puts the indexes of an 8-bit s into the texture at px, but where the
// original's index holds, bit 15 included, the entry the bitmap gives: a
// move between entries of one colour shows nothing new, and is no edit.
// They may not point past the entries a short palette file holds, but
// where the original's do: those pixels are counted in s.bad.
void put_indexes(rebuild_run &r, slot &s, unsigned char *px, const palette_map &map, bool &changed);

// Maps the pixels of s by colour into the texture at px, each row in place
// of the one it replaces; colours the palette lacks leave their pixels as
// they were, counted in s.bad and fresh.
void put_colours(rebuild_run &r, slot &s, unsigned char *px, palette_map &map, fresh_colours *fresh, bool &changed);

// Puts the colours of a background's s into its colour15 pixels at px,
// each keeping its bit 15.
void put_background(rebuild_run &r, slot &s, unsigned char *px, bool &changed);

// What --nearest moved: pixels, their colours, and the farthest move, as
// the square of its distance in 5-bit levels.
struct nearest_moves {
	size_t pixels = 0;
	fresh_colours colours;
	unsigned farthest2 = 0;
};

// Maps the pixels of s by colour into the texture at px as put_colours
// does, a colour the palette lacks put at the nearest it holds.
void put_nearest(rebuild_run &r, slot &s, unsigned char *px, palette_map &map, nearest_moves &moved, bool &changed);
