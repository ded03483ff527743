#include "kinds.h"

#include "naming.h"

// Backgrounds: 224 rows of colour15, top row first, with nothing else.
// Textures (".TEX", but also ".TE" or ".TEXT"): palette indexes, their
// images packed one after another (plan.h).
const file_kind file_kinds[] = {
	{"background", "BG", "BG", pixels::direct},
	{"texture", "TE", "TEX", pixels::indexed},
};
const size_t file_kind_count = sizeof file_kinds / sizeof *file_kinds;
const file_kind &background_kind = file_kinds[0], &texture_kind = file_kinds[1];

const file_kind *kind_of(const std::string &name)
{
	std::string mark = kind_mark(name);
	for (const file_kind &k : file_kinds)
		if (mark == k.mark)
			return &k;
	return nullptr;
}

const char picker_label[] = "BG and TEX files";
const char *const picker_extensions[] = {"BG", "TEX", nullptr};
