// Putting an edited bitmap into the file being rebuilt (apply.h).
#include "apply.h"

#include <cstring>
#include <vector>

void put15(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)(v >> 8);
	p[1] = (unsigned char)v;
}

bool tell(const slot &s, const unmapped &bad, const std::string &why)
{
	if (bad.count) {
		char colour[8];
		snprintf(colour, sizeof colour, "#%06X", bad.rgb & 0xFFFFFF);
		say("colour not in palette![%s]: %s pixel%s, the first at %d,%d: %s%s\n", s.shown.c_str(),
		    std::to_string(bad.count).c_str(), bad.count == 1 ? "" : "s", bad.x, bad.y, colour, why.c_str());
	}
	return !bad.count;
}

bool table_fits(slot &s, const palette_map &m)
{
	bool used[256] = {};
	each_row(s, [&](size_t, size_t n, const unsigned char *px, const unsigned char *) {
		for (size_t x = 0; x < n; x++)
			used[px[x]] = true;
	});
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

void put_indexes(slot &s, unsigned char *px, const palette_map &map, bool &changed)
{
	each_row(s, [&](size_t i, size_t n, const unsigned char *idx, const unsigned char *rgb) {
		for (size_t x = 0; x < n; x++)
			if (idx[x] >= map.held && idx[x] != px[s.at + i + x])
				s.bad.add(i + x, size_t(s.w), rgb + 3 * x);
		put(px + s.at + i, idx, n, changed);
	});
}

void put_colours(slot &s, unsigned char *px, palette_map &map, fresh_colours *fresh, bool &changed)
{
	static std::vector<unsigned char> was;
	was.resize(size_t(s.w));
	each_row(s, [&](size_t i, size_t n, const unsigned char *, const unsigned char *rgb) {
		unsigned char *row = px + s.at + i;
		memcpy(was.data(), row, n);
		unmapped bad;
		map_colours(rgb, n, n, row, map, row, bad, fresh);
		if (bad.count)
			s.bad.add_from(bad, i, size_t(s.w));
		changed = changed || memcmp(was.data(), row, n) != 0;
	});
}
