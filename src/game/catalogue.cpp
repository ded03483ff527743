#include "catalogue.h"

#include "palettes.h"

const char *const catalogue_names[2] = {"00QZT1.BIN", "00QZT2.BIN"};

static void add_size(size_list &list, int w, int h)
{
	if (list.count < max_images) {
		list.width[list.count] = w;
		list.height[list.count] = h;
	}
	list.count++;
}

// The byte at i of name, zero at and past its end.
static unsigned char at(const std::string &name, size_t i) { return i < name.size() ? (unsigned char)name[i] : 0; }

// Equal up to the end of name, or over all seven places.
static bool name_matches(const std::string &name, const unsigned char *entry)
{
	for (size_t i = 0; i < 7; i++) {
		if (at(name, i) != entry[10 + i])
			return false;
		if (at(name, i) == 0)
			return true;
	}
	return true;
}

static int dimension(const unsigned char *p)
{
	int v = int16_t(p[0] << 8 | p[1]);
	return v < 0 ? 0 : v;
}

static void scan(size_list &list, const catalogue &cat, size_t offset, size_t entries, const std::string &name)
{
	// Missing bytes read as zeros, and a zero entry names no texture.
	for (size_t i = 0; i < entries && offset + (i + 1) * entry_bytes <= cat.image.size(); i++) {
		const unsigned char *e = cat.image.data() + offset + i * entry_bytes;
		if (!name_matches(name, e))
			continue;
		int repeat = e[23] ? e[23] : 1;
		for (int r = 0; r < repeat; r++)
			add_size(list, dimension(e), dimension(e + 2));
	}
}

// Names beginning with 'Z' whose sizes are fixed by their second character.
static void z_rules(texture_sizes &t, const std::string &name)
{
	switch (at(name, 1)) {
	case '7':
		t.palette = &z7_palette;
		if (at(name, 2) == '3')
			add_size(t.sizes, 64, 864);
		else
			for (int i = 0; i < 3; i++)
				add_size(t.sizes, 320, 224);
		return;
	case '5':
		if (at(name, 5) == '0') {
			add_size(t.sizes, 184, 224);
			return;
		}
		for (int i = 0; i < 3; i++)
			add_size(t.sizes, 120, 64);
		for (int i = 0; i < 3; i++)
			add_size(t.sizes, 112, 96);
		return;
	case 'B':
		add_size(t.sizes, 16, 236);
		return;
	}
}

texture_sizes lookup_texture_sizes(const catalogue &cat, const std::string &name, size_t size)
{
	texture_sizes t;
	scan(t.sizes, cat, cat.variant == 2 ? main_offset_2 : main_offset_1, main_entries, name);
	if (t.sizes.count) {
		t.palette = at(name, 0) == 'K' ? &k_kihon : at(name, 0) == 'Y' ? &y_kihon : nullptr;
		return t;
	}
	scan(t.sizes, cat, extra_offset, extra_entries, name);
	if (t.sizes.count)
		return t;
	if (at(name, 0) == 'Z') {
		z_rules(t, name);
		if (t.sizes.count)
			return t;
	}
	if (name.compare(0, 2, "BG") == 0) {
		add_size(t.sizes, 320, 224);
	} else if (name.compare(0, 2, "OP") == 0) {
		// Each known length is the pixel count plus a 512-byte palette.
		switch (size) {
		case 40832: add_size(t.sizes, 240, 168); break;
		case 72192: add_size(t.sizes, 320, 224); break;
		case 81152: add_size(t.sizes, 240, 336); break;
		default: add_size(t.sizes, 8, 32); break;
		}
	}
	return t;
}
