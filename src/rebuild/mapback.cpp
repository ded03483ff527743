/*
 * Turns bitmap colours into palette indexes: a pixel's original index first, then the lowest that
 * holds its colour, else it is reported as unmapped.
 */
#include "mapback.h"

int palette_index(palette_map &m, unsigned c)
{
	if (m.lowest.empty()) {
		m.lowest.assign(32768, -1);
		// Counts down so that lower indexes overwrite higher ones: a colour at 4 and 9 ends as 4.
		for (unsigned n = m.held < 256 ? m.held : 256; n-- > 0;)
			m.lowest[entry15(m.palette, n)] = int16_t(n);
	}
	return m.lowest[c];
}

void map_colours(const unsigned char *rgb, size_t w, size_t n, const unsigned char *orig, palette_map &m,
                 unsigned char *out, unmapped &bad, fresh_colours *fresh)
{
	for (size_t i = 0; i < n; i++, rgb += 3) {
		unsigned c = to_colour15(rgb);
		if (holds(m, orig[i], c)) {
			out[i] = orig[i];
			continue;
		}
		int k = palette_index(m, c);
		if (k >= 0) {
			out[i] = (unsigned char)k;
			continue;
		}
		out[i] = orig[i];
		bad.add(i, w, rgb);
		if (fresh)
			fresh->add(c);
	}
}

int nearest_index(const palette_map &m, unsigned c, unsigned &dist2)
{
	int best = -1;
	for (unsigned n = 0; n < m.held && n < 256; n++) {
		unsigned e = entry15(m.palette, n), d = 0;
		for (int shift = 0; shift < 15; shift += 5) {
			int a = int(c >> shift & 31), b = int(e >> shift & 31);
			d += unsigned((a - b) * (a - b));
		}
		// best is tested first because dist2 is unset until the first entry; the strict comparison
		// keeps the lowest of equals.
		if (best < 0 || d < dist2)
			best = int(n), dist2 = d;
	}
	return best;
}
