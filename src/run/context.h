// One run of either program: what its command line asked for, where its
// lines and files go, and what it holds while it walks its inputs. Passed
// to whatever needs it; nothing of a run lives anywhere else.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../core/lines.h"
#include "../core/names.h"
#include "../core/sink.h"
#include "../game/catalogue.h"
#include "../game/colour.h"
#include "../platform/platform.h"
#include "options.h"
#include "work.h"

struct fs;

// What a run into a work folder did there.
struct work_counts {
	size_t bitmaps = 0, palettes = 0, kept = 0;
};

// Where the originals of a work folder's files were converted from, by
// the files' paths in the folder: the catalogue used, and the original's
// folder. Read once a run for the folder last asked about, not once a file.
struct record_places {
	std::string dir;  // the work folder read, "" for none yet
	key_table index;  // path in the folder -> entry of places
	std::vector<std::pair<std::string, std::string>> places;
};

// The input file being worked on, whole. It grows to the largest file of
// the run; its old contents are not kept when it grows.
struct input_buffer {
	std::unique_ptr<unsigned char[]> bytes;
	size_t capacity = 0;
	unsigned char *reserve(size_t n);  // throws std::bad_alloc
	unsigned char *data() { return bytes.get(); }
};

struct run_context {
	const program_def &program;
	settings opts;
	line_log log;
	fs *sys = nullptr;       // the system's handles, while the run lasts
	out_folder out;          // where it writes, and what it wrote
	input_buffer input;
	catalogue cat;           // the catalogue read last
	std::string cat_path;    // its path
	std::string cat_for;     // the argument's folder it was looked for from, last
	folder_id out_id;        // the output folder's identity: never walked into
	// The palette last read: a palette shorter than 512 bytes fills only
	// the entries it holds, the rest as the one before left them (zeros
	// before the first). Entries past what a palette holds never count.
	unsigned char last_palette[palette_bytes] = {};
	// A file of a work folder looked at where it lies: its original's
	// folder, from the record, where palettes missing beside it are found.
	std::string palette_fallback;
	record_places recorded;  // for such files
	work_folder work;        // with -o: the work folder's record
	work_counts counts;      // and what the run did there
	key_table colours_recorded;  // the palettes recorded, by source and digest
	bool unmatched = false;  // some argument named no file
	// bmp2qzt given a work folder alone: its record's originals are the
	// inputs, each putting back from the folder below it its record names.
	bool record_mode = false, record_failed = false;
	bool entered = false;    // the run got past its command line

	explicit run_context(const program_def &p) : program(p) { out.program = p.name; }
	run_context(const run_context &) = delete;
	run_context &operator=(const run_context &) = delete;
	~run_context();
};

inline void say(run_context &c, line id, std::initializer_list<std::string_view> args = {}) { say(c.log, id, args); }
