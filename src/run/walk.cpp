#include "walk.h"

#include <cstring>

#include "../core/error.h"
#include "../game/naming.h"
#include "record.h"

const char kept_folder[] = ".originals";

// Reads the catalogue's first catalogue_bytes; a shorter file leaves zeros.
static void load_catalogue(run_context &c, FILE *f, const std::string &path, int variant)
{
	c.cat.image.assign(catalogue_bytes, 0);
	size_t n = fread(c.cat.image.data(), 1, catalogue_bytes, f);
	(void)n;  // nothing in the catalogue is checked; what is missing reads as zero
	fclose(f);
	c.cat.variant = variant;
	c.cat_path = path;
}

// The catalogue the work folder's record names for the file at file, when
// it lies in one (a file bmp2qzt rebuilt there): the one its original was
// converted with. Null when no record names one.
static FILE *catalogue_by_record(run_context &c, const std::string &file, int &variant, std::string &path,
                                 std::string &original_dir)
{
	std::string full = full_path_of(file);
	for (std::string d = source_dir_of(full); !d.empty(); d = parent_folder(d)) {
		std::string shown, why, named;
		if (!derived_exists(*c.sys, d, record_name, shown) || shown != d + record_name)
			continue;
		record_places &rp = c.recorded;
		if (rp.dir != d) {
			rp = record_places();
			rp.dir = d;
			each_record_row(*c.sys, d, [&](const record_row &r) {
				if ((r.kind != row_kind::original && r.kind != row_kind::rebuilt) || r.catalogue.empty())
					return;
				uint64_t at;
				if (rp.index.find(r.file, at)) {
					rp.places[at] = {r.catalogue, source_dir_of(r.resolved)};  // the later row wins
				} else {
					rp.index.put(r.file, rp.places.size());
					rp.places.push_back({r.catalogue, source_dir_of(r.resolved)});
				}
			}, why);
		}
		uint64_t at;
		if (rp.index.find(record_path(full.substr(d.size())), at)) {
			named = rp.places[at].first;
			original_dir = rp.places[at].second;
		}
		FILE *f = named.empty() ? nullptr : open_input(*c.sys, named);
		if (f) {
			path = named;
			variant = upper(named.substr(source_dir_of(named).size())) == catalogue_names[1] ? 2 : 1;
			say(c, line::catalogue_from_record, {named});
		}
		return f;
	}
	return nullptr;
}

// The catalogue the folder of level k holds itself, -1 when it holds none;
// for the argument's folder (level 0), the nearest folder up that holds
// one, or the one a work folder's record names for the file at file.
// Fatal when there is none.
static int catalogue_here(input_walk &in, size_t k, const std::string &file)
{
	input_walk::level &l = in.open[k];
	run_context &c = in.c;
	int variant = 0;
	std::string path, name;
	FILE *f = nullptr;
	if (k > 0 && (f = walk_open_catalogue(l.w, catalogue_names, variant, name))) {
		path = in.dir.substr(0, l.dir_len) + name;
	} else if (k > 0) {
		return -1;
	} else if (c.cat.variant && c.cat_for == in.dir.substr(0, l.dir_len)) {
		// Arguments from one folder (a pattern the shell expanded) share
		// its catalogue: it is not looked for and read again for each.
		in.found.push_back({c.cat_path, c.cat.variant});
		return l.catalogue = int(in.found.size() - 1);
	} else {
		std::string dir = in.dir.substr(0, l.dir_len), from;
		// Named by a path in the folder: a relative folder ("" for the
		// current one) has a full path only through a file's name.
		f = open_catalogue(*c.sys, dir + catalogue_names[0], dir, catalogue_names, variant, path, from);
		c.cat_for = dir;
		std::string tried = path;
		if (!f && (f = catalogue_by_record(c, file, variant, path, in.original_dir)))
			c.cat_for.clear();  // the record's word is for this file
		if (!f) {
			path = tried;
			std::string deepest = in.source_dir;
			if (deepest.size() > 1 && (deepest.back() == '/' || deepest.back() == '\\'))
				deepest.pop_back();
			fail_run(line::no_catalogue, path, deepest.empty() ? from : deepest);
		}
	}
	// The same catalogue as loaded already, found again from another
	// folder, is not read again.
	if (c.cat.variant && c.cat_path == path)
		fclose(f);
	else
		load_catalogue(c, f, path, variant);
	in.found.push_back({path, variant});
	return l.catalogue = int(in.found.size() - 1);
}

