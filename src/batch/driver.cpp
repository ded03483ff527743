// The run: choose the inputs, find where bitmaps go, load the catalogue from
// each input's disc, then read each match whole and convert it.
#include <cstdio>
#include <cstring>

#include "../bitmap/bmp.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "batch.h"

#ifndef QZT_VERSION
#define QZT_VERSION "unknown"
#endif

bool read_command_line(int argc, char **argv, const char *usage, std::vector<std::string> &inputs, int &status)
{
	inputs = input_args(argc, argv);
	// No file on a disc has these names, so nothing is lost by taking them.
	for (const std::string &a : inputs) {
		if (a == "-h" || a == "--help" || a == "--version") {
			if (a == "--version")
				say("%s %s\n", program_name, QZT_VERSION);
			else
				say("%s", usage);
			status = 0;
			return false;
		}
	}
	if (inputs.empty()) {
		std::string picked;
		if (!pick_input(picked)) {
			status = 1;
			return false;
		}
		inputs.push_back(picked);
	}
	output_dir = program_dir(argc > 0 ? argv[0] : "");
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

void enter_run()
{
	entered = true;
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
	std::string tried;
	FILE *f = open_catalogue(input, source_dir, catalogue_variant, tried);
	if (!f) {
		say("file open error![%s]\n", tried.c_str());
		throw fatal_exit{};
	}
	memset(catalogue_image, 0, catalogue_bytes);
	size_t n = fread(catalogue_image, 1, catalogue_bytes, f);
	(void)n;  // nothing in the catalogue is checked; what is missing reads as zero
	fclose(f);
}

// The source_dir whose catalogue is loaded; catalogue_variant is 0 until one is.
static std::string loaded_for;

void open_walk(const std::string &arg, input_walk &in)
{
	close_walk(in);
	std::string input = as_pattern(arg);
	in.source_dir = source_dir_of(input);
	in.w = walk_open(input);
	if (!in.w) {
		say("file open error![%s]\n", in.source_dir.empty() ? "." : in.source_dir.c_str());
		throw fatal_exit{};
	}
	// Arguments from one folder (a pattern the shell expanded) share its
	// catalogue: it is not searched for and read again for each.
	if (catalogue_variant == 0 || loaded_for != in.source_dir) {
		catalogue_variant = 0;
		load_catalogue(input, in.source_dir);
		loaded_for = in.source_dir;
	}
}

void close_walk(input_walk &in)
{
	if (in.w)
		walk_close(in.w);
	in.w = nullptr;
}

input_walk::~input_walk() { close_walk(*this); }

bool next_file(input_walk &in, std::string &name, std::string &path)
{
	bool is_dir;
	while (walk_next(in.w, name, is_dir)) {
		if (is_dir)
			continue;
		path = in.source_dir + name;
		say("%s\n", path.c_str());
		fflush(stdout);
		return true;
	}
	return false;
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

static const char usage[] =
	"usage: qzt2bmp [FILE | PATTERN | FOLDER]...\n"
	"Converts the game's textures (.TEX) and backgrounds (.BG) into bitmaps (.BMP)\n"
	"in the folder that holds the program (the current folder when it was started\n"
	"through PATH). Quote a pattern such as 'TEX/*.TEX'; with no argument, a file is\n"
	"asked for. The disc's catalogue, 00QZT1.BIN or 00QZT2.BIN, must be above the files.\n";

int run_batch(int argc, char **argv)
{
	return guarded_run([&] {
		std::vector<std::string> inputs;
		int status;
		if (!read_command_line(argc, argv, usage, inputs, status))
			return status;
		enter_run();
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
				    !direct_bmp_fits(stem_of(upper(name)), background_width(len), bg_rows)) {
					fclose(f);
					continue;
				}
				read_whole(f, path, len);
				convert_file(in.source_dir, name, len);
			}
		}
		return 0;
	});
}
