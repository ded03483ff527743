// Which kind a file is, by the two characters after the first '.' of its
// upper-cased name: "BG" backgrounds, "TE" textures, nothing else.
#include <cstdio>

#include "../bitmap/bmp.h"
#include "../common/qzt.h"
#include "batch.h"

void convert_file(const std::string &source_dir, std::string &name, size_t size)
{
	name = upper(name);
	size_t dot = name.find('.');
	std::string stem = name.substr(0, dot);
	std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1, 2);
	if (ext == "BG") {
		convert_background(stem, size);
	} else if (ext == "TE") {
		palette_loaded = false;
		convert_texture(source_dir, name, stem, size);
	} else {
		printf("This file cannot convert!\n");
	}
}

// A background is 224 rows of colour15, top row first, with nothing else:
// its width is what the length allows, any remainder ignored.
void convert_background(const std::string &stem, size_t size)
{
	image_height = int32_t(bg_rows);
	size_t w = size / (bg_rows * 2);
	image_width = w > INT32_MAX ? INT32_MAX : int32_t(w);
	write_direct_bmp(stem, pixel_buffer, size);
}
