// Which kind a file is, by the two characters after the first '.' of its
// upper-cased name: "BG" backgrounds, "TE" textures, nothing else.
#include "../bitmap/bmp.h"
#include "../bitmap/format.h"
#include "../common/qzt.h"
#include "batch.h"

file_kind kind_of(const std::string &name)
{
	size_t dot = name.find('.');
	std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1, 2);
	return ext == "BG" ? kind_background : ext == "TE" ? kind_texture : kind_none;
}

std::string stem_of(const std::string &name) { return name.substr(0, name.find('.')); }

void refuse_kind() { say("This file cannot convert!\n"); }

size_t background_width(size_t size) { return size / (bg_rows * 2); }

void convert_file(const std::string &source_dir, std::string &name, size_t size)
{
	name = upper(name);
	switch (kind_of(name)) {
	case kind_background:
		convert_background(stem_of(name), size);
		break;
	case kind_texture:
		palette_loaded = false;
		convert_texture(source_dir, name, stem_of(name), size);
		break;
	case kind_none:
		refuse_kind();
		break;
	}
}

// A background is 224 rows of colour15, top row first, with nothing else:
// its width is what the length allows.
void convert_background(const std::string &stem, size_t size)
{
	image_height = int32_t(bg_rows);
	size_t w = background_width(size);
	image_width = w > INT32_MAX ? INT32_MAX : int32_t(w);
	write_image(*output_format, stem, false, pixel_buffer, size);
}
