// What bmp2qzt holds for a whole run, besides the run itself: the ledger
// of originals, what it did to palettes, and the buffers it reuses from
// one file to the next, so that a run of thousands does not ask the
// system for memory thousands of times.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../core/names.h"
#include "../run/context.h"
#include "ledger.h"

// Textures this run rewrote with another palette, by upper-cased name: the
// palette they had and the one they have now. A texture that borrows the
// palette of one of them, read after it was replaced in the folder, is put
// back with the palette its bitmaps were written with.
struct repainted {
	std::vector<unsigned char> was, now;
};

// A palette file's holder (a .PL, or a companion not put back) written
// anew: the palette before and after.
struct rewrite {
	std::vector<unsigned char> before, after;
};

struct rebuild_run {
	run_context &c;
	ledger originals;
	std::map<std::string, repainted> repaints;
	std::set<std::string> said_changed;   // palette files said changed, by path
	std::map<std::string, rewrite> holders;  // by the path they were read from
	std::set<std::string> looked_at;      // holders whose older copies were looked for
	int counts[3] = {0, 0, 0};            // originals written, unchanged, failed
	size_t written = 0;                   // files written, of any kind
	// The file being put back's folder below the run's, where its bitmaps
	// are and its files go (-r's tree), with its separator; "" flat.
	std::string sub;
	bool found_any = false;               // some bitmap or palette file of the run was there
	// The bitmaps taken from the run's folder for an image of a folder
	// below it (as an earlier -r run wrote them flat), upper-cased. Those
	// in an image's own folder are told by the ledger's images laid out:
	// each took every bitmap of its name there.
	name_set claimed;
	std::set<std::string> subs;           // the folders looked in
	// The folder of the file being put back: where its files go.
	std::string here() const { return c.out.dir + sub; }
	// Reused buffers: the bitmap or palette file being looked at, a
	// comparing sink's chunk, and rows.
	std::vector<unsigned char> file, pal_file, chunk, row_rgb, row_want, row_was;
	explicit rebuild_run(run_context &c_) : c(c_) {}
};
