// The catalogue holds two tables of 26-byte entries:
//
//   0-1   width, 16-bit big-endian     10-16  first 7 characters of the
//   2-3   height, 16-bit big-endian           texture's name, zero-ended
//   23    repeat: images of this size         when shorter
//         in the texture (0 counts as 1)      other bytes unused
//
// main_table: 529 entries at 254,504 in 00QZT1.BIN, 252,840 in 00QZT2.BIN.
// extra_table: 6 entries at 46,012 in both.
#include "lookup.h"

#include <cstdio>
#include <cstring>

#include "../platform/platform.h"

static void add_size(size_list &list, int w, int h)
{
	if (list.count < int(max_sizes)) {
		list.width[list.count] = w;
		list.height[list.count] = h;
	}
	list.count++;
}

// The byte at i of name, zero at and past its end.
static unsigned char at(const std::string &name, size_t i)
{
	return i < name.size() ? (unsigned char)name[i] : 0;
}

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

static void scan(size_list &list, size_t offset, size_t entries, const std::string &name)
{
	for (size_t i = 0; i < entries; i++) {
		const unsigned char *e = catalogue_image + offset + i * entry_bytes;
		if (!name_matches(name, e))
			continue;
		int repeat = e[23] ? e[23] : 1;
		for (int r = 0; r < repeat; r++)
			add_size(list, dimension(e), dimension(e + 2));
	}
}

std::string palette_shown;

bool read_palette(const std::string &dir, const std::string &file)
{
	std::string &shown = palette_shown;
	FILE *f = open_derived(dir, file, shown);
	bool ok = false;
	if (f) {
		unsigned char buf[palette_bytes];
		size_t n = fread(buf, 1, sizeof buf, f);
		ok = !ferror(f);
		fclose(f);
		if (ok && n)
			memcpy(palette_buffer, buf, n);
		if (ok)
			palette_held = n;
	}
	if (!ok)
		say("file open error![%s]\n", shown.c_str());
	return ok;
}

static bool load_palette(const std::string &dir, const std::string &file)
{
	palette_loaded = true;
	return read_palette(dir, file);
}

// Names beginning with 'Z' whose sizes are fixed by their second character.
static void z_rules(size_list &list, const std::string &dir, const std::string &name)
{
	switch (at(name, 1)) {
	case '7':
		if (!load_palette(dir, name.substr(0, name.find('.')) + ".PL"))
			return;
		if (at(name, 2) == '3')
			add_size(list, 64, 864);
		else
			for (int i = 0; i < 3; i++)
				add_size(list, 320, 224);
		return;
	case '5':
		if (at(name, 5) == '0') {
			add_size(list, 184, 224);
			return;
		}
		for (int i = 0; i < 3; i++)
			add_size(list, 120, 64);
		for (int i = 0; i < 3; i++)
			add_size(list, 112, 96);
		return;
	case 'B':
		add_size(list, 16, 236);
		return;
	}
}

int lookup_texture_sizes(size_list &list, const std::string &source_dir,
                         const std::string &name, size_t size)
{
	list.count = 0;
	scan(list, catalogue_variant == 2 ? main_offset_2 : main_offset_1, main_entries, name);
	if (list.count) {
		const char *shared = at(name, 0) == 'K' ? "K_KIHON.PL"
		                   : at(name, 0) == 'Y' ? "Y_KIHON.PL" : nullptr;
		if (shared && !load_palette(source_dir, shared))
			return 0;
		return list.count;
	}
	scan(list, extra_offset, extra_entries, name);
	if (list.count)
		return list.count;
	if (at(name, 0) == 'Z') {
		z_rules(list, source_dir, name);
		if (list.count || at(name, 1) == '7')
			return list.count;
	}
	if (name.compare(0, 2, "BG") == 0) {
		add_size(list, 320, 224);
	} else if (name.compare(0, 2, "OP") == 0) {
		// Each known length is the pixel count plus a 512-byte palette.
		switch (size) {
		case 40832: add_size(list, 240, 168); break;
		case 72192: add_size(list, 320, 224); break;
		case 81152: add_size(list, 240, 336); break;
		default: add_size(list, 8, 32); break;
		}
	}
	return list.count;
}
