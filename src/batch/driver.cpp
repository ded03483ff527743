// The run: choose the inputs, find where bitmaps go, load the catalogue from
// each input's disc, then read each match whole and convert it.
#include <cstdio>
#include <cstring>

#include "../bitmap/bmp.h"
#include "../bitmap/format.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "batch.h"
#include "options.h"
#include "palettes.h"

#ifndef QZT_VERSION
#define QZT_VERSION "unknown"
#endif

bool read_command_line(int argc, char **argv, const option_def *table, size_t rows, const char *head,
                       const char *tail, std::vector<std::string> &inputs, int &status)
{
	status = 1;
	if (!parse_options(input_args(argc, argv), table, rows, inputs))
		return false;
	if (settings.help || settings.version) {
		if (settings.help)
			say("%s%s%s", head, option_help(table, rows).c_str(), tail);
		else
			say("%s %s\n", program_name, QZT_VERSION);
		status = 0;
		return false;
	}
	if (inputs.empty()) {
		std::string picked;
		if (!pick_input(picked))
			return false;
		inputs.push_back(picked);
	}
	output_format = settings.png ? &png_format : &bmp_format;
	if (settings.output.empty()) {
		output_dir = program_dir(argc > 0 ? argv[0] : "");
	} else {
		if (!make_dirs(settings.output)) {
			say("file create error![%s]\n", settings.output.c_str());
			return false;
		}
		output_dir = as_dir(settings.output);
	}
	return true;
}

int program_main(int (*run)(int, char **), int argc, char **argv)
{
	begin_process(argc, argv);
	int status;
	try {
		status = run(argc, argv);
	} catch (const std::bad_alloc &) {
		say("insufficient memory\n");
		status = 1;
	}
	return close_stdout(status);
}

static bool entered;  // the run got past its command line
bool unmatched;

void enter_run()
{
	entered = true;
	unmatched = false;
	catalogue_variant = 0;
	begin_run();
	forget_writes();
	alloc_buffers();
}

void leave_run()
{
	free_buffers();
	end_run();
	forget_writes();
	fflush(stdout);
	if (entered)
		show_result(kept_lines);
	entered = keep_lines = false;
	std::string().swap(kept_lines);
}

// Reads the catalogue's first catalogue_bytes; a shorter file leaves zeros.
static void load_catalogue(const std::string &input, const std::string &source_dir)
{
	std::string tried, from;
	FILE *f = open_catalogue(input, source_dir, catalogue_variant, tried, from);
	if (!f) {
		say("file open error![%s]\n", tried.c_str());
		fflush(stdout);
		say_error("%s: no 00QZT1.BIN or 00QZT2.BIN in %s or any folder above it\n", program_name, from.c_str());
		throw fatal_exit{};
	}
	memset(catalogue_image, 0, catalogue_bytes);
	size_t n = fread(catalogue_image, 1, catalogue_bytes, f);
	(void)n;  // nothing in the catalogue is checked; what is missing reads as zero
	fclose(f);
}

// The source_dir whose catalogue is loaded; catalogue_variant is 0 until one is.
static std::string loaded_for;

// Starts the walk of input, a pattern; false when its folder cannot be
// listed, after the fatal line unless only noting.
static bool push_walk(input_walk &in, const std::string &input)
{
	in.open.push_back({nullptr, source_dir_of(input)});  // made first: no walk is lost should this fail
	in.open.back().w = walk_open(input);
	if (in.open.back().w)
		return true;
	std::string dir = in.open.back().dir;
	in.open.pop_back();
	if (in.noting)
		return false;
	say("file open error![%s]\n", dir.empty() ? "." : dir.c_str());
	throw fatal_exit{};
}

void open_walk(const std::string &arg, input_walk &in)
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
		if (settings.recursive && in.folder && name != "." && name != ".." && walk_real_dir(l.w))
			push_walk(in, as_pattern(l.dir + name));
	}
	return false;
}

bool next_file(input_walk &in, std::string &name, std::string &path)
{
	if (!next_match(in, name, path)) {
		if (in.files == 0 && !in.told) {
			say("no file matches![%s]\n", in.arg.c_str());
			unmatched = in.told = true;
		}
		return false;
	}
	// Files from one folder (a pattern the shell expanded) share its
	// catalogue: it is not searched for and read again for each.
	if (catalogue_variant == 0 || loaded_for != in.source_dir) {
		catalogue_variant = 0;
		load_catalogue(path, in.source_dir);
		loaded_for = in.source_dir;
	}
	say("%s\n", path.c_str());
	fflush(stdout);
	return true;
}

