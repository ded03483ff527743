// Palettes changed on purpose: the palette files qzt2bmp --palettes writes
// (GIMP, JASC, Adobe; codec/palfile.h), edited and read back from the
// folder the bitmaps are read from, by the palette's own name in any case.
// An entry changes where the file's colour differs from the palette's at
// the game's precision, keeping its bit 15; a file as qzt2bmp wrote it,
// or equal to the palette, changes nothing.
#pragma once

#include <string>

#include "../game/colour.h"
#include "state.h"

struct texture_layout;

// A texture's palette before and after its palette files.
struct palette_change {
	bool on = false;  // some entry differs
	unsigned char before[palette_bytes], after[palette_bytes];
};

// Reads the palette files of the texture name laid out as t into pc.
// "palette changed!" says so once a run for each file read. A palette
// held in a .PL file, or in a companion that the run does not put back
// (holder_in_run false), is then written anew into the run's folder with
// that file's name, once a run. False, after a line, when a palette file
// cannot be read, or two of them are edited and differ: the texture fails.
bool read_palette_files(rebuild_run &r, const texture_layout &t, const std::string &name, bool holder_in_run,
                        palette_change &pc);
