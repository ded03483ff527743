#include "mapback.h"

int palette_index(palette_map &m, unsigned c)
{
	if (m.lowest.empty()) {
		m.lowest.assign(32768, -1);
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
