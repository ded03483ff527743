// The run of bmp2qzt: the same inputs, walk and catalogue as qzt2bmp's, each
// original read whole and rebuilt from its bitmaps, then a summary.
#include <memory>

#include "../codec/format.h"
#include "../game/kinds.h"
#include "../game/naming.h"
#include "../run/run.h"
#include "../run/walk.h"
#include "../platform/platform.h"
#include "../run/record.h"
#include "../run/work.h"
#include "rebuild.h"

static const char head[] =
	"Usage: bmp2qzt [OPTION]... [FILE | PATTERN | FOLDER]...\n"
	"Put edited bitmaps back into the game's textures (.TEX) and backgrounds (.BG).\n"
	"Name the original files as qzt2bmp was given them, or a work folder (-o) alone;\n"
	"every file whose images changed is written under its own name.\n"
#ifdef _WIN32
	"Drop files or folders on bmp2qzt.exe, or name them: bmp2qzt.exe D:\\TEX\\*.TEX\n"
#else
	"A pattern such as 'TEX/*.TEX' may be quoted or left to the shell.\n"
#endif
	"\n";

static const char tail[] =
	"\n"
#ifdef _WIN32
	"Without -o, the bitmaps are read from, and the files written to, the folder\n"
	"that holds bmp2qzt.exe.\n"
#else
	"Without -o, the bitmaps are read from, and the files written to, the folder\n"
	"that holds the program, or the current folder when it was started through PATH.\n"
#endif
	"\n"
	"Exit status: 0 all done; 2 some file failed or an argument named no file;\n"
	"1 an option was not understood, or a fatal line ended the run.\n";

const program_def bmp2qzt_program = {"bmp2qzt", 1, {&shared_options, &info_options, nullptr}, head, tail};

// A work folder named alone, or started in with no argument: the originals
// its record lists, each to be put back where its bitmaps are, read from
// the record's index, which is read here once for the whole run. True when
// the run takes them (a record that cannot be read is said, and ends it).
static bool work_folder_named(run_context &c, std::vector<std::string> &inputs)
{
	std::string dir;
	if (!c.opts.output.empty() || inputs.size() > 1)
		return false;
	if (inputs.empty())
		dir = current_folder();
	else if (as_pattern(inputs[0]) != inputs[0])
		dir = as_dir(inputs[0]);
	else
		return false;
	std::unique_ptr<fs, void (*)(fs *)> sys(fs_open(), fs_close);  // memory may run out as the record is read
	std::string shown, why;
	bool there = derived_exists(*sys, dir, record_name, shown) && shown == dir + record_name;
	if (!there)
		return false;
	c.work.indexed = read_record(*sys, dir, c.work.before, why);
	sys.reset();  // the index keeps the record open, not its folder
	c.out.dir = dir;
	c.record_mode = true;
	if (!c.work.indexed) {
		say(c, line::record_read_error, {dir + record_name, why});
		c.record_failed = true;
	}
	inputs.clear();
	return true;
}

// The run's inputs: the arguments, or the originals of the record.
static size_t input_count(const run_context &c, const std::vector<std::string> &inputs)
{
	return c.record_mode ? c.work.before.originals() : inputs.size();
}

// Input k, ready to walk: in record mode the one file it names, its
// bitmaps in the folder sub.
static void open_input_walk(input_walk &in, const std::vector<std::string> &inputs, size_t k, std::string &sub)
{
	const run_context &c = in.c;
	in.fixed_sub = c.record_mode ? &sub : nullptr;
	if (!c.record_mode) {
		open_walk(in, inputs[k]);
		return;
	}
	record_row r;
	c.work.before.original(k, r);
	sub = local_path(r.file.substr(0, r.file.rfind('/') + 1));
	open_walk(in, r.resolved);
}

// The folders below the work folder that the original at path is put
// back from: where the record says its bitmaps are (two, when it was
// converted both flat and with -r), else where the walk comes to it.
static std::vector<std::string> subs_of(const run_context &c, const input_walk &in, const std::string &path)
{
	if (c.record_mode || !c.work.on)
		return {in.sub};
	std::vector<std::string> subs;
	for (const std::string &place : c.work.before.places_of(full_path_of(path)))
		subs.push_back(local_path(place.substr(0, place.rfind('/') + 1)));
	if (subs.empty())
		subs.push_back(in.sub);
	return subs;
}

// Every original of the run is noted before the first is put back: a
// bitmap name that two of them write stands for neither.
static void note_originals(rebuild_run &r, const std::vector<std::string> &inputs)
{
	r.originals.clear();
	std::string record_sub;  // outlives the walk, which points at it
	input_walk in(r.c);
	in.noting = true;  // what cannot be walked is told when the run comes to it
	for (size_t k = 0; k < input_count(r.c, inputs); k++) {
		open_input_walk(in, inputs, k, record_sub);
		std::string name, path;
		while (next_match(in, name, path))
			if (kind_of(upper(name)))
				for (const std::string &sub : subs_of(r.c, in, path))
					r.originals.note(name, path, sub);
	}
}

