/*
 * Writes an edited bitmap's pixels over the original's bytes in memory. each_row decodes one row
 * at a time and passes on its first pixel, its length, its indexes and its colours. Textures take
 * indexes as they stand or colours looked up in the palette; backgrounds take colours directly.
 * The changed flag is only ever set here, so it can gather several calls.
 */
#include "apply.h"

#include <cstring>
#include <vector>

bool tell(rebuild_run &r, const slot &s, const unmapped &bad, const std::string &why)
{
	if (bad.count) {
		char colour[8];
		// Seven characters and the terminating zero fill the buffer exactly; the mask keeps the
		// number to six digits.
		snprintf(colour, sizeof colour, "#%06X", bad.rgb & 0xFFFFFF);
		say(r.c, line::not_in_palette,
		    {s.shown, std::to_string(bad.count), bad.count == 1 ? "" : "s", std::to_string(bad.x),
		     std::to_string(bad.y), colour, why});
	}
	return !bad.count;
}

bool table_fits(rebuild_run &r, slot &s, const palette_map &m)
{
	bool used[256] = {};
	each_row(r, s, [&](size_t, size_t n, const unsigned char *px, const unsigned char *) {
		for (size_t x = 0; x < n; x++)
			used[px[x]] = true;
	});
	// Indexes from m.held up are not judged here: with 16 entries held, a pixel using 20 does not
	// make this false.
	for (unsigned n = 0; n < 256 && n < m.held; n++)
		if (used[n] && !holds(m, n, to_colour15(s.img.table[n])))
			return false;
	return true;
}

void put(unsigned char *dst, const unsigned char *src, size_t n, bool &changed)
{
	if (memcmp(dst, src, n)) {
		memcpy(dst, src, n);
		changed = true;
	}
}

void put_indexes(rebuild_run &r, slot &s, unsigned char *px, const palette_map &map, bool &changed)
{
	size_t at = s.image.at, w = size_t(s.image.w);
	each_row(r, s, [&](size_t i, size_t n, const unsigned char *idx, const unsigned char *rgb) {
		unsigned char *row = px + at + i;
		for (size_t x = 0; x < n; x++) {
			unsigned k = idx[x], was = row[x];
			// The palette entries are compared only when both indexes are below map.held.
			if (k == was || (k < map.held && was < map.held &&
			                 colour15(map.palette + 2 * k) == colour15(map.palette + 2 * was)))
				continue;
			if (k >= map.held)
				s.bad.add(i + x, w, rgb + 3 * x);
			row[x] = (unsigned char)k;
			changed = true;
		}
	});
}

void put_colours(rebuild_run &r, slot &s, unsigned char *px, palette_map &map, fresh_colours *fresh, bool &changed)
{
	std::vector<unsigned char> &was = r.row_was;
	size_t at = s.image.at, w = size_t(s.image.w);
	was.resize(w);
	each_row(r, s, [&](size_t i, size_t n, const unsigned char *, const unsigned char *rgb) {
		unsigned char *row = px + at + i;
		// The row is both input and output of map_colours, so its old indexes are kept to tell
		// whether any changed.
		memcpy(was.data(), row, n);
		unmapped bad;
		map_colours(rgb, n, n, row, map, row, bad, fresh);
		if (bad.count)
			s.bad.add_from(bad, i, w);
		changed = changed || memcmp(was.data(), row, n) != 0;
	});
}

void put_background(rebuild_run &r, slot &s, unsigned char *px, bool &changed)
{
	each_row(r, s, [&](size_t i, size_t n, const unsigned char *, const unsigned char *rgb) {
		// Two bytes a pixel, counted from px itself: s.image.at is not added here.
		for (unsigned char *d = px + 2 * i, *end = d + 2 * n; d < end; d += 2, rgb += 3) {
			unsigned v = keep_bit15(to_colour15(rgb), colour15(d));
			if (v != colour15(d)) {
				put_colour15(d, v);
				changed = true;
			}
		}
	});
}

void put_nearest(rebuild_run &r, slot &s, unsigned char *px, palette_map &map, nearest_moves &moved, bool &changed)
{
	size_t at = s.image.at;
	each_row(r, s, [&](size_t i, size_t n, const unsigned char *, const unsigned char *rgb) {
		unsigned char *row = px + at + i;
		for (size_t x = 0; x < n; x++, rgb += 3) {
			unsigned c = to_colour15(rgb), d2 = 0;
			// An index that already shows the colour stays, even if another entry holds it too.
			if (holds(map, row[x], c))
				continue;
			int k = palette_index(map, c);
			if (k < 0) {
				k = nearest_index(map, c, d2);
				if (k < 0)
					continue;
				moved.pixels++;
				moved.colours.add(c);
				moved.farthest2 = d2 > moved.farthest2 ? d2 : moved.farthest2;
			}
			changed = changed || row[x] != k;
			row[x] = (unsigned char)k;
		}
	});
}
