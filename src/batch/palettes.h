// Palette files beside the bitmaps (bitmap/palfile.h has their formats):
// each palette a run uses is written once, under the name of the file that
// holds it, and read back from there by bmp2qzt.
#pragma once

#include <string>

struct texture_layout;

// The palette file's name without its suffix, upper-cased, for a texture
// of stem laid out as t (palette_shown then names the palette file or
// companion read): "K_KIHON" for K_KIHON.PL, "Z71A" for Z71A.PL, the
// companion's stem for a borrower, the texture's own stem for a palette
// of its own.
std::string palette_name(const texture_layout &t, const std::string &stem);

// The --palettes row: value null for the default, else "gpl", "pal" or "act".
const char *set_palettes(const char *value);

// With --palettes, writes the palette in palette_buffer of the texture of
// stem laid out as t into output_dir, unless this run wrote it already.
void write_palette_file(const texture_layout &t, const std::string &stem);
void forget_palette_files();
