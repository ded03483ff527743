// A texture is palette indexes, one byte a pixel, rows top first, with its
// images packed one after another and no header. The sizes come from the
// lookup; the palette from the lookup's palette file, from the companion
// "<prefix>_A00.TEX" of names like XYZ_AB1, or from the file's own first
// 512 bytes.
#include <cstdio>
#include <cstring>

#include "../bitmap/bmp.h"
#include "../catalogue/lookup.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "batch.h"

// Three characters, '_', any character, then 'A' to 0x7F.
static bool has_companion(const std::string &name)
{
	return name.size() > 5 && name[3] == '_' && (unsigned char)name[5] >= 'A' &&
	       (unsigned char)name[5] <= 0x7F;
}

void convert_texture(const std::string &source_dir, const std::string &name,
                     const std::string &stem, size_t size)
{
	size_list list;
	int count = lookup_texture_sizes(list, source_dir, name, size);
	if (count == 0) {
		printf("not found!<%s>\n", name.c_str());
		fflush(stdout);
		return;
	}

	const unsigned char *data = pixel_buffer;
	if (!palette_loaded) {
		if (has_companion(name)) {
			std::string companion = name.substr(0, name.find('_')) + "_A00.TEX";
			if (!read_palette(companion_dir(source_dir), companion))
				return;
		} else {
			size_t n = size < palette_bytes ? size : palette_bytes;
			memcpy(palette_buffer, pixel_buffer, n);
			data += n;
			size -= n;
		}
	}

	int images = count < int(max_sizes) ? count : int(max_sizes);
	for (int k = 0; k < images; k++) {
		image_width = list.width[k];
		image_height = list.height[k];
		write_indexed_bmp(stem, count == 1 ? -1 : k, data, size);
		size_t used = size_t(image_width) * size_t(image_height);
		used = used < size ? used : size;
		data += used;
		size -= used;
	}
	if (count > int(max_sizes)) {
		printf("too many images!<%s>\n", name.c_str());
		fflush(stdout);
	}
}
