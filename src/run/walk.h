// The batch walk of both programs: each argument's matches, then, with -r
// and a folder argument, each subfolder met, depth first; the catalogue
// of each file's folder loaded before the file is handed on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "context.h"

struct walk;

struct input_walk {
	struct level {
		walk *w;
		std::string dir;
	};
	run_context &c;
	std::vector<level> open;
	std::string arg, source_dir;  // the argument, and the folder of the file last given
	bool folder = false;   // the argument names a folder
	size_t files = 0;      // files given so far
	bool told = false;     // "no file matches!" said
	bool noting = false;   // only noting names: no lines, no failure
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
// is loaded (fatal when there is none; read again only when the folder
// changes), after its path as the progress line. An argument that gave no
// file at all says "no file matches!" at its end.
bool next_file(input_walk &in, std::string &name, std::string &path);

// Opens an input and finds its length; fatal with "file open error!" when
// it cannot be opened or is not a regular file. read_whole then reads it
// into the run's input buffer and closes it, fatal with "file read error!".
FILE *open_file(run_context &c, const std::string &path, size_t &len);
unsigned char *read_whole(run_context &c, FILE *f, const std::string &path, size_t len);
