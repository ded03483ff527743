// A texture is palette indexes, one byte a pixel, rows top first, with its
// images packed one after another and no header. The sizes come from the
// lookup; the palette from the lookup's palette file, from the companion
// "<prefix>_A00.TEX" of names like XYZ_AB1, or from the file's own first
// 512 bytes.
#include <cstring>

#include "../bitmap/bmp.h"
#include "../bitmap/format.h"
#include "../catalogue/lookup.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "batch.h"
#include "palettes.h"

// Three characters, '_', any character, then 'A' to 0x7F.
std::string companion_of(const std::string &name)
{
	bool has = name.size() > 5 && name[3] == '_' && (unsigned char)name[5] >= 'A' && (unsigned char)name[5] <= 0x7F;
	return has ? name.substr(0, name.find('_')) + "_A00.TEX" : std::string();
}

bool layout_texture(const std::string &source_dir, const std::string &name, const unsigned char *data,
                    size_t size, texture_layout &t)
{
	palette_loaded = false;
	t.offset = 0;
	t.embedded = t.palette_missing = false;
	t.companion.clear();
	if (lookup_texture_sizes(t.sizes, source_dir, name, size) == 0) {
		t.palette_missing = palette_loaded;  // set only when the lookup tried one
		say("not found!<%s>\n", name.c_str());
		fflush(stdout);
		return false;
	}
	if (palette_loaded)
		return true;
	t.companion = companion_of(name);
	if (!t.companion.empty()) {
		t.palette_missing = !read_palette(companion_dir(source_dir), t.companion);
		return !t.palette_missing;
	}
	// A texture shorter than a palette gives what it has, and no pixels.
	t.offset = size < palette_bytes ? size : palette_bytes;
	t.embedded = true;
	memcpy(palette_buffer, data, t.offset);
	palette_held = t.offset;
	return true;
}

std::vector<planned_image> plan_texture(const texture_layout &t, const std::string &stem, size_t size)
{
	int count = t.sizes.count;
	std::vector<planned_image> plan(size_t(count < int(max_sizes) ? count : int(max_sizes)));
	size_t at = t.offset;
	for (size_t k = 0; k < plan.size(); k++) {
		planned_image &p = plan[k];
		p.base = count == 1 ? stem : stem + image_suffix(int(k));
		p.w = t.sizes.width[k];
		p.h = t.sizes.height[k];
		p.at = at;
		size_t n = size_t(p.w) * size_t(p.h);
		p.bytes = n < size - at ? n : size - at;
		at += p.bytes;
	}
	return plan;
}

void tell_too_many(const texture_layout &t, const std::string &name)
{
	if (t.sizes.count > int(max_sizes)) {
		say("too many images!<%s>\n", name.c_str());
		fflush(stdout);
	}
}

void convert_texture(const std::string &source_dir, const std::string &name,
                     const std::string &stem, size_t size)
{
	texture_layout t;
	if (!layout_texture(source_dir, name, pixel_buffer, size, t))
		return;
	write_palette_file(t, stem);
	for (const planned_image &p : plan_texture(t, stem, size)) {
		image_width = p.w;
		image_height = p.h;
		write_image(*output_format, p.base, true, pixel_buffer + p.at, p.bytes);
	}
	tell_too_many(t, name);
}
