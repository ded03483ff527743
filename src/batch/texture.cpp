// A texture is palette indexes, one byte a pixel, rows top first, with its
// images packed one after another and no header. The sizes come from the
// lookup; the palette from the lookup's palette file, from the companion
// "<prefix>_A00.TEX" of names like XYZ_AB1, or from the file's own first
// 512 bytes.
#include <cstring>

#include "../bitmap/bmp.h"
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

void convert_texture(const std::string &source_dir, const std::string &name,
                     const std::string &stem, size_t size)
{
	texture_layout t;
	if (!layout_texture(source_dir, name, pixel_buffer, size, t))
		return;
	write_palette_file(t, stem);
	const unsigned char *data = pixel_buffer + t.offset;
	size -= t.offset;
	int count = t.sizes.count;
	int images = count < int(max_sizes) ? count : int(max_sizes);
	for (int k = 0; k < images; k++) {
		image_width = t.sizes.width[k];
		image_height = t.sizes.height[k];
		write_indexed_bmp(stem, count == 1 ? -1 : k, data, size);
		size_t used = size_t(image_width) * size_t(image_height);
		used = used < size ? used : size;
		data += used;
		size -= used;
	}
	if (count > int(max_sizes)) {
		say("too many images!<%s>\n", name.c_str());
		fflush(stdout);
	}
}