FILE *open_file(const std::string &path, size_t &len)
{
	FILE *f = open_input(path);
	if (!f) {
		say("file open error![%s]\n", path.c_str());
		throw fatal_exit{};
	}
	if (!file_length(f, len)) {
		fclose(f);
		say("file read error![%s]\n", path.c_str());
		throw fatal_exit{};
	}
	return f;
}

void read_whole(FILE *f, const std::string &path, size_t len)
{
	bool ok = true;
	try {
		reserve_pixels(len);
	} catch (...) {
		fclose(f);
		throw;
	}
	ok = fread(pixel_buffer, 1, len, f) == len;
	fclose(f);
	if (!ok) {
		say("file read error![%s]\n", path.c_str());
		throw fatal_exit{};
	}
}

static const option_def options[] = {
	{'o', "output", value_needed, "DIR", "a folder", "write the bitmaps into DIR, made when missing", set_output},
	{'r', "recursive", value_none, nullptr, nullptr, "a folder takes in the files of its subfolders too", set_recursive},
	{0, "png", value_none, nullptr, nullptr, "write PNGs (.PNG) instead of BMPs, the palette kept", set_png},
	{0, "palettes", value_optional, "KIND", nullptr, "also write each palette used: gpl (default), pal or act",
	 set_palettes},
	{'h', "help", value_none, nullptr, nullptr, "show this help and end", set_help},
	{0, "version", value_none, nullptr, nullptr, "show the version and end", set_version},
};

static const char head[] =
	"Usage: qzt2bmp [OPTION]... [FILE | PATTERN | FOLDER]...\n"
	"Convert the game's textures (.TEX) and backgrounds (.BG) into bitmaps (.BMP,\n"
	"or .PNG with --png).\n"
#ifdef _WIN32
	"Drop files or folders on qzt2bmp.exe, or name them: qzt2bmp.exe D:\\TEX\\*.TEX\n"
	"A folder stands for every file in it. With no argument, a file is asked for.\n"
#else
	"A folder stands for every file in it; a pattern such as 'TEX/*.TEX' may be\n"
	"quoted or left to the shell. With no argument, a file is asked for.\n"
#endif
	"\n";

static const char tail[] =
	"\n"
#ifdef _WIN32
	"Without -o, bitmaps go to the folder that holds qzt2bmp.exe. The catalogue,\n"
	"00QZT1.BIN or 00QZT2.BIN, is looked for in each file's folder and every folder\n"
	"above it, up to the root of its drive: a copied disc finds its own.\n"
#else
	"Without -o, bitmaps go to the folder that holds the program, or to the current\n"
	"folder when it was started through PATH. The catalogue, 00QZT1.BIN or\n"
	"00QZT2.BIN, is looked for in each file's folder and the folders above it.\n"
#endif
	"\n"
	"Exit status: 0 when every argument named a file and the run reached its end\n"
	"(a file that cannot convert says so and is passed over); 1 when an argument\n"
	"named no file, an option was not understood, or a fatal line ended the run.\n";

int run_batch(int argc, char **argv)
{
	return guarded_run([&] {
		std::vector<std::string> inputs;
		int status;
		if (!read_command_line(argc, argv, options, sizeof options / sizeof *options, head, tail, inputs, status))
			return status;
		enter_run();
		forget_palette_files();
		input_walk in;
		for (const std::string &input : inputs) {
			open_walk(input, in);
			std::string name, path;
			while (next_file(in, name, path)) {
				// The kind, and whether its bitmap can be written at all, are
				// known from the name and length: nothing is read in vain.
				file_kind kind = kind_of(upper(name));
				if (kind == kind_none) {
					refuse_kind();
					continue;
				}
				size_t len;
				FILE *f = open_file(path, len);
				if (kind == kind_background &&
				    !output_format->fits(stem_of(upper(name)), background_width(len), bg_rows, false)) {
					fclose(f);
					continue;
				}
				read_whole(f, path, len);
				convert_file(in.source_dir, name, len);
			}
		}
		return unmatched ? 1 : 0;
	});
}
