/*
 * Works out names, sizes and byte ranges from lengths alone, reading no pixels. Both planners
 * clamp what they are given, so a short file gives images with fewer bytes than w * h, down to
 * none.
 */
#include "plan.h"

#include <climits>

size_t background_width(size_t size) { return size / (bg_rows * 2); }

file_plan plan_background(const std::string &stem, size_t size)
{
	file_plan p;
	p.kind = &background_kind;
	p.count = 1;
	p.images.resize(1);
	planned_image &i = p.images[0];
	size_t w = background_width(size);
	i.base = stem;
	i.w = w > INT_MAX ? INT_MAX : int(w);
	i.h = int(bg_rows);
	i.bytes = size;  // every pixel of the image lies in it; the remainder reads as nothing
	return p;
}

file_plan plan_texture(const size_list &sizes, size_t offset, const std::string &stem, size_t size)
{
	file_plan p;
	p.kind = &texture_kind;
	p.count = sizes.count;
	p.images.resize(sizes.count < max_images ? sizes.count : max_images);
	// Never past the end, or size - at below would wrap round.
	size_t at = offset < size ? offset : size;
	for (size_t k = 0; k < p.images.size(); k++) {
		planned_image &i = p.images[k];
		i.base = image_base(stem, k, sizes.count);
		i.w = sizes.width[k];
		i.h = sizes.height[k];
		i.at = at;
		size_t n = size_t(i.w) * size_t(i.h);
		// With 100 bytes left, a 16 by 8 image gets 100 of its 128, and those after it 0.
		i.bytes = n < size - at ? n : size - at;
		at += i.bytes;
	}
	return p;
}
