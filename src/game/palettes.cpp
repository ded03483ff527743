/*
 * Turns a texture's name and a row of the table into the file its palette is read from. A fixed
 * name ignores the texture, a suffix is put on the texture's cut name, and a row with neither
 * gives "". palette_name takes that "" as the sign to use the texture's own stem.
 */
#include "palettes.h"

#include "naming.h"

const palette_source palette_sources[] = {
	{"K_KIHON.PL", palette_lies::in_file, "K_KIHON.PL", 0, nullptr, true},
	{"Y_KIHON.PL", palette_lies::in_file, "Y_KIHON.PL", 0, nullptr, true},
	{"a Z7 texture's .PL", palette_lies::in_file, nullptr, '.', ".PL", true},
	{"the companion _A00.TEX", palette_lies::in_companion, nullptr, '_', "_A00.TEX", true},
	{"the texture's own", palette_lies::in_texture, nullptr, 0, nullptr, false},
};
const size_t palette_source_count = sizeof palette_sources / sizeof *palette_sources;
// Bound by position: a row moved or inserted above needs these indexes changed with it.
const palette_source &k_kihon = palette_sources[0], &y_kihon = palette_sources[1], &z7_palette = palette_sources[2],
                     &companion_palette = palette_sources[3], &own_palette = palette_sources[4];

std::string palette_file(const palette_source &source, const std::string &name)
{
	if (source.fixed)
		return source.fixed;
	if (!source.suffix)
		return "";
	// A name without the cut character is kept whole, since find then gives npos.
	return name.substr(0, name.find(source.cut)) + source.suffix;
}

const palette_source &unnamed_palette_source(const std::string &name)
{
	// The length test keeps name[5] in range. XYZ_0A.TEX borrows; XYZ_A00.TEX has '0' there and
	// uses its own.
	bool borrows = name.size() > 5 && name[3] == '_' && (unsigned char)name[5] >= 'A' && (unsigned char)name[5] <= 0x7F;
	return borrows ? companion_palette : own_palette;
}

std::string palette_name(const palette_source &source, const std::string &name)
{
	std::string file = palette_file(source, name);
	return stem_of(file.empty() ? name : file);
}