// The catalogue of the folder of level k: its own, or its parent level's.
// A loop, not a recursion: a tree may be thousands of folders deep, and
// each level is looked at once.
static int catalogue_of(input_walk &in, size_t k, const std::string &file)
{
	size_t j = k;
	int found;
	while ((found = in.open[j].catalogue) < 0 && (found = catalogue_here(in, j, file)) < 0)
		j--;
	for (size_t i = j; i <= k; i++)
		in.open[i].catalogue = found;
	return found;
}

// Starts the walk of input, a pattern.
static void push_top(input_walk &in, const std::string &input)
{
	in.dir = source_dir_of(input);
	in.root_len = in.dir.size();
	in.open.push_back({nullptr, in.dir.size()});  // made first: no walk is lost should this fail
	in.open.back().w = in.fixed_sub ? walk_open_exact(*in.c.sys, input) : walk_open(*in.c.sys, input);
	if (in.open.back().w)
		return;
	in.open.pop_back();
	if (!in.noting)
		fail_run(line::file_open_error, in.dir.empty() ? "." : in.dir);
}

// Starts the walk of the folder called name of the deepest level.
static void push_folder(input_walk &in, const std::string &name)
{
	size_t back = in.dir.size();
	in.dir = as_dir(in.dir + name);
	in.open.push_back({nullptr, in.dir.size()});
	in.open.back().w = walk_open_in(in.open[in.open.size() - 2].w, name, in.dir);
	if (in.open.back().w)
		return;
	in.open.pop_back();
	std::string dir = in.dir;
	in.dir.resize(back);
	if (!in.noting)
		fail_run(line::file_open_error, dir);
}

static void pop_level(input_walk &in)
{
	walk_close(in.open.back().w);
	in.open.pop_back();
	in.dir.resize(in.open.empty() ? in.root_len : in.open.back().dir_len);
}

void open_walk(input_walk &in, const std::string &arg)
{
	close_walk(in);
	in.arg = arg;
	in.files = 0;
	in.told = false;
	in.found.clear();
	in.original_dir.clear();
	std::string input = in.fixed_sub ? arg : as_pattern(arg);  // a record names files, never patterns
	in.folder = input != arg;
	in.source_dir = source_dir_of(input);
	in.sub.clear();
	push_top(in, input);
}

void close_walk(input_walk &in)
{
	while (!in.open.empty())
		pop_level(in);
}

input_walk::~input_walk() { close_walk(*this); }

// Whether the folder the deepest level just gave is one the walk goes
// into: a real folder (a link may lead back up the tree), not the run's
// output folder (its files are the run's own), not where originals are kept.
static bool goes_into(input_walk &in, const std::string &name)
{
	walk *w = in.open.back().w;
	return in.c.opts.recursive && in.folder && name != "." && name != ".." && walk_real_dir(w) &&
	       upper(name) != upper(kept_folder) && !walk_entry_is(w, in.c.out_id);
}

bool next_match(input_walk &in, std::string &name, std::string &path)
{
	while (!in.open.empty()) {
		bool is_dir;
		if (!walk_next(in.open.back().w, name, is_dir)) {
			pop_level(in);
			continue;
		}
		if (!is_dir) {
			in.source_dir = in.dir;
			in.sub = in.fixed_sub           ? *in.fixed_sub
			         : in.c.opts.recursive && in.folder ? in.dir.substr(in.root_len)
			                                            : "";
			path = in.dir + name;
			in.files++;
			return true;
		}
		if (goes_into(in, name))
			push_folder(in, name);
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
	catalogue_of(in, in.open.size() - 1, path);
	c.palette_fallback = in.original_dir;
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
