// Where a texture's palette lies: one row for each source. The lookup
// names the palette file a texture's catalogue route needs; a texture it
// names none for borrows its companion's palette, or holds its own. Both
// programs go by these rows: qzt2bmp to read the palette and name its
// palette file, bmp2qzt to know which palette takes new colours, which
// file to write anew when a palette file changes it, and who borrows it.
#pragma once

#include <cstddef>
#include <string>

enum class palette_lies : unsigned char {
	in_file,       // the first 512 bytes of a palette file (.PL)
	in_companion,  // the first 512 bytes of the companion texture
	in_texture,    // the texture's own first 512 bytes, before its pixels
};

struct palette_source {
	const char *name;   // as the guide calls it
	palette_lies lies;
	// The file that holds it: fixed, or made from the texture's name cut
	// at its first cut character, then suffix; none for in_texture.
	const char *fixed;
	char cut;
	const char *suffix;
	// Shared with files a run may not see (every source but the texture's
	// own): it takes no new colour, and a colour it lacks is refused.
	bool shared;
};

extern const palette_source palette_sources[];
extern const size_t palette_source_count;
extern const palette_source &k_kihon, &y_kihon, &z7_palette, &companion_palette, &own_palette;

// The file that holds the texture name's (upper-cased) palette from
// source: "K_KIHON.PL", "Z73A.PL", "XYZ_A00.TEX"; "" for its own.
std::string palette_file(const palette_source &source, const std::string &name);

// The source of the palette of the texture name when the lookup names
// none: its companion "<prefix>_A00.TEX" for names of three characters,
// '_', any character, then 'A' to 0x7F; else its own.
const palette_source &unnamed_palette_source(const std::string &name);

// The palette's own name, less any extension, for its palette file: the
// holder's stem, or the texture's own stem for a palette of its own.
std::string palette_name(const palette_source &source, const std::string &name);
