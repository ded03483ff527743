// The image plan: where each image of a file lies and what its bitmap is
// called, the same for both programs. A background is one image of 224
// rows, as wide as its length allows (the remainder is no pixel). A
// texture's images lie one after another from its pixels' start, each of
// the next size the lookup gave; only the first max_images are made, and
// pixels past the file's end are none of its.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "catalogue.h"
#include "kinds.h"

enum : size_t { bg_rows = 224 };

struct planned_image {
	std::string base;  // its bitmap's name less the extension: the stem, then the image's suffix when there are several
	int w = 0, h = 0;
	size_t at = 0;     // where its pixels start in the file
	size_t bytes = 0;  // how many bytes of them the file holds
};

struct file_plan {
	const file_kind *kind = nullptr;
	size_t count = 0;  // images the layout names; more than images holds past max_images
	std::vector<planned_image> images;
};

// A background's width: its length over 224 rows of 2 bytes.
size_t background_width(size_t size);

file_plan plan_background(const std::string &stem, size_t size);

// The images of a texture of size bytes whose pixels start at offset.
file_plan plan_texture(const size_list &sizes, size_t offset, const std::string &stem, size_t size);
