#include "walk.h"

#include <cstring>

#include "../core/error.h"
#include "../platform/platform.h"

// Reads the catalogue's first catalogue_bytes; a shorter file leaves zeros.
static void load_catalogue(run_context &c, const std::string &input, const std::string &source_dir)
{
	std::string tried, from;
	FILE *f = open_catalogue(*c.sys, input, source_dir, catalogue_names, c.cat.variant, tried, from);
	if (!f)
		fail_run(line::no_catalogue, tried, from);
	c.cat.image.assign(catalogue_bytes, 0);
	size_t n = fread(c.cat.image.data(), 1, catalogue_bytes, f);
	(void)n;  // nothing in the catalogue is checked; what is missing reads as zero
	fclose(f);
}

// Starts the walk of input, a pattern; false when its folder cannot be
// listed, after the fatal line unless only noting.
static bool push_walk(input_walk &in, const std::string &input)
{
	in.open.push_back({nullptr, source_dir_of(input)});  // made first: no walk is lost should this fail
	in.open.back().w = walk_open(*in.c.sys, input);
	if (in.open.back().w)
		return true;
	std::string dir = in.open.back().dir;
	in.open.pop_back();
	if (in.noting)
		return false;
	fail_run(line::file_open_error, dir.empty() ? "." : dir);
}

void open_walk(input_walk &in, const std::string &arg)
{
	close_walk(in);
	in.arg = arg;
	in.files = 0;
	in.told = false;
	std::string input = as_pattern(arg);
	in.folder = input != arg;
	in.source_dir = source_dir_of(input);
	push_walk(in, input);
}

void close_walk(input_walk &in)
{
	for (input_walk::level &l : in.open)
		walk_close(l.w);
	in.open.clear();
}

input_walk::~input_walk() { close_walk(*this); }

bool next_match(input_walk &in, std::string &name, std::string &path)
{
	while (!in.open.empty()) {
		input_walk::level &l = in.open.back();
		bool is_dir;
		if (!walk_next(l.w, name, is_dir)) {
			walk_close(l.w);
			in.open.pop_back();
			continue;
		}
		if (!is_dir) {
			in.source_dir = l.dir;
			path = l.dir + name;
			in.files++;
			return true;
		}
		// A link to a folder is not followed: it may lead back up the tree.
		if (in.c.opts.recursive && in.folder && name != "." && name != ".." && walk_real_dir(l.w))
			push_walk(in, as_pattern(l.dir + name));
	}
	return false;
}

bool next_file(input_walk &in, std::string &name, std::string &path)
{
	run_context &c = in.c;
	if (!next_match(in, name, path)) {
		if (in.files == 0 && !in.told) {
			say(c, line::no_match, {in.arg});
			c.unmatched = in.told = true;
		}
		return false;
	}
	// Files from one folder (a pattern the shell expanded) share its
	// catalogue: it is not searched for and read again for each.
	if (c.cat.variant == 0 || c.cat_for != in.source_dir) {
		c.cat.variant = 0;
		load_catalogue(c, path, in.source_dir);
		c.cat_for = in.source_dir;
	}
	say(c, line::progress, {path});
	return true;
}

FILE *open_file(run_context &c, const std::string &path, size_t &len)
{
	FILE *f = open_input(*c.sys, path);
	if (!f)
		fail_run(line::file_open_error, path);
	if (!file_length(f, len)) {
		fclose(f);
		fail_run(line::file_read_error, path);
	}
	return f;
}

unsigned char *read_whole(run_context &c, FILE *f, const std::string &path, size_t len)
{
	unsigned char *p;
	try {
		p = c.input.reserve(len);
	} catch (...) {
		fclose(f);
		throw;
	}
	bool ok = !len || fread(p, 1, len, f) == len;
	fclose(f);
	if (!ok)
		fail_run(line::file_read_error, path);
	return p;
}
