// The run of bmp2qzt: the same inputs, walk and catalogue as qzt2bmp's, each
// original read whole and rebuilt from its bitmaps, then a summary.
#include "../batch/batch.h"
#include "../batch/options.h"
#include "../batch/palettes.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "rebuild.h"

static const option_def options[] = {
	{'o', "output", value_needed, "DIR", "a folder", "read the bitmaps from DIR, write the files there",
	 set_output},
	{'r', "recursive", value_none, nullptr, nullptr, "a folder takes in the files of its subfolders too", set_recursive},
	{0, "png", value_none, nullptr, nullptr, "taken as qzt2bmp's: PNGs are always read back", set_png},
	{0, "palettes", value_optional, "KIND", nullptr, "taken as qzt2bmp's: palette files are always read back",
	 set_palettes},
	{'h', "help", value_none, nullptr, nullptr, "show this help and end", set_help},
	{0, "version", value_none, nullptr, nullptr, "show the version and end", set_version},
};

static const char head[] =
	"Usage: bmp2qzt [OPTION]... [FILE | PATTERN | FOLDER]...\n"
	"Put edited bitmaps back into the game's textures (.TEX) and backgrounds (.BG).\n"
	"Name the original files as qzt2bmp was given them; every file whose images\n"
	"changed is written under its own name. The originals are left alone.\n"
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

// Every original of the run is noted before the first is put back: a
// bitmap name that two of them write stands for neither.
static void note_originals(const std::vector<std::string> &inputs)
{
	begin_rebuild();
	input_walk in;
	in.noting = true;  // what cannot be walked is told when the run comes to it
	for (const std::string &arg : inputs) {
		open_walk(arg, in);
		std::string name, path;
		while (next_match(in, name, path))
			if (kind_of(upper(name)) != kind_none)
				note_original(name, path);
	}
}

int run_rebuild(int argc, char **argv)
{
	program_name = "bmp2qzt";
	return guarded_run([&] {
		std::vector<std::string> inputs;
		int status;
		if (!read_command_line(argc, argv, options, sizeof options / sizeof *options, head, tail, inputs, status))
			return status;
		enter_run();
		note_originals(inputs);
		int counts[3] = {0, 0, 0};
		input_walk in;
		for (const std::string &input : inputs) {
			open_walk(input, in);
			std::string name, path;
			while (next_file(in, name, path)) {
				if (kind_of(upper(name)) == kind_none) {
					refuse_kind();
					counts[rebuilt_unchanged]++;
					continue;
				}
				size_t len;
				FILE *f = open_file(path, len);
				counts[rebuild_file(in.source_dir, name, path, f, len)]++;
			}
		}
		say("%d written, %d unchanged, %d failed\n", counts[rebuilt_written], counts[rebuilt_unchanged],
		    counts[rebuilt_failed]);
		return counts[rebuilt_failed] || unmatched ? 2 : 0;
	});
}