// Image kinds a user may save a bitmap as that bmp2qzt does not read back.
static const struct {
	const char *ext, *kind;
} unread_kinds[] = {
	{".JPG", "a JPEG"}, {".JPEG", "a JPEG"}, {".GIF", "a GIF"}, {".TIF", "a TIFF"}, {".TIFF", "a TIFF"},
	{".WEBP", "a WebP image"}, {".XCF", "a GIMP image"}, {".PSD", "a Photoshop image"}, {".KRA", "a Krita image"},
	{".ASEPRITE", "an Aseprite file"},
};

// "STEM.PNG or STEM.BMP": the names an image's bitmap is read back under,
// the format written last first.
static std::string names_read_back(const std::string &stem)
{
	std::string out;
	for (size_t k = image_format_count; k-- > 0;)
		out += (out.empty() ? "" : " or ") + stem + image_formats[k].ext;
	return out;
}

static bool read_back(const std::string &ext)
{
	for (size_t k = 0; k < image_format_count; k++)
		if (ext == image_formats[k].ext)
			return true;
	return false;
}

// Why the file name, in the folder sub, is passed over although it looks
// like an image's bitmap, and what to do; "" when it does not.
static std::string why_not_read(rebuild_run &r, const std::string &sub, const std::string &name)
{
	size_t dot = name.rfind('.');
	if (dot == std::string::npos || dot == 0)
		return "";
	std::string stem = upper(name.substr(0, dot)), ext = upper(name.substr(dot)), where = upper(sub);
	for (auto &k : unread_kinds)
		if (ext == k.ext && r.originals.names_image(where + stem))
			return std::string(k.kind) + " is not read back: save it as " + names_read_back(stem) + " to put it back";
	if (!read_back(ext) || r.originals.names_image(where + stem))
		return "";  // not a bitmap, or an image's own, which was taken
	// An image's name and something after it that begins with neither a
	// letter nor a digit: the copy an editor or a file manager made.
	for (size_t i = stem.size(); i-- > 1;) {
		unsigned char ch = (unsigned char)stem[i];
		bool alnum = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
		if (!alnum && ch < 0x80 && r.originals.names_image(where + stem.substr(0, i)))
			return "not an image's name: save it as " + stem.substr(0, i) + ext + " to put it back";
	}
	return "";
}

// The files in the folders looked in that no image took and nothing of
// the record names, but that look like a bitmap meant for one: each said
// on a line of its own. They change nothing of the run's status.
static void tell_strays(rebuild_run &r)
{
	for (const std::string &sub : r.subs) {
		std::string dir = r.c.out.dir + sub;
		std::unique_ptr<walk, void (*)(walk *)> w(walk_open(*r.c.sys, as_pattern(dir.empty() ? "." : dir)), walk_close);
		std::string name;
		bool is_dir;
		while (w && walk_next(w.get(), name, is_dir)) {
			std::string rel = sub + name;
			if (is_dir || r.claimed.has(upper(rel)) || r.c.out.written.has(rel))
				continue;
			std::string why = why_not_read(r, sub, name);  // the record is asked last: a look there reads it
			if (!why.empty() && !r.c.work.before.has_file(record_path(rel)))
				say(r.c, line::bitmap_not_read, {dir + name, why});
		}
	}
}

int run_rebuild(int argc, char **argv)
{
	run_context c(bmp2qzt_program);
	return guarded_run(c, [&] {
		std::vector<std::string> inputs;
		int status;
		if (!read_command_line(c, argc, argv, inputs, status, work_folder_named))
			return status;
		if (c.record_failed)
			return 2;
		enter_run(c);
		if ((c.record_mode || !c.opts.output.empty()) && !open_work_folder(c, false))
			return 2;
		rebuild_run r(c);
		note_originals(r, inputs);
		std::string record_sub;  // outlives the walk, which points at it
		input_walk in(c);
		size_t originals = 0;
		for (size_t k = 0; k < input_count(c, inputs); k++) {
			open_input_walk(in, inputs, k, record_sub);
			std::string name, path;
			while (next_file(in, name, path)) {
				if (!kind_of(upper(name))) {
					say(c, line::cannot_convert);
					r.counts[rebuilt_unchanged]++;
					continue;
				}
				for (const std::string &sub : subs_of(c, in, path)) {
					size_t len;
					FILE *f = open_file(c, path, len);
					r.counts[rebuild_file(r, in.source_dir, sub, name, path, f, len)]++;
					originals++;
				}
			}
		}
		tell_strays(r);
		// A work folder whose record lists nothing has nothing to put back.
		bool none = (originals || c.record_mode) && !r.found_any;
		if (none)
			say(c, line::no_bitmap_found, {c.out.dir.empty() ? current_folder() : c.out.dir});
		close_work_folder(c);
		say(c, line::summary,
		    {std::to_string(r.written), std::to_string(r.counts[rebuilt_unchanged]),
		     std::to_string(r.counts[rebuilt_failed])});
		return r.counts[rebuilt_failed] || c.unmatched || none ? 2 : 0;
	});
}
