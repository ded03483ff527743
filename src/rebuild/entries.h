// The palette decisions of a put-back: which entries of a texture's own
// palette are free for new colours, and what palette a borrower of a
// companion this run repainted is put back with.
#pragma once

#include <string>
#include <vector>

#include "../run/layout.h"
#include "bitmaps.h"
#include "mapback.h"
#include "palettes.h"

// The entries of a texture's own palette that no pixel uses, lowest first:
// not the file's other images (those past the 36th too), not its edited
// images as put back (px, in which pixels of colours the palette lacks are
// yet as they were), not the textures that borrow its palette; nor one a
// palette file changes (map.was).
std::vector<unsigned> free_entries(rebuild_run &r, const std::string &source_dir, const std::string &name,
                                   const texture_layout &t, std::vector<slot> &slots, const unsigned char *px,
                                   size_t size, const palette_map &map);

// Notes that the texture name now has the palette of n bytes at now, where it had was.
void note_repaint(rebuild_run &r, const std::string &name, const unsigned char *was, const unsigned char *now,
                  size_t n);

// The palette that a texture borrowing the companion's reads: the one the
// game gets. A companion this run gave new entries or another palette is
// read as it is now, wherever it was read from (its bitmaps were written
// with the palette before), into pc, and t's palette is the one before.
// False when this run did not rewrite it.
bool borrowed_palette(rebuild_run &r, texture_layout &t, const std::string &name, palette_change &pc);
