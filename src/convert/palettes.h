// The palette files qzt2bmp writes with --palettes (codec/palfile.h has
// their formats): each palette a run uses is written once, under the name
// of the file that holds it (game/palettes.h), and read back from there by
// bmp2qzt.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../run/context.h"

struct texture_layout;

// The palettes a run wrote, by file name: a palette that many textures use
// is written once. Another palette under a name written before (two
// folders' K_KIHON.PL that differ) replaces it, and a line says so.
struct palette_files {
	std::map<std::string, std::vector<unsigned char>> written;
};

// With --palettes, writes the palette of the texture name laid out as t
// into the run's folder, unless this run wrote it already; from says where
// the texture came from and where its files go.
struct file_source;
void write_palette_file(run_context &c, palette_files &pf, const texture_layout &t, const std::string &name,
                        const file_source &from);
