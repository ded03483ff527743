// Synthetic PNGs of every kind the PNG reader takes, for its tests and fuzz
// seeds: any colour type, depth and interlacing, over made-up bytes.
#pragma once

#include "samples.h"

// A w x h PNG: its rows (each Adam7 pass's rows when adam7) cycle through
// the five filters over pseudo-random bytes from seed; an indexed image
// gets a palette of 2^depth entries and a tRNS chunk; the data is split
// into two IDAT chunks, and a tEXt chunk follows them.
bytes make_png(int w, int h, int depth, int colour, bool adam7, unsigned seed = 1);
