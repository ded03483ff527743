// The batch walk of both programs: each argument's matches, then, with -r
// and a folder argument, each subfolder met, depth first, reached from its
// parent's handle so that a tree of any depth is walked in time linear in
// its folders. The catalogue of each file's folder is loaded before the
// file is handed on: the nearest that holds one, up to the argument's and
// on above it, looked for once a folder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../platform/platform.h"
#include "context.h"

struct input_walk {
	struct level {
		walk *w;
		size_t dir_len;     // of dir, down to this level's folder
		int catalogue = -1; // the catalogue of its folder: an index of found; -1 not yet looked for
	};
	struct found_catalogue {
		std::string path;
		int variant;
	};
	run_context &c;
	std::vector<level> open;
	std::vector<found_catalogue> found;  // the catalogues this argument's folders took
	std::string arg;
	std::string dir;         // the deepest open level's folder, with its separator
	std::string source_dir;  // the folder of the file last given
	std::string sub;         // that folder below the argument's (-r), where its output goes; "" flat
	size_t root_len = 0;     // of dir: the argument's own folder
	bool folder = false;     // the argument names a folder
	size_t files = 0;        // files given so far
	bool told = false;       // "no file matches!" said
	bool noting = false;     // only noting names: no lines, no failure
	// The argument's files' sub, when a record says it: the argument is
	// then the one file it names, exactly.
	const std::string *fixed_sub = nullptr;
	std::string original_dir;  // the original's folder, when the catalogue came by a work folder's record
	explicit input_walk(run_context &c_) : c(c_) {}
	input_walk(const input_walk &) = delete;
	~input_walk();
};

// Starts the walk of the argument arg; fatal when its folder cannot be listed.
void open_walk(input_walk &in, const std::string &arg);
void close_walk(input_walk &in);

// The next file of the walk, folders passed over, without a word: for a
// look at the inputs before the run.
bool next_match(input_walk &in, std::string &name, std::string &path);

// The next file of the walk, once the catalogue that goes with its folder
// is loaded (fatal when there is none; read again only when it is
// another), after its path as the progress line. An argument that gave no
// file at all says "no file matches!" at its end.
bool next_file(input_walk &in, std::string &name, std::string &path);

// The name of the folder where bmp2qzt keeps an original before it
// replaces it in place: never walked into.
extern const char kept_folder[];

// Opens an input and finds its length; fatal with "file open error!" when
// it cannot be opened or is not a regular file. read_whole then reads it
// into the run's input buffer and closes it, fatal with "file read error!".
FILE *open_file(run_context &c, const std::string &path, size_t &len);
unsigned char *read_whole(run_context &c, FILE *f, const std::string &path, size_t len);
